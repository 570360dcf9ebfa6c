#pragma once
// Topology-preserving (trapezoidal) one-pole: as a high-pass the wet low cut
// and the side high-pass of the width stage, as a low-pass in the drive channel.

#include "dsp/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brunmoor::dsp {

class CleanTptOnePole {
public:
    static constexpr double kCutoffTolerance = 1e-5;
    static constexpr double kMaxCutoffRatio = 0.48;

    void prepare(double rateHz) {
        fs_ = rateHz;
        piOverFs_ = std::numbers::pi / rateHz;
        maxFc_ = kMaxCutoffRatio * rateHz;
        cachedCutoff_ = -1.0;
        s_ = 0.0;
    }

    void reset() { s_ = 0.0; }

    // Recomputes the coefficient unless the corner moved by no more than the
    // relative tolerance. The corner is limited to 0.48 fs, then raised to
    // minCutoffHz (the low cut never goes below 20 Hz). Returns true on a recompute.
    bool updateCutoff(double cutoffHz, double minCutoffHz = 0.0) {
        if (!(std::abs(cutoffHz - cachedCutoff_) > kCutoffTolerance * cachedCutoff_)) {
            return false;
        }
        cachedCutoff_ = cutoffHz;
        const double fc = std::max(std::min(cutoffHz, maxFc_), minCutoffHz);
        const double g = padeTan(fc * piOverFs_);
        G_ = g / (1.0 + g);
        return true;
    }

    double processHighPass(double x) {
        const double v = G_ * (x - s_);
        const double lp = s_ + v;
        s_ = lp + v;
        return x - lp;
    }

    double processLowPass(double x) {
        const double v = G_ * (x - s_);
        const double y = v + s_;
        s_ = y + v;
        return y;
    }

    double cachedCutoff() const { return cachedCutoff_; }
    double state() const { return s_; }

private:
    double fs_ = 48000.0;
    double piOverFs_ = std::numbers::pi / 48000.0;
    double maxFc_ = kMaxCutoffRatio * 48000.0;
    double cachedCutoff_ = -1.0;
    double G_ = 0.0;
    double s_ = 0.0;
};

}  // namespace brunmoor::dsp
