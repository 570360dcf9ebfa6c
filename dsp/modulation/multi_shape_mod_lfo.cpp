/*
 * Steps a main phase and a slower drift phase once per sample and derives the selected waveform
 * from them. Both phases and the random target keep moving whichever shape is selected. Each shape
 * also stores its output in the slew state, so a switch to case 2 or 3 glides from the last value.
 * prepare has to come first, since the slew coefficients start at zero.
 */
#include "dsp/modulation/multi_shape_mod_lfo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brunmoor::dsp {

namespace {

double onePoleCoefficient(double seconds, double rateHz) {
    return 1.0 - std::exp(-1.0 / std::max(seconds * rateHz, 1.0));
}

}  // namespace

void MultiShapeModLfo::prepare(double rateHz) {
    fs_ = std::max(rateHz, kMinRate);
    invFs_ = 1.0 / fs_;
    edgeSlewAlpha_ = onePoleCoefficient(kSawEdgeSeconds, fs_);
    shSlewAlpha_ = onePoleCoefficient(kSampleHoldGlideSeconds, fs_);
    reset();
}

void MultiShapeModLfo::reset() {
    rngState_ = kSeed;
    phase_ = 0.0;
    driftPhase_ = 0.25;
    slewState_ = kInitialTarget;
    shTarget_ = kInitialTarget;
    lastOut_ = 0.0;
}

double MultiShapeModLfo::processSample(double rateHz, LfoWaveform shape) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const double inc = std::clamp(rateHz, kMinRateHz, kMaxRateHz) * invFs_;

    phase_ += inc;
    if (phase_ >= 1.0) {
        phase_ -= std::floor(phase_);
        rngState_ = nextRandom(rngState_);
        // Maps the low 16 bits to -1..1: 0 gives -1 and 65535 gives 2 - 1 = 1.
        shTarget_ = static_cast<double>(rngState_ & 0xFFFFu) / 32767.5 - 1.0;
    }
    driftPhase_ += kDriftRatio * inc;
    if (driftPhase_ >= 1.0) {
        driftPhase_ -= std::floor(driftPhase_);
    }

    const double s = slewState_;
    double y;
    switch (static_cast<int>(shape)) {
        case 0:
            y = std::sin(kTwoPi * phase_);
            break;
        case 1:
            y = 1.0 - 4.0 * std::abs(phase_ - 0.5);
            break;
        case 2:
            // The one-pole spreads the ramp's drop from 1 to -1 at the wrap over several samples.
            y = s + edgeSlewAlpha_ * ((2.0 * phase_ - 1.0) - s);
            break;
        case 3:
            y = s + shSlewAlpha_ * (shTarget_ - s);
            break;
        default:  // "Organic Drift", and any value outside the table
            // The weights sum to 1, so the mix stays within -1..1.
            y = 0.64 * std::sin(kTwoPi * phase_) + 0.36 * std::sin(kTwoPi * driftPhase_);
            break;
    }
    slewState_ = y;
    lastOut_ = std::clamp(y, -1.0, 1.0);
    return lastOut_;
}

}  // namespace brunmoor::dsp
