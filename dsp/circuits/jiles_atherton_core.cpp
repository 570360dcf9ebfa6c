#include "dsp/circuits/jiles_atherton_core.h"

#include "dsp/circuits/circuit_lanes.h"
#include "dsp/circuits/circuit_number.h"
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
// The Langevin function where |x| <= 4.8 (the lanes in `pade`), by the Pade
// form, and its series where |x| < 0.002 (the lanes in `series`).
template <typename Ops, typename Mask>
[[gnu::always_inline]] inline void langevinNearZero(typename Ops::V x, Mask pade, Mask series, typename Ops::V& L,
                                                    typename Ops::V& dL) noexcept {
    using V = typename Ops::V;
    const V x2 = x * x;
    const V x4 = x2 * x2;
    const V N = ((x2 + 990.0) * x2 + 135135.0) * x4 + (4729725.0 * x2 + 34459425.0);
    const V D = ((45.0 * x2 + 13860.0) * x2 + 945945.0) * x4 + (16216200.0 * x2 + 34459425.0);
    const V P = (44.0 * x2 + 12870.0) * x4 + (810810.0 * x2 + 11486475.0);
    const V invN = 1.0 / N;
    const V Pn = P * invN;
    L = Ops::select(pade, x * Pn, L);
    dL = Ops::select(pade, 1.0 - Pn * ((D + N) * invN), dL);
    if (Ops::any(series)) {
        const V Ls = x / 3.0 - x * x2 / 45.0 + 2.0 * x * x2 * x2 / 945.0;
        const V dLs = 1.0 / 3.0 - x2 / 15.0 + 2.0 * x2 * x2 / 189.0;
        L = Ops::select(series, Ls, L);
        dL = Ops::select(series, dLs, dL);
    }
}

// The Langevin function and its derivative, inlined into the Runge-Kutta step.
// Near zero its series; up to 4.8 coth x = D / (x N) from the Pade tanh
// x = x N / D, where D - N = x^2 P (the constant terms cancel), so without the
// cancellation of coth x - 1/x and with a single division:
//   L = coth x - 1/x = x P / N,  L' = 1 - coth^2 x + 1/x^2 = 1 - P (D + N) / N^2;
// up to 25 coth from the exponential form of tanh (argument limited to 20);
// beyond, sign(x) - 1/x. A NaN argument gives 0.
template <typename Ops>
[[gnu::always_inline]] inline void langevin(typename Ops::V x, typename Ops::V& L, typename Ops::V& dL) noexcept {
    using V = typename Ops::V;
    const V ax = Ops::abs(x);
    const auto pade = Ops::le(ax, Ops::splat(4.8));
    const auto series = Ops::lt(ax, Ops::splat(0.002));
    L = Ops::splat(0.0);
    dL = Ops::splat(0.0);
    // Most arguments lie within the Pade range.
    if (Ops::all(pade)) {
        langevinNearZero<Ops>(x, pade, series, L, dL);
        return;
    }
    const auto big = Ops::gt(ax, Ops::splat(25.0));
    const auto exponential = Ops::le(ax, Ops::splat(25.0));
    const auto positive = Ops::gt(x, Ops::splat(0.0));
    if (Ops::any(Ops::either(big, Ops::andNot(exponential, pade)))) {
        const V invX = 1.0 / x;
        const V Lb = Ops::select(positive, Ops::splat(1.0), Ops::splat(-1.0)) - invX;
        const V dLb = invX * invX;
        L = Ops::select(big, Lb, L);
        dL = Ops::select(big, dLb, dL);
        if (Ops::any(Ops::andNot(exponential, pade))) {
            const V t = Ops::accurateExp(-2.0 * Ops::select(Ops::lt(ax, Ops::splat(20.0)), ax, Ops::splat(20.0)));
            const V cothAbs = (1.0 + t) / (1.0 - t);
            const V coth = Ops::select(positive, cothAbs, Ops::neg(cothAbs));
            const V Le = coth - invX;
            const V dLe = 1.0 - coth * coth + invX * invX;
            L = Ops::select(exponential, Le, L);
            dL = Ops::select(exponential, dLe, dL);
        }
    }
    if (Ops::any(pade)) langevinNearZero<Ops>(x, pade, series, L, dL);
}
}  // namespace

template <typename V>
struct JilesAthertonCore::Material {
    V Ms, invMs, invMSmooth, alpha, invA, oneMinusCInvK, msInvAC, invHAir;
};

