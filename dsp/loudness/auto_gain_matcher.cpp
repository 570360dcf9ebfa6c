/*
 * Turns the ratio of two slow loudness readings into a target gain, which the applied gain then
 * approaches sample by sample. A fast detector on the dry pair runs first. While it holds, the
 * trackers, counter and target all stand still.
 */
#include "dsp/loudness/auto_gain_matcher.h"

#include <algorithm>
#include <cmath>

namespace brunmoor::dsp {

void AutoGainMatcher::prepare(double rateHz) {
    refTracker_.prepare(rateHz);
    wetTracker_.prepare(rateHz);
    gainSmoothAlpha_ = 1.0 - std::exp(-1.0 / (kGlideSeconds * rateHz));
    fastAlpha_ = 1.0 - std::exp(-1.0 / (kFastDetectorSeconds * rateHz));
    currentGain_ = 1.0;
}

void AutoGainMatcher::reset() {
    refTracker_.reset();
    wetTracker_.reset();
    currentGain_ = 1.0;
    targetGain_ = 1.0;
    divCounter_ = 0;
    fastDryMeanSq_ = 0.0;
    holding_ = false;
}

double AutoGainMatcher::processSample(double dryL, double dryR, double mixL, double mixR) {
    fastDryMeanSq_ += fastAlpha_ * (0.5 * (dryL * dryL + dryR * dryR) - fastDryMeanSq_);
    // Between the thresholds the former state persists: at 2e-7 a hold continues, and so does
    // matching. The negated tests make NaN count as stopped.
    holding_ = holding_ ? !(fastDryMeanSq_ > kInputReturned) : !(fastDryMeanSq_ >= kInputStopped);
    if (holding_) return currentGain_;
    refTracker_.pushStereo(dryL, dryR);
    wetTracker_.pushStereo(mixL, mixR);
    if (divCounter_++ % kTargetInterval == 0) {
        const double ref = refTracker_.meanSquare();
        const double wet = wetTracker_.meanSquare();
        if (ref > kRefActive && wet > kWetActive) {
            targetGain_ = std::clamp(std::sqrt((ref + kQuietBias) / (wet + kQuietBias)), kMinGain, kMaxGain);
        } else if (ref < kRefSilent) {
            targetGain_ += kSilentReturn * (1.0 - targetGain_);
        }
    }
    currentGain_ += gainSmoothAlpha_ * (targetGain_ - currentGain_);
    return currentGain_;
}

}  // namespace brunmoor::dsp
