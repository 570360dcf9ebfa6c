#pragma once
// Live input on its way from the input device's thread to the render
// callback: a lock-free single-producer single-consumer ring of 32,768 stereo
// frames with free-running 64-bit positions. Frame p lives at index
// p & kMask. The writer never overwrites unread frames: what does not fit is
// dropped. At most kCapacity - 1 frames are queued.
//
// With a cushion set, the consumer reads nothing until that many frames are
// queued, and waits for the cushion again after running dry: live input then
// arrives late by the cushion but without gaps inside a chunk, and the fill
// shows the drift between the two device clocks in both directions.
//
// Emptying the ring while the render thread may be reading it is a request
// (requestFlush) that the consumer carries out at its next read; only an
// owner that knows no other thread touches the ring may reset it directly.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brunmoor::app {

// Soft clip of one live sample: non-finite values become 0, |x| <= 0.99655
// passes, above it a tanh knee approaching 0.99988 (never more than 0.9999).
float liveInputSoftClip(float x) noexcept;

class LiveInputRingBuffer {
public:
    static constexpr std::size_t kCapacity = 32768;
    static constexpr std::uint64_t kMask = kCapacity - 1;
    static constexpr std::uint64_t kMaxQueued = kCapacity - 1;

    LiveInputRingBuffer();

    // Producer: appends up to k frames through the soft clip (right may be
    // null: the left channel twice); returns the number queued.
    std::size_t pushLiveFrames(const float* left, const float* right, std::size_t k) noexcept;

    // Consumer: carries out a pending flush, then copies up to k queued frames
    // into outL/outR; returns the number copied.
    std::size_t readOnConsumer(float* outL, float* outR, std::size_t k) noexcept;
    // Consumer: carries out a pending flush without reading.
    void serviceFlushOnConsumer() noexcept;

    // Main thread, before the producer starts. 0 (the default): read
    // whatever is queued.
    void setCushionFrames(std::uint32_t frames) noexcept { cushion_.store(frames, std::memory_order_release); }

    // Any thread: every frame queued so far is dropped at the consumer's next
    // read (the producer may go on pushing meanwhile).
    void requestFlush() noexcept { flushRequested_.store(true, std::memory_order_release); }
    // Only while no other thread uses the ring.
    void resetWhenIdle() noexcept;

    // Frames queued, as seen from any thread.
    std::uint64_t queuedFrames() const noexcept {
        return writePos_.load(std::memory_order_acquire) - readPos_.load(std::memory_order_acquire);
    }
    std::uint64_t writePosition() const noexcept { return writePos_.load(std::memory_order_acquire); }
    std::uint64_t readPosition() const noexcept { return readPos_.load(std::memory_order_acquire); }

private:
    std::vector<float> bufL_;
    std::vector<float> bufR_;
    std::atomic<std::uint64_t> writePos_{0};
    std::atomic<std::uint64_t> readPos_{0};
    std::atomic<bool> flushRequested_{false};
    std::atomic<std::uint32_t> cushion_{0};
    bool primed_ = false;  // consumer thread only
};

}  // namespace brunmoor::app
