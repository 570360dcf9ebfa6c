/*
 * Plays one plugin instance from a looping stem or from live input, fades between its output and
 * its dry input for the blind test, and passes the result to the output and the take recorder.
 * Device callbacks and offline pumping meet in renderAudioFrames(), which cuts a request into
 * chunks; a chunk picks its source, runs the instance and mixes. The main thread steers this
 * through atomics and moves stems in under stemMutex_, which the renderer only tries to take. Live
 * input from a device needs setupAudioDevice() to have run, because its resampling depends on the
 * engine rate.
 */
#include "app/app_audio_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace brunmoor::app {
namespace {

constexpr double kMinDeviceRate = 8000.0;
constexpr double kSwitchThreshold = 0.5;
constexpr double kChangedEpsilon = 1e-9;

}  // namespace

AppAudioEngine::AppAudioEngine(std::vector<std::filesystem::path> stemFolders)
    : plugin_(std::make_unique<plugin::BrunmoorPluginInstance>()), stemFolders_(std::move(stemFolders)) {
    plugin_->prepare(kDefaultRate);
    StereoSignal stem = loadBuiltInStudioStem(0, kDefaultRate, stemFolders_, &startStem_);
    startStemPlaying_ = true;
    stemL_ = std::move(stem.left);
    stemR_ = std::move(stem.right);
}

AppAudioEngine::~AppAudioEngine() { shutdownAudio(); }

std::unique_ptr<AppAudioEngine> AppAudioEngine::tryCreate(std::vector<std::filesystem::path> stemFolders) noexcept {
    try {
        return std::make_unique<AppAudioEngine>(std::move(stemFolders));
    } catch (...) {
        return nullptr;
    }
}

// ---- output device ----

AppAudioEngine::DeviceStatus AppAudioEngine::setupAudioDevice() noexcept {
    DeviceStatus status;
    deviceSetUp_ = true;
    if (!output_.open(&AppAudioEngine::renderFromDevice, this)) {
        status.failure = output_.failure();
        return status;
    }
    const double deviceRate = output_.sampleRate();
    // The comparison is strict: a device at 44100 keeps its rate, one at exactly 8000 gets 48000.
    const double sr = deviceRate > kMinDeviceRate ? deviceRate : kDefaultRate;
    // Stem 0 at the device's rate. The one decoded at creation is still
    // playing unless a source was chosen since: at the same rate it stays,
    // at another it is brought there from its samples, so a start decodes
    // the file once.
    const bool keepStem = startStemPlaying_ && startStem_.sampleRate == sr;
    StereoSignal stem;
    if (!keepStem) {
        stem = startStemPlaying_ ? builtInStemAtRate(stemL_, stemR_, startStem_, sr, stemFolders_)
                                 : loadBuiltInStudioStem(0, sr, stemFolders_);
    }
    {
        // The stream is open but not started: the render callback cannot run.
        std::lock_guard<std::mutex> lock(stemMutex_);
        currentSr_.store(sr, std::memory_order_release);
        plugin_->prepare(sr);
        if (!keepStem) {
            stemL_ = std::move(stem.left);
            stemR_ = std::move(stem.right);
        }
        startStemPlaying_ = false;
        playhead_.store(0, std::memory_order_release);
        resetRequested_.store(false, std::memory_order_release);
    }
    status.sampleRate = sr;
    if (!output_.start()) {
        status.failure = output_.failure();
        output_.close();
        return status;
    }
    status.running = true;
    return status;
}

// May run twice, from the application's shutdown and from the destructor; the second time live
// input is already off and the preset value is left alone.
void AppAudioEngine::shutdownAudio() noexcept {
    stopLiveInput();
    output_.close();
}

void AppAudioEngine::renderFromDevice(void* self, float* left, float* right, std::size_t frames) noexcept {
    auto* e = static_cast<AppAudioEngine*>(self);
    if (e->deviceObserver_) e->deviceObserver_(e->deviceObserverUser_, true);
    e->renderAudioFrames(frames, left, right);
    if (e->deviceObserver_) e->deviceObserver_(e->deviceObserverUser_, false);
}

// ---- sources ----

void AppAudioEngine::swapStem(StereoSignal&& signal) {
    startStemPlaying_ = false;
    std::lock_guard<std::mutex> lock(stemMutex_);
    stemL_ = std::move(signal.left);
    stemR_ = std::move(signal.right);
    // renderChunk() checks its position against the left length only, so the right channel has to
    // match; a signal with an empty right side plays its left on both.
    if (stemR_.size() != stemL_.size()) stemR_ = stemL_;
    playhead_.store(0, std::memory_order_release);
    // Raised under the lock: the render callback sees it no later than the
    // new stem, and resets the instance before playing the new stem's first
    // frame.
    resetRequested_.store(true, std::memory_order_release);
}

