/*
 * Smooths a stereo level with separate rise and fall coefficients, then bends it into 0..1.
 * prepare has to run before process, because both coefficients start at zero and the envelope
 * would not move.
 */
#include "dsp/modulation/audio_envelope_follower.h"

#include <algorithm>
#include <cmath>

namespace brunmoor::dsp {

double AudioEnvelopeFollower::coefficientFor(double ms) const {
    return 1.0 - std::exp(-1.0 / std::max(ms * 0.001 * fs_, 1.0));
}

void AudioEnvelopeFollower::prepare(double rateHz) {
    fs_ = std::max(rateHz, kMinRate);
    cachedAtkMs_ = kInitialAttackMs;
    cachedRelMs_ = kInitialReleaseMs;
    alphaAtk_ = coefficientFor(cachedAtkMs_);
    alphaRel_ = coefficientFor(cachedRelMs_);
    reset();
}

void AudioEnvelopeFollower::updateTimes(double attackMs, double releaseMs) {
    const double atk = std::clamp(attackMs, kMinAttackMs, kMaxAttackMs);
    const double rel = std::clamp(releaseMs, kMinReleaseMs, kMaxReleaseMs);
    if (std::abs(atk - cachedAtkMs_) > kTimeTolerance) {
        cachedAtkMs_ = atk;
        alphaAtk_ = coefficientFor(atk);
    }
    if (std::abs(rel - cachedRelMs_) > kTimeTolerance) {
        cachedRelMs_ = rel;
        alphaRel_ = coefficientFor(rel);
    }
}

double AudioEnvelopeFollower::process(double xL, double xR) {
    const double aL = std::abs(xL);
    const double aR = std::abs(xR);
    // Inputs 1 and 0 give 0.65 + 0.175 = 0.825; equal sides give their full level.
    const double x = 0.65 * std::max(aL, aR) + 0.35 * 0.5 * (aL + aR);
    const double a = x > rawEnv_ ? alphaAtk_ : alphaRel_;
    rawEnv_ += a * (x - rawEnv_);
    // Ends a decay at exact zero before it reaches denormals.
    if (rawEnv_ < 1e-18) {
        rawEnv_ = 0.0;
    }
    // A raw level of 1 gives 2.25 / 2.35 = 0.957; the upper clamp acts from about 1.11.
    shapedEnv_ = std::clamp(2.25 * rawEnv_ / (1.0 + 1.35 * rawEnv_), 0.0, 1.0);
    return shapedEnv_;
}

}  // namespace brunmoor::dsp
