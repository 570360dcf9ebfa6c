#pragma once
// The solver of JilesAthertonCore, written once over a number policy
// (circuit_number.h): jiles_atherton_core.cpp instantiates it for the baseline
// policies, jiles_atherton_core_avx2.cpp for the fused multiply-add ones.

#include "dsp/circuits/jiles_atherton_core.h"
#include "dsp/circuits/circuit_lanes.h"
#include "dsp/circuits/circuit_number.h"
#include "dsp/circuits/circuit_numerics.h"
#include "dsp/dsp_math.h"

#include <cmath>

namespace brunmoor::dsp {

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
    V invMSmooth, alpha, invA, alphaInvA, msInvMSmooth, irreversibleScale, msInvAC;
};

template <typename Ops>
JilesAthertonCore::Material<typename Ops::V> JilesAthertonCore::loadMaterial(const JilesAthertonCore* const* c) noexcept {
    using J = JilesAthertonCore;
    return {Ops::load(c, &J::inv_m_smooth_),   Ops::load(c, &J::alpha_),
            Ops::load(c, &J::inv_a_),          Ops::load(c, &J::alpha_inv_a_),
            Ops::load(c, &J::ms_inv_m_smooth_), Ops::load(c, &J::irreversible_scale_),
            Ops::load(c, &J::ms_inv_a_c_)};
}

// The Langevin function as fractions over one denominator b:
// L = a / (scale b) and L' = c / b^2, by the same ranges as langevin() above.
// The numerator comes out multiplied by `scale` (its one use wants it so, and
// scaling x before it meets P keeps the product off the dependency chain).
template <typename V>
struct LangevinFraction {
    V a, b, c;
};

template <typename Ops>
[[gnu::always_inline]] inline LangevinFraction<typename Ops::V> langevinFraction(typename Ops::V x,
                                                                                 typename Ops::V scale) noexcept {
    using V = typename Ops::V;
    const V ax = Ops::abs(x);
    const auto pade = Ops::le(ax, Ops::splat(4.8));
    // Up to 4.8 the Pade form: L = x P / N, L' = (N^2 - P (D + N)) / N^2.
    const V x2 = x * x;
    const V x4 = x2 * x2;
    const V N = ((x2 + 990.0) * x2 + 135135.0) * x4 + (4729725.0 * x2 + 34459425.0);
    const V D = ((45.0 * x2 + 13860.0) * x2 + 945945.0) * x4 + (16216200.0 * x2 + 34459425.0);
    const V P = (44.0 * x2 + 12870.0) * x4 + (810810.0 * x2 + 11486475.0);
    LangevinFraction<V> f{(scale * x) * P, N, N * N - P * (D + N)};
    if (Ops::all(pade)) return f;
    // Up to 25, coth x = (1 + t) / (1 - t) with t = e^-2|x| (argument limited
    // to 20): L = (x (1 + t) - (1 - t)) / (x (1 - t)) for x > 0 (mirrored
    // below 0), L' = ((1 - t)^2 - 4 x^2 t) / (x (1 - t))^2. Beyond 25,
    // L = (|x| - 1) / x, L' = 1 / x^2. A NaN argument gives L = L' = 0.
    const auto big = Ops::gt(ax, Ops::splat(25.0));
    const V t = Ops::accurateExp(-2.0 * Ops::select(Ops::lt(ax, Ops::splat(20.0)), ax, Ops::splat(20.0)));
    const V oneMinusT = 1.0 - t;
    const V aExp = ax * (1.0 + t) - oneMinusT;
    const V bExp = ax * oneMinusT;
    const V cExp = oneMinusT * oneMinusT - 4.0 * x2 * t;
    const auto negative = Ops::lt(x, Ops::splat(0.0));
    const V aOuter = Ops::select(big, ax - 1.0, aExp);
    const V bOuter = Ops::select(big, ax, bExp);
    const V cOuter = Ops::select(big, Ops::splat(1.0), cExp);
    const auto nan = Ops::isNan(x);
    f.a = Ops::select(pade, f.a, Ops::select(nan, Ops::splat(0.0), scale * aOuter));
    f.b = Ops::select(pade, f.b, Ops::select(nan, Ops::splat(1.0), Ops::select(negative, Ops::neg(bOuter), bOuter)));
    f.c = Ops::select(pade, f.c, Ops::select(nan, Ops::splat(0.0), cOuter));
    return f;
}