void AppAudioEngine::playBuiltInStem(int index) {
    stopLiveInput();
    StereoSignal stem = loadBuiltInStudioStem(index, sampleRate(), stemFolders_);  // decoded before any lock
    swapStem(std::move(stem));
    setPlaying(true);
}

bool AppAudioEngine::playAudioFile(const std::filesystem::path& path) {
    StereoSignal signal;
    // Decoding comes first: on failure live input, the stem and the play state are all untouched.
    if (!decodeAudioFileToStereoRate(path, sampleRate(), signal) || signal.empty()) return false;
    stopLiveInput();
    swapStem(std::move(signal));
    setPlaying(true);
    return true;
}

StereoSignal AppAudioEngine::copyStem() const {
    std::lock_guard<std::mutex> lock(stemMutex_);
    return StereoSignal{stemL_, stemR_};
}

// ---- live input ----

void AppAudioEngine::forceZeroLatencyLive(double value) noexcept {
    const double old = plugin_->plainValues_[plugin::param::kZeroLatency].exchange(value);
    // The preset counts as changed only if the value moved: forcing 1.0 over 1.0 leaves it
    // unmarked.
    if (std::fabs(old - value) > kChangedEpsilon) plugin_->presetDirty_.store(true);
}

AppAudioEngine::LiveInputStart AppAudioEngine::enableLiveInput(bool headless) {
    // Already on: the saved Zero-Latency Live value must stay the user's.
    if (liveInputActive()) return LiveInputStart::On;
    prevZeroLatBeforeLive_ = plugin_->plainValue(plugin::param::kZeroLatency) >= kSwitchThreshold;
    if (headless) {
        liveRing_.setCushionFrames(0);
        liveInputActive_.store(true, std::memory_order_release);
        forceZeroLatencyLive(1.0);
        return LiveInputStart::On;
    }
    if (!deviceSetUp_) return LiveInputStart::NoEngine;
    input_.close();
    const double engineRate = sampleRate();
    if (!input_.open(engineRate, &AppAudioEngine::captureFromDevice, this) || input_.sampleRate() <= 0.0)
        return LiveInputStart::NoInput;
    resampler_.configure(input_.sampleRate(), engineRate);
    // The render callback waits for one of its own requests plus two input
    // buffers before it starts reading, so input never runs dry inside a chunk.
    const std::uint32_t request = largestRenderRequest_.load(std::memory_order_acquire);
    const double perInputBuffer =
        std::ceil(static_cast<double>(platform::AudioInputStream::kFramesPerBuffer) / resampler_.ratio());
    // With a request of 512 and 256 engine frames per input buffer the cushion is 512 + 2 * 256 =
    // 1024. Before any render 1024 stands in for the request; 2048 is the cap because a render
    // reads in chunks of that size.
    liveRing_.setCushionFrames(static_cast<std::uint32_t>(std::min<std::uint32_t>(request ? request : 1024, 2048) +
                                                          2.0 * perInputBuffer));
    liveRing_.requestFlush();
    if (!input_.start()) {
        input_.close();
        return LiveInputStart::NoInput;
    }
    // Raised last, so the renderer turns to the ring only after cushion, resampler and stream are
    // ready.
    liveInputActive_.store(true, std::memory_order_release);
    forceZeroLatencyLive(1.0);
    return LiveInputStart::On;
}

// The exchange makes the restore happen once per start; further calls find the flag down and only
// close the input.
void AppAudioEngine::stopLiveInput() noexcept {
    const bool wasOn = liveInputActive_.exchange(false, std::memory_order_acq_rel);
    input_.close();
    if (wasOn) forceZeroLatencyLive(prevZeroLatBeforeLive_ ? 1.0 : 0.0);
}

void AppAudioEngine::captureFromDevice(void* self, const float* left, const float* right, std::size_t frames) noexcept {
    auto* e = static_cast<AppAudioEngine*>(self);
    if (e->deviceObserver_) e->deviceObserver_(e->deviceObserverUser_, true);
    e->resampler_.processInto(e->liveRing_, left, right, frames);
    if (e->deviceObserver_) e->deviceObserver_(e->deviceObserverUser_, false);
}

// Refuses while a stream runs, because the device threads may then be using the ring. Of 40000
// frames offered, at most 32704 are queued.
std::size_t AppAudioEngine::feedLiveInputHeadless(const float* left, const float* right, std::size_t frames) noexcept {
    if (output_.isRunning() || input_.isRunning()) return 0;
    liveRing_.resetWhenIdle();
    return liveRing_.pushLiveFrames(left, right, std::min(frames, kMaxHeadlessFeedFrames));
}

// ---- blind test ----

void AppAudioEngine::setBlindTest(bool active, bool xIsWet) noexcept {
    // Stored before the active flag, so a renderer that sees the test on also sees this
    // assignment.
    blindOptionXIsWet_.store(xIsWet, std::memory_order_release);
    blindModeActive_.store(active, std::memory_order_release);
}

