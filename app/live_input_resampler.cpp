#include "app/live_input_resampler.h"

#include <algorithm>
#include <cmath>

namespace brunmoor::app {
namespace {
// The running average of the fill follows over about 512 input buffers, long
// enough to smooth the render callback's chunk-sized steps.
constexpr double kFillSmoothing = 1.0 / 512.0;
}  // namespace

void LiveInputResampler::configure(double inputRate, double engineRate) noexcept {
    const double in = std::isfinite(inputRate) && inputRate > 0.0 ? inputRate : 48000.0;
    const double out = std::isfinite(engineRate) ? std::max(engineRate, 8000.0) : 48000.0;
    inputRate_ = in;
    ratio_ = in / out;
    pos_ = 0.0;
    lastL_ = lastR_ = 0.0f;
    fillAverage_ = 0.0;
    settledInput_ = 0.0;
    settleSum_ = 0.0;
    settleCount_ = 0.0;
    targetFill_ = 0.0;
    targetSet_ = false;
    dropped_ = repeated_ = 0;
}

int LiveInputResampler::driftCorrection(const LiveInputRingBuffer& ring, std::size_t inputFrames) noexcept {
    const double fill = static_cast<double>(ring.queuedFrames());
    if (!targetSet_) {
        // The target is the mean fill over the settling window, once the
        // start-up transient is over.
        settledInput_ += static_cast<double>(inputFrames);
        if (settledInput_ >= kIgnoreSeconds * inputRate_) {
            settleSum_ += fill;
            settleCount_ += 1.0;
        }
        if (settledInput_ >= kSettleSeconds * inputRate_ && settleCount_ > 0.0) {
            targetFill_ = settleSum_ / settleCount_;
            fillAverage_ = targetFill_;
            targetSet_ = true;
        }
        return 0;
    }
    fillAverage_ += kFillSmoothing * (fill - fillAverage_);
    // The average learns of a correction at once, so corrections do not pile
    // up while it catches up with the fill.
    if (fillAverage_ > targetFill_ + kFillBand) {
        fillAverage_ -= 1.0;
        return -1;
    }
    if (fillAverage_ < targetFill_ - kFillBand) {
        fillAverage_ += 1.0;
        return 1;
    }
    return 0;
}

std::size_t LiveInputResampler::processInto(LiveInputRingBuffer& ring, const float* left, const float* right,
                                            std::size_t n) noexcept {
    if (!left || n == 0) return 0;
    if (!right) right = left;
    int correction = driftCorrection(ring, n);

    float outL[kPieceFrames];
    float outR[kPieceFrames];
    std::size_t filled = 0;
    std::size_t pushed = 0;
    auto emit = [&](float l, float r) {
        outL[filled] = l;
        outR[filled] = r;
        if (++filled == kPieceFrames) {
            pushed += ring.pushLiveFrames(outL, outR, filled);
            filled = 0;
        }
    };

    const double last = static_cast<double>(n - 1);
    while (pos_ <= last) {
        // Position -1 is the previous buffer's last frame.
        const double floorPos = std::floor(pos_);
        const auto i0 = static_cast<std::ptrdiff_t>(floorPos);
        const float f = static_cast<float>(pos_ - floorPos);
        const float l0 = i0 < 0 ? lastL_ : left[i0];
        const float r0 = i0 < 0 ? lastR_ : right[i0];
        const std::size_t i1 = static_cast<std::size_t>(std::min<std::ptrdiff_t>(i0 + 1, static_cast<std::ptrdiff_t>(n - 1)));
        const float l = l0 + f * (left[i1] - l0);
        const float r = r0 + f * (right[i1] - r0);
        pos_ += ratio_;
        if (correction < 0) {
            correction = 0;
            ++dropped_;
            continue;
        }
        emit(l, r);
        if (correction > 0) {
            correction = 0;
            ++repeated_;
            emit(l, r);
        }
    }
    pos_ -= static_cast<double>(n);
    lastL_ = left[n - 1];
    lastR_ = right[n - 1];
    if (filled > 0) pushed += ring.pushLiveFrames(outL, outR, filled);
    return pushed;
}

}  // namespace brunmoor::app
