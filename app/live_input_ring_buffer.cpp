/*
 * Passes stereo samples from a producer thread to a consumer thread without locks. While both run,
 * the producer alone stores writePos_ and the consumer alone advances readPos_, each with a
 * release store after its copying, so the other side's acquire load never exposes a half-written
 * or still-needed slot. A flush goes through a flag because it moves readPos_.
 */
#include "app/live_input_ring_buffer.h"

#include <algorithm>
#include <cmath>

namespace brunmoor::app {

float liveInputSoftClip(float x) noexcept {
    if (!std::isfinite(x)) return 0.0f;
    constexpr float kKnee = 0.99655f;
    constexpr float kWidth = 0.00333f;
    const float a = std::fabs(x);
    if (a <= kKnee) return x;
    // The curve leaves the knee with slope 1, so there is no corner: 1.0 gives about 0.99914.
    const float y = std::min(kKnee + kWidth * std::tanh((a - kKnee) / kWidth), 0.9999f);
    return std::copysign(y, x);
}

LiveInputRingBuffer::LiveInputRingBuffer() : bufL_(kCapacity, 0.0f), bufR_(kCapacity, 0.0f) {}

std::size_t LiveInputRingBuffer::pushLiveFrames(const float* left, const float* right, std::size_t k) noexcept {
    if (!left || k == 0) return 0;
    if (!right) right = left;
    const std::uint64_t w = writePos_.load(std::memory_order_relaxed);
    const std::uint64_t r = readPos_.load(std::memory_order_acquire);
    const std::uint64_t queued = w - r;
    if (queued >= kMaxQueued) return 0;
    // With 32,760 frames queued and k = 20, n is 7 and the last 13 are dropped.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(k, kMaxQueued - queued));
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t idx = static_cast<std::size_t>((w + j) & kMask);
        bufL_[idx] = liveInputSoftClip(left[j]);
        bufR_[idx] = liveInputSoftClip(right[j]);
    }
    writePos_.store(w + n, std::memory_order_release);
    return n;
}

void LiveInputRingBuffer::serviceFlushOnConsumer() noexcept {
    if (flushRequested_.exchange(false, std::memory_order_acq_rel)) {
        readPos_.store(writePos_.load(std::memory_order_acquire), std::memory_order_release);
        primed_ = false;
    }
}

std::size_t LiveInputRingBuffer::readOnConsumer(float* outL, float* outR, std::size_t k) noexcept {
    serviceFlushOnConsumer();
    const std::uint64_t r = readPos_.load(std::memory_order_relaxed);
    const std::uint64_t available = writePos_.load(std::memory_order_acquire) - r;
    if (!primed_) {
        if (available < cushion_.load(std::memory_order_acquire) || available == 0) return 0;
        primed_ = true;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(available, k));
    // With a cushion of 1024, a 512-frame read that finds 100 returns those 100, leaves the rest
    // of the output untouched, and later reads return 0 until 1024 are queued.
    if (n < k) primed_ = false;  // ran dry: wait for the cushion again
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t idx = static_cast<std::size_t>((r + j) & kMask);
        if (outL) outL[j] = bufL_[idx];
        if (outR) outR[j] = bufR_[idx];
    }
    readPos_.store(r + n, std::memory_order_release);
    return n;
}

void LiveInputRingBuffer::resetWhenIdle() noexcept {
    // A flush left pending would discard the next stream's first frames.
    flushRequested_.store(false, std::memory_order_relaxed);
    primed_ = false;
    writePos_.store(0, std::memory_order_relaxed);
    readPos_.store(0, std::memory_order_release);
}

}  // namespace brunmoor::app
