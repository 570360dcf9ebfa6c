/*
 * Advances one band of modes by one sample in two passes, each in a scalar and an SSE2 form, and
 * reports the widest path the CPU can run. Pass 1 reads q and p and writes the uncoupled midpoint
 * velocity to vStar, returning four sums on request. Pass 2 reads vStar, subtracts the u and w
 * terms, overwrites q and p and returns the pickup sums. Pass 1 must therefore finish the band
 * before pass 2 starts, with q and p unchanged in between. The SSE2 entry points turn run-time
 * flags into template arguments, so the mode loops test no flags.
 */
#include "dsp/mechanical_resonator_tank_kernels.h"

#include <emmintrin.h>

namespace brunmoor::dsp {

// Both flags are required because CPUs report FMA separately from AVX2. The init call fills the
// data that __builtin_cpu_supports reads, which matters if this runs before static constructors
// have.
bool tankCpuHasAvx2Fma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Never returns Scalar, since SSE2 is part of baseline x86-64 and needs no test.
TankSimdPath tankBestSimdPath() {
    return tankCpuHasAvx2Fma() ? TankSimdPath::Avx2 : TankSimdPath::Sse2;
}

namespace tank_kernels {

// ---------------------------------------------------------------- scalar

Pass1Sums pass1Scalar(const Pass1Args& a) {
    // Stays all zero when a.sums is false.
    Pass1Sums s;
    for (int n = 0; n < a.count; ++n) {
        float F = a.mid * a.driveGain[n];
        if (a.sideOn) F += a.side * a.driveGainSide[n];
        if (a.strikeOn) F += a.strike * a.strikeShape[n];
        if (n < a.bowCount) F += a.bow * a.bowShape[n];
        const float q = a.q[n];
        const float kq = a.k2[n] * q;
        // Example with a = b = 0: F = 3, omega2 = 2 and q = 0.5 give force 2; with p = 1 and
        // halfDt = 0.5, X is 2.
        const float force = F - a.omega2[n] * q - a.a * kq - a.b * a.alpha[n];
        const float X = a.p[n] + a.halfDt * force;
        // Equals X times (1 - G) for G = invDComplement. Subtracting G X keeps the digits of a
        // small G, which a stored factor close to 1 would round away. With X = 2 and G = 0.25 the
        // result is 1.5.
        const float vs = X - a.invDComplement[n] * X;
        a.vStar[n] = vs;
        if (a.sums) {
            s.s1 += a.invDk2[n] * kq * q;
            s.s2 += a.invDalpha[n] * kq;
            s.s3 += vs * kq;
            s.s4 += a.alpha[n] * vs;
        }
    }
    return s;
}

Pass2Sums pass2Scalar(const Pass2Args& a) {
    Pass2Sums s;
    for (int n = 0; n < a.count; ++n) {
        const float q = a.q[n];
        float v = a.vStar[n];
        // Needs the old displacement, the same q that pass 1 used, so it must come before the
        // store to a.q.
        if (a.coupled) v -= a.u * a.invDk2[n] * q + a.w * a.invDalpha[n];
        const float qn = q + a.dt * v;
        a.q[n] = qn;
        // v is the mean of the old and new p, hence 2v minus the old value. With v = 1.5, p = 1, q
        // = 0.5 and dt = 1, the new q is 2 and the new p is 2.
        a.p[n] = 2.0f * v - a.p[n];
        s.left += a.pickupL[n] * v;
        s.right += a.pickupR[n] * v;
        // These sums use the new displacement, while the pickups above use the midpoint velocity.
        if (a.drift) {
            s.energy += a.k2[n] * qn * qn;
            s.linear += a.alpha[n] * qn;
        }
    }
    return s;
}

// ---------------------------------------------------------------- SSE2

namespace {

// Folds the upper pair onto the lower, then adds lane 1 to lane 0: (1, 2, 3, 4) becomes 4 and 6,
// then 10.
inline float hsum(__m128 v) {
    __m128 t = _mm_add_ps(v, _mm_movehl_ps(v, v));
    t = _mm_add_ss(t, _mm_shuffle_ps(t, t, 0x55));
    return _mm_cvtss_f32(t);
}

// Handles modes [begin, end) four at a time with no scalar remainder, so the range length must be
// a multiple of 4 and every array it loads or stores must be 16-byte aligned. A weight array whose
// flag is off is never loaded. acc is added to, not cleared, so that consecutive ranges can share
// it.
template <bool Side, bool Strike, bool Bow, bool Sums>
void pass1Range(const Pass1Args& a, int begin, int end, __m128 acc[4]) {
    // Pointers held in locals: the vector stores may alias the argument block.
    const float* __restrict Q = a.q;
    const float* __restrict Pv = a.p;
    const float* __restrict G = a.invDComplement;
    const float* __restrict Dk2 = a.invDk2;
    const float* __restrict Dal = a.invDalpha;
    const float* __restrict W2 = a.omega2;
    const float* __restrict K2 = a.k2;
    const float* __restrict AL = a.alpha;
    const float* __restrict DG = a.driveGain;
    const float* __restrict DGS = a.driveGainSide;
    const float* __restrict SS = a.strikeShape;
    const float* __restrict BS = a.bowShape;
    float* __restrict VS = a.vStar;
    const __m128 mid = _mm_set1_ps(a.mid), side = _mm_set1_ps(a.side);
    const __m128 strike = _mm_set1_ps(a.strike), bow = _mm_set1_ps(a.bow);
    const __m128 h = _mm_set1_ps(a.halfDt), ca = _mm_set1_ps(a.a), cb = _mm_set1_ps(a.b);
    for (int n = begin; n < end; n += 4) {
        __m128 F = _mm_mul_ps(mid, _mm_load_ps(DG + n));
        if constexpr (Side) F = _mm_add_ps(F, _mm_mul_ps(side, _mm_load_ps(DGS + n)));
        if constexpr (Strike) F = _mm_add_ps(F, _mm_mul_ps(strike, _mm_load_ps(SS + n)));
        if constexpr (Bow) F = _mm_add_ps(F, _mm_mul_ps(bow, _mm_load_ps(BS + n)));
        const __m128 q = _mm_load_ps(Q + n);
        const __m128 alpha = _mm_load_ps(AL + n);
        const __m128 kq = _mm_mul_ps(_mm_load_ps(K2 + n), q);
        __m128 force = _mm_sub_ps(F, _mm_mul_ps(_mm_load_ps(W2 + n), q));
        force = _mm_sub_ps(force, _mm_mul_ps(ca, kq));
        force = _mm_sub_ps(force, _mm_mul_ps(cb, alpha));
        const __m128 X = _mm_add_ps(_mm_load_ps(Pv + n), _mm_mul_ps(h, force));
        const __m128 vs = _mm_sub_ps(X, _mm_mul_ps(_mm_load_ps(G + n), X));
        _mm_store_ps(VS + n, vs);
        if constexpr (Sums) {
            acc[0] = _mm_add_ps(acc[0], _mm_mul_ps(_mm_mul_ps(_mm_load_ps(Dk2 + n), kq), q));
            acc[1] = _mm_add_ps(acc[1], _mm_mul_ps(_mm_load_ps(Dal + n), kq));
            acc[2] = _mm_add_ps(acc[2], _mm_mul_ps(vs, kq));
            acc[3] = _mm_add_ps(acc[3], _mm_mul_ps(alpha, vs));
        }
    }
}

template <bool Side, bool Strike, bool Sums>
Pass1Sums pass1Sse2T(const Pass1Args& a) {
    __m128 acc[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    // Splitting at bowCount replaces a per-mode test: 48 means twelve steps with the bow term,
    // then the rest without. A bowCount of 0 makes the first loop empty.
    pass1Range<Side, Strike, true, Sums>(a, 0, a.bowCount, acc);
    pass1Range<Side, Strike, false, Sums>(a, a.bowCount, a.count, acc);
    Pass1Sums s;
    if constexpr (Sums) {
        s.s1 = hsum(acc[0]);
        s.s2 = hsum(acc[1]);
        s.s3 = hsum(acc[2]);
        s.s4 = hsum(acc[3]);
    }
    return s;
}

// With Coupled false, u and w have no effect; with Drift false, energy and linear stay 0.
template <bool Coupled, bool Drift>
Pass2Sums pass2Sse2T(const Pass2Args& a) {
    float* __restrict Q = a.q;
    float* __restrict Pv = a.p;
    const float* __restrict VS = a.vStar;
    const float* __restrict Dk2 = a.invDk2;
    const float* __restrict Dal = a.invDalpha;
    const float* __restrict K2 = a.k2;
    const float* __restrict AL = a.alpha;
    const float* __restrict PL = a.pickupL;
    const float* __restrict PR = a.pickupR;
    const int count = a.count;
    const __m128 dt = _mm_set1_ps(a.dt), u = _mm_set1_ps(a.u), w = _mm_set1_ps(a.w), two = _mm_set1_ps(2.0f);
    __m128 L = _mm_setzero_ps(), R = _mm_setzero_ps(), E = _mm_setzero_ps(), A = _mm_setzero_ps();
    for (int n = 0; n < count; n += 4) {
        const __m128 q = _mm_load_ps(Q + n);
        __m128 v = _mm_load_ps(VS + n);
        if constexpr (Coupled) {
            const __m128 corr = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(u, _mm_load_ps(Dk2 + n)), q),
                                           _mm_mul_ps(w, _mm_load_ps(Dal + n)));
            v = _mm_sub_ps(v, corr);
        }
        const __m128 qn = _mm_add_ps(q, _mm_mul_ps(dt, v));
        _mm_store_ps(Q + n, qn);
        // The old p is loaded inside this expression, before the store replaces it.
        _mm_store_ps(Pv + n, _mm_sub_ps(_mm_mul_ps(two, v), _mm_load_ps(Pv + n)));
        L = _mm_add_ps(L, _mm_mul_ps(_mm_load_ps(PL + n), v));
        R = _mm_add_ps(R, _mm_mul_ps(_mm_load_ps(PR + n), v));
        if constexpr (Drift) {
            E = _mm_add_ps(E, _mm_mul_ps(_mm_mul_ps(_mm_load_ps(K2 + n), qn), qn));
            A = _mm_add_ps(A, _mm_mul_ps(_mm_load_ps(AL + n), qn));
        }
    }
    Pass2Sums s;
    s.left = hsum(L);
    s.right = hsum(R);
    if constexpr (Drift) {
        s.energy = hsum(E);
        s.linear = hsum(A);
    }
    return s;
}

}  // namespace

Pass1Sums pass1Sse2(const Pass1Args& a) {
    // One bit per flag: side and sums without strike give 4 | 1 = 5. The case order must match
    // this packing; default covers 7, the only value left.
    const int sel = (a.sideOn ? 4 : 0) | (a.strikeOn ? 2 : 0) | (a.sums ? 1 : 0);
    switch (sel) {
        case 0: return pass1Sse2T<false, false, false>(a);
        case 1: return pass1Sse2T<false, false, true>(a);
        case 2: return pass1Sse2T<false, true, false>(a);
        case 3: return pass1Sse2T<false, true, true>(a);
        case 4: return pass1Sse2T<true, false, false>(a);
        case 5: return pass1Sse2T<true, false, true>(a);
        case 6: return pass1Sse2T<true, true, false>(a);
        default: return pass1Sse2T<true, true, true>(a);
    }
}

Pass2Sums pass2Sse2(const Pass2Args& a) {
    if (a.coupled) return a.drift ? pass2Sse2T<true, true>(a) : pass2Sse2T<true, false>(a);
    return a.drift ? pass2Sse2T<false, true>(a) : pass2Sse2T<false, false>(a);
}

}  // namespace tank_kernels
}  // namespace brunmoor::dsp