// ---- render ----

void AppAudioEngine::honourResetRequest() noexcept {
    // Taking the flag down while reading it gives one reset for any number of swaps since the last
    // chunk.
    if (resetRequested_.exchange(false, std::memory_order_acq_rel)) {
        plugin_->engine_.reset();
        plugin_->resetBypass();
    }
}

void AppAudioEngine::renderAudioFrames(std::uint64_t n, float* outL, float* outR) noexcept {
    if (n > largestRenderRequest_.load(std::memory_order_relaxed))
        largestRenderRequest_.store(static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 1u << 20)),
                                    std::memory_order_relaxed);
    // With one shared buffer the right mix would overwrite the left, so it is dropped.
    if (outR == outL) outR = nullptr;
    // 5000 frames run as 2048, 2048 and 904.
    for (std::uint64_t offset = 0; offset < n; offset += kRenderChunk) {
        const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(n - offset, kRenderChunk));
        renderChunk(static_cast<std::size_t>(offset), m, outL, outR);
    }
}

void AppAudioEngine::renderChunk(std::size_t offset, std::size_t m, float* outL, float* outR) noexcept {
    float dryL[kRenderChunk], dryR[kRenderChunk];
    float wetL[kRenderChunk], wetR[kRenderChunk];
    float mixL[kRenderChunk], mixR[kRenderChunk];
    // Silence is the default: paused, with an empty stem or with the lock busy, the instance still
    // runs on zeros.
    std::memset(dryL, 0, m * sizeof(float));
    std::memset(dryR, 0, m * sizeof(float));

    if (liveInputActive_.load(std::memory_order_acquire)) {
        honourResetRequest();
        liveRing_.readOnConsumer(dryL, dryR, m);
    } else if (isPlaying_.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lock(stemMutex_, std::try_to_lock);
        if (lock.owns_lock()) {
            // Done under the same lock under which swapStem() raises the request: if the try
            // fails, the new stem and the reset both wait for a later chunk.
            honourResetRequest();
            const std::size_t size = stemL_.size();
            if (size > 0) {
                std::uint64_t pos = playhead_.load(std::memory_order_relaxed);
                for (std::size_t i = 0; i < m; ++i) {
                    // >= rather than ==: a playhead past the end never reads out of bounds.
                    if (pos >= size) pos = 0;
                    dryL[i] = stemL_[pos];
                    dryR[i] = stemR_[pos];
                    ++pos;
                }
                // Keeps the stored position inside the stem: 990 plus 20 frames of a 1000-frame
                // stem ends at 10, and 980 plus 20 ends at 0.
                if (pos >= size) pos = 0;
                playhead_.store(pos, std::memory_order_release);
            }
        }
        // A busy lock (a swap in progress): this chunk's input stays silent.
    } else {
        honourResetRequest();
    }

    plugin_->processAudio(dryL, dryR, wetL, wetR, 2, 2, static_cast<int>(m));

    // X wet with Y selected means dry, as does X dry with X selected; the two flags being equal
    // covers both.
    const bool heardIsDry = blindModeActive_.load(std::memory_order_acquire) &&
                            blindOptionXIsWet_.load(std::memory_order_acquire) ==
                                listeningOptionY_.load(std::memory_order_acquire);
    const double target = heardIsDry ? 0.0 : 1.0;
    // One-pole smoothing with a 12 ms time constant: at 48000 that is 576 frames, after which
    // about 63 % of the way to the target is covered.
    const double a = std::exp(-1.0 / (kBlindGlideSeconds * sampleRate()));
    double x = xfadeWet_;
    for (std::size_t i = 0; i < m; ++i) {
        x += (1.0 - a) * (target - x);
        const auto f = static_cast<float>(x);
        mixL[i] = f * wetL[i] + (1.0f - f) * dryL[i];
        mixR[i] = f * wetR[i] + (1.0f - f) * dryR[i];
    }
    // Carried over, so a glide continues across chunk borders without a step.
    xfadeWet_ = x;
    if (outL) std::memcpy(outL + offset, mixL, m * sizeof(float));
    if (outR) std::memcpy(outR + offset, mixR, m * sizeof(float));
    // Recorded even when both outputs are null.
    recorder_.pushAudioBlockRealtime(mixL, mixR, m);
}

void AppAudioEngine::pumpAudioBlocksOffline(std::uint64_t n) noexcept {
    // The output is thrown away, but the playhead, the instance and the recorder move on: 1200
    // frames run as 512, 512 and 176.
    float scratchL[kOfflineBlock] = {};
    float scratchR[kOfflineBlock] = {};
    for (std::uint64_t done = 0; done < n;) {
        const std::uint64_t k = std::min<std::uint64_t>(n - done, kOfflineBlock);
        renderAudioFrames(k, scratchL, scratchR);
        done += k;
    }
}

}  // namespace brunmoor::app
