#pragma once
// The application's audio: one effect instance, the looping source (a
// built-in stem or a loaded file), live input, the blind-test crossfade and
// the take recorder, played through the default output device or, headless,
// pumped block by block from the main thread.
//
// Threads: every method runs on the main thread except the render callback
// (renderAudioFrames, on the output device's thread, or on the main thread
// through pumpAudioBlocksOffline) and the live-input capture (on the input
// device's thread). The render callback never waits, allocates or throws: it
// takes the stem lock only by try-lock, and carries out the instance reset a
// stem swap requests before its next chunk, so the reset never overlaps a
// render call.
//
// The owner (the application shell) keeps one object for the program's life,
// calls setupAudioDevice() once after its window exists (or never, headless),
// drives the sources from its actions and shows the returned statuses.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/live_input_resampler.h"
#include "app/live_input_ring_buffer.h"
#include "app/live_session_wav_recorder.h"
#include "app/studio_stems.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "platform/audio/audio_device.h"

namespace brunmoor::app {

class AppAudioEngine {
public:
    static constexpr std::size_t kRenderChunk = 2048;
    static constexpr std::size_t kOfflineBlock = 512;
    static constexpr double kDefaultRate = 48000.0;
    static constexpr double kBlindGlideSeconds = 0.012;
    // Frames a headless feed queues at most.
    static constexpr std::size_t kMaxHeadlessFeedFrames = 32704;

    // Instance prepared at 48 kHz, built-in stem 0 loaded from `stemFolders`
    // (or the pluck). Throws std::bad_alloc when the instance cannot be made;
    // tryCreate() returns null instead.
    explicit AppAudioEngine(std::vector<std::filesystem::path> stemFolders = builtInStemFolders());
    ~AppAudioEngine();
    AppAudioEngine(const AppAudioEngine&) = delete;
    AppAudioEngine& operator=(const AppAudioEngine&) = delete;
    static std::unique_ptr<AppAudioEngine> tryCreate(
        std::vector<std::filesystem::path> stemFolders = builtInStemFolders()) noexcept;

    plugin::BrunmoorPluginInstance& plugin() noexcept { return *plugin_; }
    double sampleRate() const noexcept { return currentSr_.load(std::memory_order_acquire); }

    // ---- output device ----
    struct DeviceStatus {
        bool running = false;
        double sampleRate = kDefaultRate;
        std::string failure;  // why the application runs silently
    };
    // Opens the default output at its rate (rates of 8 kHz or less: 48 kHz),
    // prepares the instance and plays stem 0 at that rate from the start
    // (the stem decoded at creation, resampled when the rate differs), then
    // starts the stream. On failure the application goes on silently.
    DeviceStatus setupAudioDevice() noexcept;
    // Stops live input and the output (at termination).
    void shutdownAudio() noexcept;
    bool outputRunning() const noexcept { return output_.isRunning(); }

    // ---- sources ----
    // Replaces the playing signal (equal lengths) from the start, and asks the
    // render callback to reset the instance before its next chunk so the new
    // material starts without the old tail.
    void swapStem(StereoSignal&& signal);
    // Ends live input, then plays built-in stem `index` (0..5).
    void playBuiltInStem(int index);
    // Decodes a file at the engine rate; on success ends live input and plays
    // it. False (the old signal plays on) when it does not decode.
    bool playAudioFile(const std::filesystem::path& path);
    void setPlaying(bool playing) noexcept { isPlaying_.store(playing, std::memory_order_release); }
    bool isPlaying() const noexcept { return isPlaying_.load(std::memory_order_acquire); }
    // A copy of the playing signal (for the processed export).
    StereoSignal copyStem() const;

    // ---- live input ----
    enum class LiveInputStart { On, NoInput, NoEngine };
    // Forces Zero-Latency Live on (remembering its value) and lets live input
    // replace the stem. Headless: no device, the ring is fed by
    // feedLiveInputHeadless(). With a device: the default input at the engine
    // rate where it allows, resampled otherwise. NoEngine when no output was
    // set up (nothing changes), NoInput when no input exists.
    LiveInputStart enableLiveInput(bool headless);
    // Ends live input and restores Zero-Latency Live; harmless when off.
    void stopLiveInput() noexcept;
    bool liveInputActive() const noexcept { return liveInputActive_.load(std::memory_order_acquire); }
    // Headless only (no device running): empties the ring and queues the
    // first min(frames, 32,704) frames; returns the number queued.
    std::size_t feedLiveInputHeadless(const float* left, const float* right, std::size_t frames) noexcept;
    LiveInputRingBuffer& liveRing() noexcept { return liveRing_; }

