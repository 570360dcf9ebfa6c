#pragma once
// The take recorder: what the user hears, appended block by block on the
// render thread into buffers reserved when the take starts.
//
// start() sizes both buffers to 600 s at the take's rate, writing every page, so
// the render thread never allocates or page-faults; pushAudioBlockRealtime()
// only tries the lock, and a block that meets it held is lost whole. On the
// first block after the buffers are full the recorder stops itself. The
// owner stops a take with takeOnMainThread(), which moves the frames out.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace brunmoor::app {

class LiveSessionWavRecorder {
public:
    static constexpr double kMaxTakeSeconds = 600.0;
    static constexpr double kMinRate = 8000.0;
    static constexpr double kFallbackRate = 48000.0;
    static constexpr double kMaxRate = 768000.0;

    struct Take {
        std::vector<float> left;
        std::vector<float> right;
        std::uint32_t sampleRate = 48000;
        std::size_t frames() const noexcept { return left.size(); }
    };

    // Main thread: begins a new take, discarding what the buffers still hold.
    // Rates below 8 kHz (or not finite) record at 48 kHz. False, not
    // recording, when the memory cannot be had.
    bool start(double sampleRate) noexcept;

    // Render thread: appends min(frames, room) frames (right null: left
    // twice). Never waits, never allocates.
    void pushAudioBlockRealtime(const float* left, const float* right, std::size_t frames) noexcept;

    // Main thread: ends the take and moves its frames out (the recorder's
    // buffers become empty). Also collects a take the recorder ended itself.
    Take takeOnMainThread() noexcept;

    bool isRecording() const noexcept { return recording_.load(std::memory_order_acquire); }
    std::uint64_t recordedFrames() const noexcept { return recordedFrames_.load(std::memory_order_acquire); }
    // Frames held and not yet taken (a take that filled up and stopped itself).
    bool holdsFrames() const noexcept { return recordedFrames() > 0; }
    std::uint32_t sampleRate() const noexcept { return sampleRate_.load(std::memory_order_acquire); }
    // Seconds recorded, for the REC display.
    double recordedSeconds() const noexcept {
        return static_cast<double>(recordedFrames()) / std::max<double>(sampleRate(), kMinRate);
    }
    // Frames the take's storage has room for; 0 before start and after every
    // take (the storage goes with it).
    std::uint64_t capacityFrames() const noexcept { return capFrames_.load(std::memory_order_acquire); }

    // The lock, for tests that hold it to show a lost block.
    std::mutex& mutexForTesting() noexcept { return mutex_; }

private:
    std::mutex mutex_;
    std::vector<float> bufL_;
    std::vector<float> bufR_;
    std::size_t size_ = 0;  // frames recorded; the buffers are sized to the capacity
    std::atomic<std::uint64_t> capFrames_{0};
    std::atomic<std::uint32_t> sampleRate_{48000};
    std::atomic<bool> recording_{false};
    std::atomic<std::uint64_t> recordedFrames_{0};
};

}  // namespace brunmoor::app
