#pragma once
// The tank's single-sweep band update, written once over a small vector
// interface O and compiled twice: with SSE2 operations in
// mechanical_resonator_tank_kernels.cpp and with AVX2+FMA operations in
// mechanical_resonator_tank_kernels_avx2.cpp. Everything here has internal
// linkage so that the two instruction sets never meet in one symbol.
//
// O provides: type V, constants W (lanes) and kHoldLoads (see held), load,
// store, set1, zero, add, sub, mul, fmadd(a, b, c) = a b + c,
// fnmadd(a, b, c) = c - a b, fmsub(a, b, c) = a b - c, hsum, hsum8 (eight
// vectors at once, each sum rounded as hsum rounds it).

#include "dsp/tank/mechanical_resonator_tank_kernels.h"

namespace brunmoor::dsp::tank_kernels {
namespace {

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
// stores into the state do not move them.
struct BandArrays {
    float* __restrict q;
    float* __restrict p;
    float* __restrict vb;
    const float* __restrict G;
    const float* __restrict w2;
    const float* __restrict dg;
    const float* __restrict hDdg;
    const float* __restrict dgs;
    const float* __restrict ss;
    const float* __restrict hDdgs;
    const float* __restrict hDss;
    const float* __restrict bs;
    const float* __restrict dk2;
    const float* __restrict dal;
    const float* __restrict k2;
    const float* __restrict al;
    const float* __restrict pl;
    const float* __restrict pr;
};

inline BandArrays bandArrays(const SweepArgs& a) {
    return {a.q,           a.p,           a.vNext,         a.invDComplement, a.omega2, a.driveGain,
            a.hDdriveGain, a.driveGainSide, a.strikeShape, a.hDdriveGainSide, a.hDstrikeShape,
            a.bowShape,    a.invDk2,      a.invDalpha,     a.k2,             a.alpha,  a.pickupL,
            a.pickupR};
}

// A loaded value the compiler must keep in its register: without this it
// folds the load into every instruction that uses the value, and a table read
// twice in one step costs two loads where the sweep is bound by loads. Only
// where the registers suffice (O::kHoldLoads); with sixteen registers, holding
// the tables pushes the step's constants onto the stack instead.
template <class O>
[[gnu::always_inline]] inline typename O::V held(typename O::V v) {
    if constexpr (O::kHoldLoads) asm("" : "+v"(v));
    return v;
}

// The tables a mode's carried sums read: loaded once per step and held where
// O::kHoldLoads, else read where used (the compiler folds the loads into the
// arithmetic).
template <class O, bool Alpha, bool Hold = O::kHoldLoads>
struct CarriedTables {
    using V = typename O::V;
    V k2v, dk2v, hDdgv, dalv, alv;
    CarriedTables(const BandArrays& m, int n)
        : k2v(held<O>(O::load(m.k2 + n))),
          dk2v(held<O>(O::load(m.dk2 + n))),
          hDdgv(held<O>(O::load(m.hDdg + n))),
          dalv(Alpha ? held<O>(O::load(m.dal + n)) : O::zero()),
          alv(Alpha ? held<O>(O::load(m.al + n)) : O::zero()) {}
    V k2() const { return k2v; }
    V dk2() const { return dk2v; }
    V hDdg() const { return hDdgv; }
    V dal() const { return dalv; }
    V al() const { return alv; }
};

template <class O, bool Alpha>
struct CarriedTables<O, Alpha, false> {
    using V = typename O::V;
    const BandArrays& m;
    int n;
    CarriedTables(const BandArrays& arrays, int mode) : m(arrays), n(mode) {}
    V k2() const { return O::load(m.k2 + n); }
    V dk2() const { return O::load(m.dk2 + n); }
    V hDdg() const { return O::load(m.hDdg + n); }
    V dal() const { return O::load(m.dal + n); }
    V al() const { return O::load(m.al + n); }
};

// Contribution of the state (q, p) of modes [n, n + W) to the next sample's
// carried sums, and the unforced midpoint velocity vb stored for it; G,
// omega^2 and the tables already loaded.
template <class O, bool Side, bool Strike, bool Alpha>
inline void accumulateCarried(const BandArrays& m, int n, const CarriedTables<O, Alpha>& t, typename O::V q,
                              typename O::V p, typename O::V G, typename O::V w2, typename O::V h,
                              SweepAcc<O>& acc) {
    using V = typename O::V;
    const V kq = O::mul(t.k2(), q);
    acc.s1 = O::fmadd(O::mul(t.dk2(), kq), q, acc.s1);
    const V X = O::fnmadd(h, O::mul(w2, q), p);
    const V vb = O::fnmadd(G, X, X);
    O::store(m.vb + n, vb);
    acc.b3 = O::fmadd(vb, kq, acc.b3);
    if constexpr (Alpha) {
        acc.s2 = O::fmadd(t.dal(), kq, acc.s2);
        acc.b4 = O::fmadd(t.al(), vb, acc.b4);
    }
    acc.tm = O::fmadd(t.hDdg(), kq, acc.tm);
    if constexpr (Side) acc.ts = O::fmadd(O::load(m.hDdgs + n), kq, acc.ts);
    if constexpr (Strike) acc.tk = O::fmadd(O::load(m.hDss + n), kq, acc.tk);
}

// Tension off: the modes are independent; v = D (p + (dt/2)(F - omega^2 q)).
template <class O, bool Side, bool Strike, bool Bow>
void sweepRangeUncoupled(const SweepArgs& a, int begin, int end, SweepAcc<O>& acc) {
    using V = typename O::V;
    const BandArrays m = bandArrays(a);
    const V mid = O::set1(a.mid), side = O::set1(a.side), strike = O::set1(a.strike), bow = O::set1(a.bow);
    const V h = O::set1(a.halfDt), dt = O::set1(a.dt);
    for (int n = begin; n < end; n += O::W) {
        V F = O::mul(mid, O::load(m.dg + n));
        if constexpr (Side) F = O::fmadd(side, O::load(m.dgs + n), F);
        if constexpr (Strike) F = O::fmadd(strike, O::load(m.ss + n), F);
        if constexpr (Bow) F = O::fmadd(bow, O::load(m.bs + n), F);
        const V q = O::load(m.q + n);
        const V p = O::load(m.p + n);
        const V g = O::load(m.G + n);
        const V X = O::fmadd(h, O::fnmadd(O::load(m.w2 + n), q, F), p);
        const V v = O::fnmadd(g, X, X);
        O::store(m.q + n, O::fmadd(dt, v, q));
        O::store(m.p + n, O::sub(O::add(v, v), p));  // 2v - p, rounded once
        acc.left = O::fmadd(O::load(m.pl + n), v, acc.left);
        acc.right = O::fmadd(O::load(m.pr + n), v, acc.right);
    }
}

// Tension on: start from the carried vb, add the forces and the tension
// correction, advance, and form the next sample's vb and sums.
template <class O, bool Side, bool Strike, bool Bow, bool Drift, bool Alpha>
void sweepRangeCoupled(const SweepArgs& a, int begin, int end, SweepAcc<O>& acc) {
    using V = typename O::V;
    const BandArrays m = bandArrays(a);
    const V mid = O::set1(a.mid), side = O::set1(a.side), strike = O::set1(a.strike), bow = O::set1(a.bow);
    const V h = O::set1(a.halfDt), dt = O::set1(a.dt), cq = O::set1(a.cq), ca = O::set1(a.ca);
    for (int n = begin; n < end; n += O::W) {
        // With O::kHoldLoads every table is read once per step, before the stores.
        const V q = held<O>(O::load(m.q + n));
        const V p = O::load(m.p + n);
        const V g = held<O>(O::load(m.G + n));
        const CarriedTables<O, Alpha> t(m, n);
        V v = O::fmadd(mid, t.hDdg(), O::load(m.vb + n));
        // hD times the side and strike weights come from tables formed by
        // halfStepScaled with these operations.
        if constexpr (Side) v = O::fmadd(side, O::load(m.hDdgs + n), v);
        if constexpr (Strike) v = O::fmadd(strike, O::load(m.hDss + n), v);
        if constexpr (Bow) v = O::fmadd(bow, O::mul(O::fnmadd(h, g, h), O::load(m.bs + n)), v);
        v = O::fnmadd(O::mul(cq, t.dk2()), q, v);
        if constexpr (Alpha) v = O::fnmadd(ca, t.dal(), v);
        const V qn = O::fmadd(dt, v, q);
        const V pn = O::sub(O::add(v, v), p);  // 2v - p, rounded once
        O::store(m.q + n, qn);
        O::store(m.p + n, pn);
        acc.left = O::fmadd(O::load(m.pl + n), v, acc.left);
        acc.right = O::fmadd(O::load(m.pr + n), v, acc.right);
        if constexpr (Drift) {
            acc.energy = O::fmadd(O::mul(t.k2(), qn), qn, acc.energy);
            if constexpr (Alpha) acc.linear = O::fmadd(t.al(), qn, acc.linear);
        }
        accumulateCarried<O, Side, Strike, Alpha>(m, n, t, qn, pn, g, O::load(m.w2 + n), h, acc);
    }
}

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
    if constexpr (Coupled) {
        sweepRangeCoupled<O, Side, Strike, true, Drift, Alpha>(a, 0, a.bowCount, acc);
        sweepRangeCoupled<O, Side, Strike, false, Drift, Alpha>(a, a.bowCount, a.count, acc);
    } else {
        sweepRangeUncoupled<O, Side, Strike, true>(a, 0, a.bowCount, acc);
        sweepRangeUncoupled<O, Side, Strike, false>(a, a.bowCount, a.count, acc);
    }
    SweepSums s;
    if constexpr (Coupled) {
        // Eight of the sums reduced together; each equals its own hsum.
        const typename O::V parts[8] = {acc.left, acc.right, acc.s1, acc.s2, acc.b3, acc.b4, acc.tm, acc.ts};
        float r[8];
        O::hsum8(parts, r);
        s.left = r[0];
        s.right = r[1];
        s.next.s1 = r[2];
        s.next.s2 = r[3];
        s.next.b3 = r[4];
        s.next.b4 = r[5];
        s.next.tm = r[6];
        s.next.ts = r[7];
        s.next.tk = O::hsum(acc.tk);
    } else {
        s.left = O::hsum(acc.left);
        s.right = O::hsum(acc.right);
    }
    if constexpr (Drift) {
        s.energy = O::hsum(acc.energy);
        s.linear = O::hsum(acc.linear);
    }
    return s;
}

template <class O, bool Side, bool Strike, bool Alpha>
CarriedSums primeBand(const SweepArgs& a) {
    SweepAcc<O> acc;
    clearAcc(acc);
    const BandArrays m = bandArrays(a);
    const typename O::V h = O::set1(a.halfDt);
    for (int n = 0; n < a.count; n += O::W) {
        accumulateCarried<O, Side, Strike, Alpha>(m, n, CarriedTables<O, Alpha>(m, n), O::load(m.q + n),
                                                  O::load(m.p + n), O::load(m.G + n), O::load(m.w2 + n), h, acc);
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

template <class O>
void sweepBands(const SweepArgs (&bands)[kSweepBands], bool descending, SweepSums (&out)[kSweepBands]) {
    for (int i = 0; i < kSweepBands; ++i) {
        const int c = descending ? kSweepBands - 1 - i : i;
        out[c] = sweepDispatch<O>(bands[c]);
    }
}

template <class O, bool Side, bool Strike>
CarriedSums primeSelected(const SweepArgs& a) {
    return a.hasAlpha ? primeBand<O, Side, Strike, true>(a) : primeBand<O, Side, Strike, false>(a);
}

template <class O>
CarriedSums primeDispatch(const SweepArgs& a) {
    if (a.sideOn) return a.strikeOn ? primeSelected<O, true, true>(a) : primeSelected<O, true, false>(a);
    return a.strikeOn ? primeSelected<O, false, true>(a) : primeSelected<O, false, false>(a);
}

// out = hD w with hD = h - h G, rounded as the sweep would round it in
// place: the sweep reads the side and strike weights in this form.
template <class O>
void halfStepScaled(const float* G, const float* w, float halfDt, int count, float* out) {
    const typename O::V h = O::set1(halfDt);
    for (int n = 0; n < count; n += O::W)
        O::store(out + n, O::mul(O::fnmadd(h, O::load(G + n), h), O::load(w + n)));
}

}  // namespace
}  // namespace brunmoor::dsp::tank_kernels
