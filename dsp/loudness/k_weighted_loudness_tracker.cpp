#include "dsp/loudness/k_weighted_loudness_tracker.h"

#include <cmath>

namespace brunmoor::dsp {

namespace {

// Pre-filter: high shelf of about +4 dB at 1681.97 Hz (pi times the frequency).
constexpr double kShelfPiF = 5284.078578647628;
constexpr double kShelfVh = 1.5848647011308556;
constexpr double kShelfVb = 1.2587209302325617;
constexpr double kShelfQ = 0.7071752369554196;
// RLB high-pass at 38.135 Hz (pi times the frequency).
constexpr double kHighPassPiF = 119.8061151453059;
constexpr double kHighPassQ = 0.5003270373238773;

BiquadFilter designShelf(double fs) {
    const double k = std::tan(kShelfPiF / fs);
    const double a0 = 1.0 + k / kShelfQ + k * k;
    BiquadFilter f;
    f.b0 = (kShelfVh + kShelfVb * k / kShelfQ + k * k) / a0;
    f.b1 = 2.0 * (k * k - kShelfVh) / a0;
    f.b2 = (kShelfVh - kShelfVb * k / kShelfQ + k * k) / a0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k / kShelfQ + k * k) / a0;
    return f;
}

// The numerator is normalised by a0 like the denominator; the reference and
// output trackers share it, so the loudness ratio is unaffected.
BiquadFilter designHighPass(double fs) {
    const double k = std::tan(kHighPassPiF / fs);
    const double a0 = 1.0 + k / kHighPassQ + k * k;
    BiquadFilter f;
    f.b0 = 1.0 / a0;
    f.b1 = -2.0 / a0;
    f.b2 = 1.0 / a0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k / kHighPassQ + k * k) / a0;
    return f;
}

}  // namespace

void KWeightedLoudnessTracker::prepare(double rateHz) {
    fs_ = rateHz;
    shelfL_ = shelfR_ = designShelf(rateHz);
    hpL_ = hpR_ = designHighPass(rateHz);
    smoothAlpha_ = 1.0 - std::exp(-1.0 / (kWindowSeconds * rateHz));
    reset();
}

void KWeightedLoudnessTracker::reset() {
    shelfL_.clear();
    shelfR_.clear();
    hpL_.clear();
    hpR_.clear();
    meanSq_ = kInitialMeanSquare;
}

void KWeightedLoudnessTracker::pushStereo(double l, double r) {
    const double wL = hpL_.process(shelfL_.process(l));
    const double wR = hpR_.process(shelfR_.process(r));
    const double ms = 0.5 * (wL * wL + wR * wR);
    meanSq_ += smoothAlpha_ * (ms - meanSq_);
}

}  // namespace brunmoor::dsp
