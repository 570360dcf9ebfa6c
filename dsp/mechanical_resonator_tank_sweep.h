/*
 * Updates a band in a single loop and, in the same loop, gathers the sums the next sample's
 * coupling needs. A coupled sweep takes its correction factors cq and ca ready-made, since sums
 * over the band cannot be known before the loop that uses them has run. It returns the carried
 * sums of the state it has just written, and the prime functions compute the same kind of sums
 * from the stored q and p without advancing them. The dispatch functions turn the flags in
 * SweepArgs into template arguments before any loop starts.
 */
#pragma once
// The tank's single-sweep band update, written once over a small vector
// interface O and compiled twice: with SSE2 operations in
// mechanical_resonator_tank_kernels.cpp and with AVX2+FMA operations in
// mechanical_resonator_tank_kernels_avx2.cpp. Everything here has internal
// linkage so that the two instruction sets never meet in one symbol.
//
// O provides: type V, constant W (lanes), load, store, set1, zero, add, sub, mul,
// fmadd(a, b, c) = a b + c, fnmadd(a, b, c) = c - a b, fmsub(a, b, c) = a b - c,
// hsum.

#include "dsp/mechanical_resonator_tank_kernels.h"

namespace brunmoor::dsp::tank_kernels {
namespace {

// One vector accumulator per sum, still split by lane. The members have no initialiser, so
// clearAcc must run before the first addition.
template <class O>
struct SweepAcc {
    typename O::V left, right, energy, linear, s1, s2, b3, b4, tm, ts, tk;
};

template <class O>
void clearAcc(SweepAcc<O>& acc) {
    acc.left = acc.right = acc.energy = acc.linear = O::zero();
    acc.s1 = acc.s2 = acc.b3 = acc.b4 = acc.tm = acc.ts = acc.tk = O::zero();
}

// The arrays of one band, held in locals so that the compiler knows the
// stores into q and p do not move them.
struct BandArrays {
    float* __restrict q;
    float* __restrict p;
    const float* __restrict G;
    const float* __restrict w2;
    const float* __restrict dg;
    const float* __restrict dgs;
    const float* __restrict ss;
    const float* __restrict bs;
    const float* __restrict dk2;
    const float* __restrict dal;
    const float* __restrict k2;
    const float* __restrict al;
    const float* __restrict pl;
    const float* __restrict pr;
};

// Positional initialisation: the order must match the fields of BandArrays. Twelve of them share
// one type, so a swapped pair would still compile.
inline BandArrays bandArrays(const SweepArgs& a) {
    return {a.q,      a.p,      a.invDComplement, a.omega2,    a.driveGain, a.driveGainSide, a.strikeShape,
            a.bowShape, a.invDk2, a.invDalpha,     a.k2,        a.alpha,     a.pickupL,       a.pickupR};
}

// Contribution of the state (q, p) of modes [n, n + W) to the next sample's
// carried sums; G, omega^2, k2 and the drive weights already loaded.
template <class O, bool Side, bool Strike, bool Alpha>
inline void accumulateCarried(const BandArrays& m, int n, typename O::V q, typename O::V p, typename O::V G,
                              typename O::V w2, typename O::V k2, typename O::V dg, typename O::V h,
                              SweepAcc<O>& acc) {
    using V = typename O::V;
    // The midpoint velocity is D (p + h (F - w2 q)) with D = 1 - G. Next sample's F is not known
    // yet, so the part free of F goes into b3 and b4, and the weights of F are summed separately.
    const V kq = O::mul(k2, q);
    const V D = O::sub(O::set1(1.0f), G);
    acc.s1 = O::fmadd(O::mul(D, kq), kq, acc.s1);
    // X without any drive; vb is the velocity that p and the w2 term alone would give.
    const V X = O::fnmadd(h, O::mul(w2, q), p);
    const V vb = O::fnmadd(G, X, X);
    acc.b3 = O::fmadd(vb, kq, acc.b3);
    if constexpr (Alpha) {
        const V al = O::load(m.al + n);
        acc.s2 = O::fmadd(O::mul(D, al), kq, acc.s2);
        acc.b4 = O::fmadd(al, vb, acc.b4);
    }
    // h - h G, which is h D: the velocity gained per unit of force. A drive level times its sum
    // tm, ts or tk then gives that drive's share of the sum of v k2 q, to be added to b3.
    const V hD = O::fnmadd(h, G, h);
    acc.tm = O::fmadd(O::mul(hD, dg), kq, acc.tm);
    if constexpr (Side) acc.ts = O::fmadd(O::mul(hD, O::load(m.dgs + n)), kq, acc.ts);
    if constexpr (Strike) acc.tk = O::fmadd(O::mul(hD, O::load(m.ss + n)), kq, acc.tk);
}

// Needs begin and end on multiples of O::W, as whole vectors are processed. Coupled also governs
// the drift and carried sums, so an uncoupled sweep gathers pickups only.
template <class O, bool Side, bool Strike, bool Bow, bool Coupled, bool Drift, bool Alpha>
void sweepRange(const SweepArgs& a, int begin, int end, SweepAcc<O>& acc) {
    using V = typename O::V;
    const BandArrays m = bandArrays(a);
    const V mid = O::set1(a.mid), side = O::set1(a.side), strike = O::set1(a.strike), bow = O::set1(a.bow);
    const V h = O::set1(a.halfDt), dt = O::set1(a.dt), cq = O::set1(a.cq), ca = O::set1(a.ca);
    for (int n = begin; n < end; n += O::W) {
        const V dg = O::load(m.dg + n);
        V F = O::mul(mid, dg);
        if constexpr (Side) F = O::fmadd(side, O::load(m.dgs + n), F);
        if constexpr (Strike) F = O::fmadd(strike, O::load(m.ss + n), F);
        if constexpr (Bow) F = O::fmadd(bow, O::load(m.bs + n), F);
        const V q = O::load(m.q + n);
        const V p = O::load(m.p + n);
        const V g = O::load(m.G + n);
        const V w2 = O::load(m.w2 + n);
        // Uncoupled midpoint velocity, then the tension correction.
        const V X = O::fmadd(h, O::fnmadd(w2, q, F), p);
        V v = O::fnmadd(g, X, X);
        if constexpr (Coupled) {
            const V D = O::sub(O::set1(1.0f), g);
            // Subtracts cq D k2 q using the old q; the next line does the same for ca D alpha when
            // the band has alpha terms.
            v = O::fnmadd(O::mul(cq, D), O::mul(O::load(m.k2 + n), q), v);
            if constexpr (Alpha) v = O::fnmadd(O::mul(ca, D), O::load(m.al + n), v);
        }
        const V qn = O::fmadd(dt, v, q);
        const V pn = O::sub(O::add(v, v), p);  // 2v - p, rounded once
        O::store(m.q + n, qn);
        O::store(m.p + n, pn);
        acc.left = O::fmadd(O::load(m.pl + n), v, acc.left);
        acc.right = O::fmadd(O::load(m.pr + n), v, acc.right);
        if constexpr (Coupled) {
            const V k2 = O::load(m.k2 + n);
            if constexpr (Drift) {
                acc.energy = O::fmadd(O::mul(k2, qn), qn, acc.energy);
                if constexpr (Alpha) acc.linear = O::fmadd(O::load(m.al + n), qn, acc.linear);
            }
            // Passes the new qn and pn, not q and p, because the sums belong to the following
            // sample.
            accumulateCarried<O, Side, Strike, Alpha>(m, n, qn, pn, g, w2, k2, dg, h, acc);
        }
    }
}

// Sums whose flag was off come out as 0. A result gathered without Side therefore has ts = 0 and
// cannot serve a sample that switches the side drive on.
template <class O>
CarriedSums reduceCarried(const SweepAcc<O>& acc) {
    CarriedSums c;
    c.s1 = O::hsum(acc.s1);
    c.s2 = O::hsum(acc.s2);
    c.b3 = O::hsum(acc.b3);
    c.b4 = O::hsum(acc.b4);
    c.tm = O::hsum(acc.tm);
    c.ts = O::hsum(acc.ts);
    c.tk = O::hsum(acc.tk);
    return c;
}

template <class O, bool Side, bool Strike, bool Coupled, bool Drift, bool Alpha>
SweepSums sweepBand(const SweepArgs& a) {
    SweepAcc<O> acc;
    clearAcc(acc);
    sweepRange<O, Side, Strike, true, Coupled, Drift, Alpha>(a, 0, a.bowCount, acc);
    sweepRange<O, Side, Strike, false, Coupled, Drift, Alpha>(a, a.bowCount, a.count, acc);
    SweepSums s;
    s.left = O::hsum(acc.left);
    s.right = O::hsum(acc.right);
    // Without Drift or Coupled the matching fields of s keep the values SweepSums starts with.
    if constexpr (Drift) {
        s.energy = O::hsum(acc.energy);
        s.linear = O::hsum(acc.linear);
    }
    if constexpr (Coupled) s.next = reduceCarried(acc);
    return s;
}

// Visits modes in the same order as a sweep and stores nothing into the band. No drive level is
// read, only the weights and halfDt.
template <class O, bool Side, bool Strike, bool Alpha>
CarriedSums primeBand(const SweepArgs& a) {
    SweepAcc<O> acc;
    clearAcc(acc);
    const BandArrays m = bandArrays(a);
    const typename O::V h = O::set1(a.halfDt);
    for (int n = 0; n < a.count; n += O::W) {
        accumulateCarried<O, Side, Strike, Alpha>(m, n, O::load(m.q + n), O::load(m.p + n), O::load(m.G + n),
                                                  O::load(m.w2 + n), O::load(m.k2 + n), O::load(m.dg + n), h,
                                                  acc);
    }
    return reduceCarried(acc);
}

template <class O, bool Side, bool Strike>
SweepSums sweepCoupled(const SweepArgs& a) {
    if (a.hasAlpha) {
        return a.drift ? sweepBand<O, Side, Strike, true, true, true>(a)
                       : sweepBand<O, Side, Strike, true, false, true>(a);
    }
    return a.drift ? sweepBand<O, Side, Strike, true, true, false>(a)
                   : sweepBand<O, Side, Strike, true, false, false>(a);
}

// The uncoupled case fixes Drift and Alpha to false, so a.drift and a.hasAlpha are ignored there.
// That leaves five variants for each side and strike pair, twenty per O.
template <class O, bool Side, bool Strike>
SweepSums sweepSelected(const SweepArgs& a) {
    if (a.coupled) return sweepCoupled<O, Side, Strike>(a);
    return sweepBand<O, Side, Strike, false, false, false>(a);
}

template <class O>
SweepSums sweepDispatch(const SweepArgs& a) {
    if (a.sideOn) return a.strikeOn ? sweepSelected<O, true, true>(a) : sweepSelected<O, true, false>(a);
    return a.strikeOn ? sweepSelected<O, false, true>(a) : sweepSelected<O, false, false>(a);
}

template <class O, bool Side, bool Strike>
CarriedSums primeSelected(const SweepArgs& a) {
    return a.hasAlpha ? primeBand<O, Side, Strike, true>(a) : primeBand<O, Side, Strike, false>(a);
}

// Must see the same sideOn, strikeOn and hasAlpha as the sweep that will use the result, or needed
// sums would be missing.
template <class O>
CarriedSums primeDispatch(const SweepArgs& a) {
    if (a.sideOn) return a.strikeOn ? primeSelected<O, true, true>(a) : primeSelected<O, true, false>(a);
    return a.strikeOn ? primeSelected<O, false, true>(a) : primeSelected<O, false, false>(a);
}

}  // namespace
}  // namespace brunmoor::dsp::tank_kernels
