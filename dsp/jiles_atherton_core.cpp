/*
 * Integrates the magnetisation M over the applied field H and returns a normalised, hysteretic
 * flux value per sample. processSample() steps from the previous field to the new one, calling
 * susceptibilityPrecompDh() for the slope dM/dH, which in turn takes the anhysteretic curve and
 * its derivative from evalLangevin(). M_ and H_prev_ hold the history, so samples must arrive in
 * order.
 */
#include "dsp/jiles_atherton_core.h"

#include "dsp/circuit_numerics.h"
#include "dsp/dsp_math.h"

#include <cmath>

namespace brunmoor::dsp {

using circuit::allFinite;
using circuit::clampOr;

void JilesAthertonCore::configure(const MagneticCoreAlloySpec& s) noexcept {
    Ms_ = s.Ms;
    inv_Ms_ = 1.0 / s.Ms;
    inv_m_smooth_ = 1.0 / (0.02 * s.Ms);
    a_ = s.a;
    inv_a_ = 1.0 / s.a;
    alpha_ = s.alpha;
    k_ = s.k;
    c_ = s.c;
    one_minus_c_inv_k_ = (1.0 - s.c) / s.k;
    inv_H_air_ = 1.0 / (0.25 * s.Ms);
    // M_ survives a change of alloy, so it has to be fitted into the new range of +-Ms_.
    M_ = clampOr(M_, -Ms_, Ms_, 0.0);
}

void JilesAthertonCore::reset() noexcept {
    M_ = 0.0;
    H_prev_ = 0.0;
    last_norm_H_ = 0.0f;
    last_norm_B_ = 0.0f;
}

// Computes coth x - 1/x and its derivative. Near zero the two terms are huge and almost cancel, so
// a series takes over there; at x = 0 it gives L = 0 and dL = 1/3.
void JilesAthertonCore::evalLangevin(double x, double& L, double& dL) noexcept {
    const double ax = std::fabs(x);
    if (ax < 0.002) {
        const double x2 = x * x;
        L = x / 3.0 - x * x2 / 45.0 + 2.0 * x * x2 * x2 / 945.0;
        dL = 1.0 / 3.0 - x2 / 15.0 + 2.0 * x2 * x2 / 189.0;
        return;
    }
    if (ax <= 4.8) {
        // coth x = D / (x N), from the Padé tanh x = x N / D.
        const double x2 = x * x;
        const double N = (((x2 + 990.0) * x2 + 135135.0) * x2 + 4729725.0) * x2 + 34459425.0;
        const double D = (((45.0 * x2 + 13860.0) * x2 + 945945.0) * x2 + 16216200.0) * x2 + 34459425.0;
        const double invX = 1.0 / x;
        const double coth = D / (x * N);
        L = coth - invX;
        dL = 1.0 - coth * coth + invX * invX;
        return;
    }
    if (ax <= 25.0) {
        const double t = std::exp(-2.0 * (ax < 20.0 ? ax : 20.0));
        const double th = (x > 0.0 ? 1.0 : -1.0) * (1.0 - t) / (1.0 + t);
        const double coth = 1.0 / th;
        const double invX = 1.0 / x;
        L = coth - invX;
        dL = 1.0 - coth * coth + invX * invX;
        return;
    }
    if (ax > 25.0) {
        const double invX = 1.0 / x;
        L = (x > 0.0 ? 1.0 : -1.0) - invX;
        dL = invX * invX;
        return;
    }
    L = dL = 0.0;  // NaN argument
}

double JilesAthertonCore::susceptibilityPrecompDh(double H, double M, double direction) const noexcept {
    const double x = (H + alpha_ * M) * inv_a_;
    double L, dL;
    evalLangevin(x, L, dL);
    const double d = Ms_ * L - M;
    const double m = padeTanh(d * inv_m_smooth_);
    // Gates the irreversible term. With a clearly rising field (direction 1), s is 1 when M lies
    // well below the curve (m = 1) and 0 when well above; with a falling field (direction 0) these
    // become 0 and -1, so s * d pulls M only towards the curve.
    const double s = 0.5 * (m + 1.0) + direction - 1.0;
    const double chi = s * one_minus_c_inv_k_ * d + Ms_ * inv_a_ * dL * c_;
    const double den = 1.0 - alpha_ * chi;
    if (!(std::fabs(den) >= 1e-9)) return 0.0;  // near-singular or NaN
    const double r = chi / den;
    // The floor at zero keeps M from moving against the field change.
    return r > 0.0 ? r : 0.0;
}

double JilesAthertonCore::processSample(double Hin) noexcept {
    const double H = clampOr(Hin, -kFieldLimit, kFieldLimit, 0.0);
    const double dH = H - H_prev_;
    if (std::fabs(dH) > 1e-13) {
        const double dir = 0.5 * (padeTanh(dH / 6.0) + 1.0);
        const double Hp = H_prev_;
        const double M = M_;
        const double half = 0.5 * dH;
        // Fourth-order Runge-Kutta step over dH: one slope at the start, two at the midpoint, one
        // at the end, weighted 1, 2, 2, 1.
        const double k1 = susceptibilityPrecompDh(Hp, M, dir);
        const double k2 = susceptibilityPrecompDh(Hp + half, M + half * k1, dir);
        const double k3 = susceptibilityPrecompDh(Hp + half, M + half * k2, dir);
        const double k4 = susceptibilityPrecompDh(Hp + dH, M + dH * k3, dir);
        M_ = clampOr(M + (dH / 6.0) * (k1 + 2.0 * k2 + 2.0 * k3 + k4), -Ms_, Ms_, M);
    }
    H_prev_ = H;
    const double B = H * inv_H_air_ + M_ * inv_Ms_;
    last_norm_H_ = static_cast<float>(clampOr(H / 1200.0, -1.2, 1.2, 0.0));
    last_norm_B_ = static_cast<float>(clampOr(B, -1.2, 1.2, 0.0));
    return B;
}

bool JilesAthertonCore::sanitizeState() noexcept {
    if (allFinite(M_, H_prev_, last_norm_H_, last_norm_B_)) return false;
    reset();
    return true;
}

}  // namespace brunmoor::dsp
