#include "dsp/circuits/jiles_atherton_core.h"

#include "dsp/circuits/circuit_numerics.h"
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
    ms_inv_a_c_ = s.Ms * inv_a_ * s.c;
    M_ = clampOr(M_, -Ms_, Ms_, 0.0);
}

void JilesAthertonCore::reset() noexcept {
    M_ = 0.0;
    H_prev_ = 0.0;
    last_norm_H_ = 0.0f;
    last_norm_B_ = 0.0f;
}

namespace {
// The Langevin function and its derivative, inlined into the Runge-Kutta step.
[[gnu::always_inline]] inline void langevin(double x, double& L, double& dL) noexcept {
    const double ax = std::fabs(x);
    if (ax < 0.002) {
        const double x2 = x * x;
        L = x / 3.0 - x * x2 / 45.0 + 2.0 * x * x2 * x2 / 945.0;
        dL = 1.0 / 3.0 - x2 / 15.0 + 2.0 * x2 * x2 / 189.0;
        return;
    }
    if (ax <= 4.8) {
        // coth x = D / (x N), from the Pade tanh x = x N / D. D - N = x^2 P
        // (the constant terms cancel), so without the cancellation of
        // coth x - 1/x and with a single division:
        //   L = coth x - 1/x = x P / N,  L' = 1 - coth^2 x + 1/x^2 = 1 - P (D + N) / N^2.
        const double x2 = x * x;
        const double x4 = x2 * x2;
        const double N = ((x2 + 990.0) * x2 + 135135.0) * x4 + (4729725.0 * x2 + 34459425.0);
        const double D = ((45.0 * x2 + 13860.0) * x2 + 945945.0) * x4 + (16216200.0 * x2 + 34459425.0);
        const double P = (44.0 * x2 + 12870.0) * x4 + (810810.0 * x2 + 11486475.0);
        const double invN = 1.0 / N;
        const double Pn = P * invN;
        L = x * Pn;
        dL = 1.0 - Pn * ((D + N) * invN);
        return;
    }
    if (ax <= 25.0) {
        // coth from the exponential form of tanh (argument limited to 20).
        const double t = circuit::accurateExp(-2.0 * (ax < 20.0 ? ax : 20.0));
        const double cothAbs = (1.0 + t) / (1.0 - t);
        const double coth = x > 0.0 ? cothAbs : -cothAbs;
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
}  // namespace

void JilesAthertonCore::evalLangevin(double x, double& L, double& dL) noexcept { langevin(x, L, dL); }

double JilesAthertonCore::susceptibilityPrecompDh(double H, double M, double direction) const noexcept {
    return susceptibility(H, M, direction);
}

inline double JilesAthertonCore::susceptibility(double H, double M, double direction) const noexcept {
    const double x = (H + alpha_ * M) * inv_a_;
    double L, dL;
    langevin(x, L, dL);
    const double d = Ms_ * L - M;
    const double m = circuit::padeTanhInline(d * inv_m_smooth_);
    const double s = 0.5 * (m + 1.0) + direction - 1.0;
    const double chi = s * one_minus_c_inv_k_ * d + ms_inv_a_c_ * dL;
    const double den = 1.0 - alpha_ * chi;
    if (!(std::fabs(den) >= 1e-9)) return 0.0;  // near-singular or NaN
    const double r = chi / den;
    return r > 0.0 ? r : 0.0;
}

double JilesAthertonCore::processSample(double Hin) noexcept {
    const double H = clampOr(Hin, -kFieldLimit, kFieldLimit, 0.0);
    const double dH = H - H_prev_;
    if (std::fabs(dH) > 1e-13) {
        const double dir = 0.5 * (circuit::padeTanhInline(dH * (1.0 / 6.0)) + 1.0);
        const double Hp = H_prev_;
        const double M = M_;
        const double half = 0.5 * dH;
        const double Hmid = Hp + half;
        const double k1 = susceptibility(Hp, M, dir);
        const double k2 = susceptibility(Hmid, M + half * k1, dir);
        const double k3 = susceptibility(Hmid, M + half * k2, dir);
        const double k4 = susceptibility(Hp + dH, M + dH * k3, dir);
        M_ = clampOr(M + (dH * (1.0 / 6.0)) * ((k1 + k4) + 2.0 * (k2 + k3)), -Ms_, Ms_, M);
    }
    H_prev_ = H;
    const double B = H * inv_H_air_ + M_ * inv_Ms_;
    last_norm_H_ = static_cast<float>(clampOr(H * (1.0 / 1200.0), -1.2, 1.2, 0.0));
    last_norm_B_ = static_cast<float>(clampOr(B, -1.2, 1.2, 0.0));
    return B;
}

bool JilesAthertonCore::sanitizeState() noexcept {
    if (allFinite(M_, H_prev_, last_norm_H_, last_norm_B_)) return false;
    reset();
    return true;
}

}  // namespace brunmoor::dsp