    // ---- blind test ----
    // While active, the heard option is the dry source when xIsWet equals
    // listeningY; the output glides there over 12 ms.
    void setBlindTest(bool active, bool xIsWet) noexcept;
    void setListeningOptionY(bool y) noexcept { listeningOptionY_.store(y, std::memory_order_release); }
    bool blindTestActive() const noexcept { return blindModeActive_.load(std::memory_order_acquire); }
    bool optionXIsWet() const noexcept { return blindOptionXIsWet_.load(std::memory_order_acquire); }
    bool listeningOptionY() const noexcept { return listeningOptionY_.load(std::memory_order_acquire); }

    // ---- take recorder (fed with exactly what is heard) ----
    LiveSessionWavRecorder& recorder() noexcept { return recorder_; }

    // ---- render ----
    // n frames into outL/outR (either may be null; outR == outL writes only
    // outL). Chunks of at most 2,048 frames.
    void renderAudioFrames(std::uint64_t n, float* outL, float* outR) noexcept;
    // Headless: renders n frames in blocks of 512 and discards them.
    void pumpAudioBlocksOffline(std::uint64_t n) noexcept;

    // For tests and the session script: the playback position and crossfade.
    std::uint64_t playhead() const noexcept { return playhead_.load(std::memory_order_acquire); }
    double crossfadeWet() const noexcept { return xfadeWet_; }
    std::mutex& stemMutex() noexcept { return stemMutex_; }

    // Called on the device threads around each render and capture callback
    // (entering, then leaving), for tests and soaks that watch what those
    // threads do. Set before setupAudioDevice; null removes it.
    using DeviceThreadObserver = void (*)(void* user, bool entering) noexcept;
    void observeDeviceThreads(DeviceThreadObserver observer, void* user) noexcept {
        deviceObserver_ = observer;
        deviceObserverUser_ = user;
    }

private:
    static void renderFromDevice(void* self, float* left, float* right, std::size_t frames) noexcept;
    static void captureFromDevice(void* self, const float* left, const float* right, std::size_t frames) noexcept;
    void renderChunk(std::size_t offset, std::size_t m, float* outL, float* outR) noexcept;
    // Render thread: the instance reset a swap asked for.
    void honourResetRequest() noexcept;
    void forceZeroLatencyLive(double value) noexcept;

    std::unique_ptr<plugin::BrunmoorPluginInstance> plugin_;
    std::vector<std::filesystem::path> stemFolders_;

    mutable std::mutex stemMutex_;  // guards stemL_, stemR_ (and the swap's playhead reset)
    std::vector<float> stemL_;
    std::vector<float> stemR_;
    std::atomic<std::uint64_t> playhead_{0};
    std::atomic<bool> resetRequested_{false};
    // Main thread: where the stem loaded at creation came from, and whether
    // it still plays (no source chosen since, no device set up yet).
    BuiltInStemOrigin startStem_;
    bool startStemPlaying_ = false;

    std::atomic<bool> isPlaying_{true};
    std::atomic<bool> liveInputActive_{false};
    std::atomic<bool> blindModeActive_{false};
    std::atomic<bool> blindOptionXIsWet_{false};
    std::atomic<bool> listeningOptionY_{true};
    bool prevZeroLatBeforeLive_ = false;
    double xfadeWet_ = 1.0;  // render thread
    std::atomic<double> currentSr_{kDefaultRate};
    std::atomic<std::uint32_t> largestRenderRequest_{0};

    LiveSessionWavRecorder recorder_;
    LiveInputRingBuffer liveRing_;
    LiveInputResampler resampler_;  // input device thread once started

    bool deviceSetUp_ = false;
    DeviceThreadObserver deviceObserver_ = nullptr;
    void* deviceObserverUser_ = nullptr;
    platform::AudioOutputStream output_;
    platform::AudioInputStream input_;
};

}  // namespace brunmoor::app