template <typename Ops>
JilesAthertonCore::Material<typename Ops::V> JilesAthertonCore::loadMaterial(const JilesAthertonCore* const* c) noexcept {
    using J = JilesAthertonCore;
    return {Ops::load(c, &J::Ms_),    Ops::load(c, &J::inv_Ms_),           Ops::load(c, &J::inv_m_smooth_),
            Ops::load(c, &J::alpha_), Ops::load(c, &J::inv_a_),            Ops::load(c, &J::one_minus_c_inv_k_),
            Ops::load(c, &J::ms_inv_a_c_), Ops::load(c, &J::inv_H_air_)};
}

void JilesAthertonCore::evalLangevin(double x, double& L, double& dL) noexcept {
    langevin<circuit::ScalarOps>(x, L, dL);
}

double JilesAthertonCore::susceptibilityPrecompDh(double H, double M, double direction) const noexcept {
    const JilesAthertonCore* self[1] = {this};
    return susceptibility<circuit::ScalarOps>(loadMaterial<circuit::ScalarOps>(self), H, M, direction);
}

template <typename Ops>
[[gnu::always_inline]] inline typename Ops::V JilesAthertonCore::susceptibility(const Material<typename Ops::V>& k,
                                                                               typename Ops::V H, typename Ops::V M,
                                                                               typename Ops::V direction) noexcept {
    using V = typename Ops::V;
    const V x = (H + k.alpha * M) * k.invA;
    V L, dL;
    langevin<Ops>(x, L, dL);
    const V d = k.Ms * L - M;
    const V m = Ops::padeTanhInline(d * k.invMSmooth);
    const V s = 0.5 * (m + 1.0) + direction - 1.0;
    const V chi = s * k.oneMinusCInvK * d + k.msInvAC * dL;
    const V den = 1.0 - k.alpha * chi;
    const V r = chi / den;
    const V clipped = Ops::select(Ops::gt(r, Ops::splat(0.0)), r, Ops::splat(0.0));
    // Near-singular or NaN: no change of magnetisation.
    return Ops::select(Ops::ge(Ops::abs(den), Ops::splat(1e-9)), clipped, Ops::splat(0.0));
}

double JilesAthertonCore::processSample(double Hin) noexcept {
    JilesAthertonCore* self[1] = {this};
    return processLanes<circuit::ScalarOps>(self, Hin);
}

template <typename Ops>
typename Ops::V JilesAthertonCore::processLanes(JilesAthertonCore* const* c, typename Ops::V Hin) noexcept {
    using V = typename Ops::V;
    using J = JilesAthertonCore;
    const V Ms = Ops::load(c, &J::Ms_);
    const V H = Ops::clampOr(Hin, -kFieldLimit, kFieldLimit, Ops::splat(0.0));
    const V Hprev = Ops::load(c, &J::H_prev_);
    V M = Ops::load(c, &J::M_);
    const V dH = H - Hprev;
    const auto step = Ops::gt(Ops::abs(dH), Ops::splat(1e-13));
    if (Ops::any(step)) {
        const Material<V> k = loadMaterial<Ops>(c);
        const V dir = 0.5 * (Ops::padeTanhInline(dH * (1.0 / 6.0)) + 1.0);
        const V half = 0.5 * dH;
        const V Hmid = Hprev + half;
        const V k1 = susceptibility<Ops>(k, Hprev, M, dir);
        const V k2 = susceptibility<Ops>(k, Hmid, M + half * k1, dir);
        const V k3 = susceptibility<Ops>(k, Hmid, M + half * k2, dir);
        const V k4 = susceptibility<Ops>(k, Hprev + dH, M + dH * k3, dir);
        const V next = Ops::clampOr(M + (dH * (1.0 / 6.0)) * ((k1 + k4) + 2.0 * (k2 + k3)), Ops::neg(Ms), Ms, M);
        M = Ops::select(step, next, M);
    }
    const V B = H * Ops::load(c, &J::inv_H_air_) + M * Ops::load(c, &J::inv_Ms_);
    Ops::store(c, &J::M_, M);
    Ops::store(c, &J::H_prev_, H);
    for (int i = 0; i < Ops::kLanes; ++i) {
        c[i]->last_norm_H_ = static_cast<float>(clampOr(Ops::lane(H, i) * (1.0 / 1200.0), -1.2, 1.2, 0.0));
        c[i]->last_norm_B_ = static_cast<float>(clampOr(Ops::lane(B, i), -1.2, 1.2, 0.0));
    }
    return B;
}

template double JilesAthertonCore::processLanes<circuit::ScalarOps>(JilesAthertonCore* const*, double) noexcept;
template circuit::LaneOps::V JilesAthertonCore::processLanes<circuit::LaneOps>(JilesAthertonCore* const*,
                                                                              circuit::LaneOps::V) noexcept;

bool JilesAthertonCore::sanitizeState() noexcept {
    if (allFinite(M_, H_prev_, last_norm_H_, last_norm_B_)) return false;
    reset();
    return true;
}

}  // namespace brunmoor::dsp
