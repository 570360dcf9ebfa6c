#include "app/live_session_wav_recorder.h"

#include <cmath>
#include <cstring>
#include <algorithm>

namespace brunmoor::app {

bool LiveSessionWavRecorder::start(double sampleRate) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    const double r = std::isfinite(sampleRate) && sampleRate >= kMinRate ? std::min(sampleRate, kMaxRate) : kFallbackRate;
    const auto cap = static_cast<std::uint64_t>(r * kMaxTakeSeconds);
    recording_.store(false, std::memory_order_release);
    recordedFrames_.store(0, std::memory_order_release);
    sampleRate_.store(static_cast<std::uint32_t>(std::lround(r)), std::memory_order_release);
    size_ = 0;
    try {
        // Sizing the buffers writes every sample now, so the kernel backs
        // every page on this thread and not on the render thread's first touch.
        for (std::vector<float>* buf : {&bufL_, &bufR_}) {
            if (buf->capacity() < cap) std::vector<float>().swap(*buf);  // release the old storage first
            buf->assign(static_cast<std::size_t>(cap), 0.0f);
        }
    } catch (...) {
        std::vector<float>().swap(bufL_);
        std::vector<float>().swap(bufR_);
        capFrames_.store(0, std::memory_order_release);
        return false;
    }
    capFrames_.store(cap, std::memory_order_release);
    recording_.store(true, std::memory_order_release);
    return true;
}

void LiveSessionWavRecorder::pushAudioBlockRealtime(const float* left, const float* right,
                                                    std::size_t frames) noexcept {
    if (frames == 0 || !left || !recording_.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (!recording_.load(std::memory_order_acquire)) return;
    const std::uint64_t cap = capFrames_.load(std::memory_order_relaxed);
    if (size_ < cap) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(frames, cap - size_));
        std::memcpy(bufL_.data() + size_, left, take * sizeof(float));
        std::memcpy(bufR_.data() + size_, right ? right : left, take * sizeof(float));
        size_ += take;
        recordedFrames_.store(size_, std::memory_order_release);
    } else {
        recording_.store(false, std::memory_order_release);
    }
}

LiveSessionWavRecorder::Take LiveSessionWavRecorder::takeOnMainThread() noexcept {
    recording_.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> lock(mutex_);
    Take take;
    take.sampleRate = sampleRate_.load(std::memory_order_relaxed);
    if (size_ > 0) {
        bufL_.resize(size_);  // shrinking keeps the storage: no copy
        bufR_.resize(size_);
        take.left = std::move(bufL_);
        take.right = std::move(bufR_);
        size_ = 0;
        recordedFrames_.store(0, std::memory_order_release);
    }
    // The 600 s of storage goes with every take, also one that heard no
    // frame (REC pressed twice with no device running).
    std::vector<float>().swap(bufL_);
    std::vector<float>().swap(bufR_);
    capFrames_.store(0, std::memory_order_release);
    return take;
}

}  // namespace brunmoor::app
