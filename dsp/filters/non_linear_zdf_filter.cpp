#include "dsp/filters/non_linear_zdf_filter.h"

#include "dsp/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brunmoor::dsp {

void NonLinearZdfFilter::prepare(double rateHz) {
    fs_ = rateHz;
    piOverFs_ = std::numbers::pi / rateHz;
    maxFc_ = kMaxCutoffRatio * rateHz;
    cachedCutoff_ = -1.0;
    cachedReso_ = -1.0;
    reset();
}

void NonLinearZdfFilter::reset() {
    ic1eq_ = 0.0;
    ic2eq_ = 0.0;
}

bool NonLinearZdfFilter::updateCoefficients(double cutoffHz, double resonance) {
    // Written so that a cache holding a non-finite value (left by a NaN cutoff
    // from modulation by non-finite input) never counts as up to date: the
    // next finite cutoff always replaces it.
    if (std::abs(cutoffHz - cachedCutoff_) <= kCutoffTolerance * cachedCutoff_ &&
        std::abs(resonance - cachedReso_) <= kResonanceTolerance) {
        return false;
    }
    cachedCutoff_ = cutoffHz;
    cachedReso_ = resonance;

    double fc = cutoffHz;
    if (fs_ >= kHighRateThresholdHz && cutoffHz > kStretchStartHz) {
        fc = cutoffHz + kStretchSlope * (cutoffHz - kStretchStartHz);
    }
    fc = std::clamp(fc, kMinCutoffHz, maxFc_);

    const double g = padeTan(fc * piOverFs_);
    const double k =
        resonance < 0.0 ? kDampingAtZero : kDampingAtZero - kDampingPerResonance * std::min(resonance, kMaxResonance);
    g_ = g;
    gk_ = g + k;
    denom_ = 1.0 / (1.0 + g * (g + k));
    return true;
}

void NonLinearZdfFilter::copyCoefficientsFrom(const NonLinearZdfFilter& other) {
    cachedCutoff_ = other.cachedCutoff_;
    cachedReso_ = other.cachedReso_;
    g_ = other.g_;
    gk_ = other.gk_;
    denom_ = other.denom_;
}

double NonLinearZdfFilter::processSamplePrecomputed(double x, double morph) {
    constexpr double kInvSat = 1.0 / kSatLevel;
    const double t1 = kSatLevel * padeTanh(kInvSat * ic1eq_);
    const double t2 = kSatLevel * padeTanh(kInvSat * ic2eq_);
    const double hp = (x - gk_ * t1 - t2) * denom_;
    const double bp = t1 + g_ * hp;
    ic1eq_ = bp + g_ * hp;
    const double lp = t2 + g_ * bp;
    ic2eq_ = lp + g_ * bp;
    if (morph <= 0.5) {
        const double h = 2.0 * morph;
        return h * bp + (1.0 - h) * lp;
    }
    const double h = 2.0 * (morph - 0.5);
    return h * hp + (1.0 - h) * bp;
}

void NonLinearZdfFilter::processPairPrecomputed(NonLinearZdfFilter& l, NonLinearZdfFilter& r, double xL,
                                                double xR, double morph, double& yL, double& yR) {
    using Pair = double __attribute__((vector_size(16)));
    constexpr double kInvSat = 1.0 / kSatLevel;
    double s1L = kInvSat * l.ic1eq_, s1R = kInvSat * r.ic1eq_;
    double s2L = kInvSat * l.ic2eq_, s2R = kInvSat * r.ic2eq_;
    padeTanhPair(s1L, s1R);
    padeTanhPair(s2L, s2R);
    const Pair t1 = kSatLevel * Pair{s1L, s1R};
    const Pair t2 = kSatLevel * Pair{s2L, s2R};
    const Pair g{l.g_, r.g_};
    const Pair hp = (Pair{xL, xR} - Pair{l.gk_, r.gk_} * t1 - t2) * Pair{l.denom_, r.denom_};
    const Pair bp = t1 + g * hp;
    const Pair ic1 = bp + g * hp;
    const Pair lp = t2 + g * bp;
    const Pair ic2 = lp + g * bp;
    l.ic1eq_ = ic1[0];
    r.ic1eq_ = ic1[1];
    l.ic2eq_ = ic2[0];
    r.ic2eq_ = ic2[1];
    Pair y;
    if (morph <= 0.5) {
        const double h = 2.0 * morph;
        y = h * bp + (1.0 - h) * lp;
    } else {
        const double h = 2.0 * (morph - 0.5);
        y = h * hp + (1.0 - h) * bp;
    }
    yL = y[0];
    yR = y[1];
}

}  // namespace brunmoor::dsp
