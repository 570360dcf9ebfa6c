// AVX2+FMA forms of the tank's two per-sample passes; only called when
// tankCpuHasAvx2Fma() holds.
#include "dsp/mechanical_resonator_tank_kernels.h"

#include <immintrin.h>

namespace brunmoor::dsp::tank_kernels {

namespace {

// Adds the upper 128-bit half to the lower, then folds pairs and single lanes: 1 to 8 becomes (6,
// 8, 10, 12), then (16, 20), then 36.
inline float hsum(__m256 v) {
    __m128 t = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    t = _mm_add_ps(t, _mm_movehl_ps(t, t));
    t = _mm_add_ss(t, _mm_shuffle_ps(t, t, 0x55));
    return _mm_cvtss_f32(t);
}

// Steps eight modes at a time with aligned loads, so begin must be a multiple of 8, the range
// length too, and the arrays 32-byte aligned. There is no tail loop: a range of 12 would touch 16
// modes. acc carries over from one call to the next.
template <bool Side, bool Strike, bool Bow, bool Sums>
void pass1Range(const Pass1Args& a, int begin, int end, __m256 acc[4]) {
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
    const __m256 mid = _mm256_set1_ps(a.mid), side = _mm256_set1_ps(a.side);
    const __m256 strike = _mm256_set1_ps(a.strike), bow = _mm256_set1_ps(a.bow);
    const __m256 h = _mm256_set1_ps(a.halfDt), ca = _mm256_set1_ps(a.a), cb = _mm256_set1_ps(a.b);
    for (int n = begin; n < end; n += 8) {
        __m256 F = _mm256_mul_ps(mid, _mm256_load_ps(DG + n));
        // Each fused step rounds once, where a separate multiply and add round twice, so results
        // can differ from the SSE2 form in the last bits.
        if constexpr (Side) F = _mm256_fmadd_ps(side, _mm256_load_ps(DGS + n), F);
        if constexpr (Strike) F = _mm256_fmadd_ps(strike, _mm256_load_ps(SS + n), F);
        if constexpr (Bow) F = _mm256_fmadd_ps(bow, _mm256_load_ps(BS + n), F);
        const __m256 q = _mm256_load_ps(Q + n);
        const __m256 alpha = _mm256_load_ps(AL + n);
        const __m256 kq = _mm256_mul_ps(_mm256_load_ps(K2 + n), q);
        // fnmadd(a, b, c) is c - a b, so these three lines subtract the omega2, a and b terms from
        // F in turn.
        __m256 force = _mm256_fnmadd_ps(_mm256_load_ps(W2 + n), q, F);
        force = _mm256_fnmadd_ps(ca, kq, force);
        force = _mm256_fnmadd_ps(cb, alpha, force);
        const __m256 X = _mm256_fmadd_ps(h, force, _mm256_load_ps(Pv + n));
        // X appears both as factor and as minuend, which gives X - G X in a single rounding.
        const __m256 vs = _mm256_fnmadd_ps(_mm256_load_ps(G + n), X, X);
        _mm256_store_ps(VS + n, vs);
        if constexpr (Sums) {
            // Dk2 already contains one factor k2 and kq the other, so multiplying by plain q
            // completes the term; using kq again would count k2 three times.
            acc[0] = _mm256_fmadd_ps(_mm256_mul_ps(_mm256_load_ps(Dk2 + n), kq), q, acc[0]);
            acc[1] = _mm256_fmadd_ps(_mm256_load_ps(Dal + n), kq, acc[1]);
            acc[2] = _mm256_fmadd_ps(vs, kq, acc[2]);
            acc[3] = _mm256_fmadd_ps(alpha, vs, acc[3]);
        }
    }
}

template <bool Side, bool Strike, bool Sums>
Pass1Sums pass1T(const Pass1Args& a) {
    __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    // Both ranges add into the same acc, so the sums cover the whole band and are reduced across
    // lanes just once, after the second range. bowCount must be a multiple of 8, or the second
    // range would start at an unaligned address.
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

// Finishes the step from the vStar that pass 1 left. Q and Pv are updated in place, so running it
// twice for one sample would advance the state twice.
template <bool Coupled, bool Drift>
Pass2Sums pass2T(const Pass2Args& a) {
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
    const __m256 dt = _mm256_set1_ps(a.dt), u = _mm256_set1_ps(a.u), w = _mm256_set1_ps(a.w);
    const __m256 two = _mm256_set1_ps(2.0f);
    __m256 L = _mm256_setzero_ps(), R = _mm256_setzero_ps(), E = _mm256_setzero_ps(), A = _mm256_setzero_ps();
    for (int n = 0; n < count; n += 8) {
        const __m256 q = _mm256_load_ps(Q + n);
        __m256 v = _mm256_load_ps(VS + n);
        if constexpr (Coupled) {
            // Builds the whole correction u Dk2 q + w Dal first and subtracts it once; q here is
            // still the displacement pass 1 used.
            const __m256 corr = _mm256_fmadd_ps(_mm256_mul_ps(u, _mm256_load_ps(Dk2 + n)), q,
                                                _mm256_mul_ps(w, _mm256_load_ps(Dal + n)));
            v = _mm256_sub_ps(v, corr);
        }
        const __m256 qn = _mm256_fmadd_ps(dt, v, q);
        _mm256_store_ps(Q + n, qn);
        // fmsub gives 2v - p. Doubling a float is exact barring overflow, so only the subtraction
        // rounds.
        _mm256_store_ps(Pv + n, _mm256_fmsub_ps(two, v, _mm256_load_ps(Pv + n)));
        L = _mm256_fmadd_ps(_mm256_load_ps(PL + n), v, L);
        R = _mm256_fmadd_ps(_mm256_load_ps(PR + n), v, R);
        // Both sums read qn, the displacement just stored, so they describe the state at the end
        // of the step.
        if constexpr (Drift) {
            E = _mm256_fmadd_ps(_mm256_mul_ps(_mm256_load_ps(K2 + n), qn), qn, E);
            A = _mm256_fmadd_ps(_mm256_load_ps(AL + n), qn, A);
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

Pass1Sums pass1Avx2(const Pass1Args& a) {
    // Packs side, strike and sums as bits 2, 1 and 0; strike with sums is 2 | 1 = 3. A new flag
    // needs another bit and twice the cases.
    const int sel = (a.sideOn ? 4 : 0) | (a.strikeOn ? 2 : 0) | (a.sums ? 1 : 0);
    switch (sel) {
        case 0: return pass1T<false, false, false>(a);
        case 1: return pass1T<false, false, true>(a);
        case 2: return pass1T<false, true, false>(a);
        case 3: return pass1T<false, true, true>(a);
        case 4: return pass1T<true, false, false>(a);
        case 5: return pass1T<true, false, true>(a);
        case 6: return pass1T<true, true, false>(a);
        default: return pass1T<true, true, true>(a);
    }
}

// Picks one of four instantiations once per band, which keeps both tests out of the mode loop.
Pass2Sums pass2Avx2(const Pass2Args& a) {
    if (a.coupled) return a.drift ? pass2T<true, true>(a) : pass2T<true, false>(a);
    return a.drift ? pass2T<false, true>(a) : pass2T<false, false>(a);
}

}  // namespace brunmoor::dsp::tank_kernels
