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

namespace {

// One step of the filter from its saturated states t1 and t2: the new states
// and the morphed output. T is a double or a two-lane vector, so a pair of
// filters stepped together gives each one's bits.
template <typename T>
T zdfStep(T x, T t1, T t2, T g, T gk, T denom, double morph, T& ic1, T& ic2) {
    const T hp = (x - gk * t1 - t2) * denom;
    const T bp = t1 + g * hp;
    ic1 = bp + g * hp;
    const T lp = t2 + g * bp;
    ic2 = lp + g * bp;
    if (morph <= 0.5) {
        const double h = 2.0 * morph;
        return h * bp + (1.0 - h) * lp;
    }
    const double h = 2.0 * (morph - 0.5);
    return h * hp + (1.0 - h) * bp;
}

}  // namespace

double NonLinearZdfFilter::processSamplePrecomputed(double x, double morph) {
    constexpr double kInvSat = 1.0 / kSatLevel;
    const double t1 = kSatLevel * padeTanh(kInvSat * ic1eq_);
    const double t2 = kSatLevel * padeTanh(kInvSat * ic2eq_);
    return zdfStep(x, t1, t2, g_, gk_, denom_, morph, ic1eq_, ic2eq_);
}

void NonLinearZdfFilter::processPairPrecomputed(NonLinearZdfFilter& l, NonLinearZdfFilter& r, double xL,
                                                double xR, double morph, double& yL, double& yR) {
    using Pair = double __attribute__((vector_size(16)));
    constexpr double kInvSat = 1.0 / kSatLevel;
    double s1L = kInvSat * l.ic1eq_, s1R = kInvSat * r.ic1eq_;
    double s2L = kInvSat * l.ic2eq_, s2R = kInvSat * r.ic2eq_;
    padeTanhPair(s1L, s1R);
    padeTanhPair(s2L, s2R);
    Pair ic1, ic2;
    const Pair y = zdfStep(Pair{xL, xR}, kSatLevel * Pair{s1L, s1R}, kSatLevel * Pair{s2L, s2R}, Pair{l.g_, r.g_},
                           Pair{l.gk_, r.gk_}, Pair{l.denom_, r.denom_}, morph, ic1, ic2);
    l.ic1eq_ = ic1[0];
    r.ic1eq_ = ic1[1];
    l.ic2eq_ = ic2[0];
    r.ic2eq_ = ic2[1];
    yL = y[0];
    yR = y[1];
}

}  // namespace brunmoor::dsp