// dM/dH with one division where the smoothing tanh's argument lies within its
// Pade range (and two beyond it), at the Langevin argument x = (H + alpha M) / a
// and s = M / (0.02 Ms), the magnetisation in the smoothing tanh's units (the
// caller forms both, so that each Runge-Kutta stage reaches them from the
// previous stage's slope in one multiply-add). With L = a / (50 b) (the
// fraction's numerator scaled by Ms / (0.02 Ms)), L' = c / b^2 and
// d = Ms L - M = 0.02 Ms yn / b, yn = a - s b, the tanh of y = yn / b is m = mn / md:
// from the [9/8] Pade form multiplied through by b^8 up to |y| = 4.8, from the
// exponential form beyond. Then
//   chi = (m / 2 + direction - 1/2) (1 - c) / k d + Ms c / a L' = cn / (md b^2),
//   dM/dH = chi / (1 - alpha chi) = cn / (md b^2 - alpha cn).
// The polynomials in u = yn^2 are split in halves (Estrin), which shortens the
// chain from one stage to the next.
template <typename Ops>
[[gnu::always_inline]] inline typename Ops::V JilesAthertonCore::susceptibility(const Material<typename Ops::V>& k,
                                                                               typename Ops::V x, typename Ops::V s,
                                                                               typename Ops::V direction) noexcept {
    using V = typename Ops::V;
    const LangevinFraction<V> lf = langevinFraction<Ops>(x, k.msInvMSmooth);
    const V yn = lf.a - s * lf.b;
    const V w = lf.b * lf.b;
    const V u = yn * yn;
    const V w2 = w * w;
    const V w3 = w2 * w, w4 = w2 * w2;
    const V u2 = u * u;
    const V pn = ((u + 990.0 * w) * u + 135135.0 * w2) * u2 + (4729725.0 * w3 * u + 34459425.0 * w4);
    const V pd = ((45.0 * u + 13860.0 * w) * u + 945945.0 * w2) * u2 + (16216200.0 * w3 * u + 34459425.0 * w4);
    const V dm = direction - 0.5;
    V mn = yn * pn;
    V md = lf.b * pd;
    // g = mn / 2 + (direction - 1/2) md, its factors taken into the polynomials.
    V g = (0.5 * yn) * pn + (dm * lf.b) * pd;
    const auto outer = Ops::gt(Ops::abs(yn), 4.8 * Ops::abs(lf.b));
    if (Ops::any(outer)) {
        const V ay = Ops::abs(yn / lf.b);
        const V t = Ops::accurateExp(-2.0 * Ops::select(Ops::lt(ay, Ops::splat(19.5)), ay, Ops::splat(19.5)));
        const V th = Ops::select(Ops::ge(ay, Ops::splat(19.5)), Ops::splat(1.0), 1.0 - t);
        const V thd = Ops::select(Ops::ge(ay, Ops::splat(19.5)), Ops::splat(1.0), 1.0 + t);
        // The sign of y is the sign of yn / b.
        const auto yNegative = Ops::lt(yn * lf.b, Ops::splat(0.0));
        mn = Ops::select(outer, Ops::select(yNegative, Ops::neg(th), th), mn);
        md = Ops::select(outer, thd, md);
        g = Ops::select(outer, 0.5 * mn + dm * md, g);
    }
    // cn = g S + R and den = md b^2 - alpha cn, both formed from g in one
    // multiply-add.
    const V S = k.irreversibleScale * yn * lf.b;
    const V R = (k.msInvAC * lf.c) * md;
    const V Q = md * w;
    const V cn = g * S + R;
    const V den = (Q - k.alpha * R) - (k.alpha * S) * g;
    const V r = cn / den;
    const V clipped = Ops::select(Ops::gt(r, Ops::splat(0.0)), r, Ops::splat(0.0));
    // Near-singular or NaN: no change of magnetisation.
    return Ops::select(Ops::ge(Ops::abs(den), 1e-9 * Ops::abs(Q)), clipped, Ops::splat(0.0));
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
        // Kutta's third-order step: one evaluation fewer than the classical
        // fourth order, its error far below anything the output can show.
        // Stage i evaluates at H_i and M + h_i g_i (g_i from the slopes
        // before it); its Langevin argument and scaled magnetisation are each
        // the part known before the step plus h_i g_i times a constant.
        const V half = 0.5 * dH;
        const V xM = k.alphaInvA * M;
        const V sM = k.invMSmooth * M;
        const V x2 = (Hprev + half) * k.invA + xM;
        const V x3 = (Hprev + dH) * k.invA + xM;
        const V k1 = susceptibility<Ops>(k, Hprev * k.invA + xM, sM, dir);
        const V k2 = susceptibility<Ops>(k, x2 + (k.alphaInvA * half) * k1, sM + (k.invMSmooth * half) * k1, dir);
        const V g3 = 2.0 * k2 - k1;
        const V k3 = susceptibility<Ops>(k, x3 + (k.alphaInvA * dH) * g3, sM + (k.invMSmooth * dH) * g3, dir);
        const V next = Ops::clampOr(M + (dH * (1.0 / 6.0)) * ((k1 + k3) + 4.0 * k2), Ops::neg(Ms), Ms, M);
        M = Ops::select(step, next, M);
    }
    const V B = H * Ops::load(c, &J::inv_H_air_) + M * Ops::load(c, &J::inv_Ms_);
    Ops::store(c, &J::M_, M);
    Ops::store(c, &J::H_prev_, H);
    // The B-H point is normalised only when it is read.
    Ops::store(c, &J::B_, B);
    return B;
}

}  // namespace brunmoor::dsp
