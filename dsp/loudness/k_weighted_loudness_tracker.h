#pragma once
// Loudness of a stereo signal: K-weighting per channel (high-shelf pre-filter
// and RLB high-pass) followed by a 400 ms exponential mean square.

#include "dsp/filters/biquad_filter.h"

namespace brunmoor::dsp {

class KWeightedLoudnessTracker {
public:
    static constexpr double kInitialMeanSquare = 1e-8;
    static constexpr double kWindowSeconds = 0.4;

    // Designs the weighting filters for a rate and clears the state.
    void prepare(double rateHz);
    // Clears the filter states and restarts the mean square.
    void reset();

    void pushStereo(double l, double r);

    double meanSquare() const { return meanSq_; }
    const BiquadFilter& shelf() const { return shelfL_; }
    const BiquadFilter& highPass() const { return hpL_; }

private:
    double fs_ = 48000.0;
    BiquadFilter shelfL_;
    BiquadFilter shelfR_;
    BiquadFilter hpL_;
    BiquadFilter hpR_;
    double smoothAlpha_ = 0.0;
    double meanSq_ = kInitialMeanSquare;
};

}  // namespace brunmoor::dsp
