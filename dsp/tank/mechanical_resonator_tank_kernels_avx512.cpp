// AVX-512 form of the tank's single-sweep band update (sixteen modes per
// step, fused multiply-add); only called when tankCpuHasAvx512() holds.
#include "dsp/tank/mechanical_resonator_tank_kernels.h"
#include "dsp/tank/mechanical_resonator_tank_sweep.h"

#include <immintrin.h>

namespace brunmoor::dsp::tank_kernels {

namespace {

struct Avx512Ops {
    using V = __m512;
    static constexpr int W = 16;
    static constexpr bool kHoldLoads = true;
    static V load(const float* p) { return _mm512_load_ps(p); }
    static void store(float* p, V v) { _mm512_store_ps(p, v); }
    static V set1(float x) { return _mm512_set1_ps(x); }
    static V zero() { return _mm512_setzero_ps(); }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    static V fmadd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
    static V fnmadd(V a, V b, V c) { return _mm512_fnmadd_ps(a, b, c); }
    static V fmsub(V a, V b, V c) { return _mm512_fmsub_ps(a, b, c); }
    static float hsum(V v) {
        // By halves, through the zero-masked extract: the cast, the unmasked extract and
        // _mm512_reduce_add_ps trip GCC 12's -Wuninitialized.
        const __m256 lo = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xFF, _mm512_castps_pd(v), 0));
        const __m256 hi = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xFF, _mm512_castps_pd(v), 1));
        const __m256 s8 = _mm256_add_ps(lo, hi);
        __m128 t = _mm_add_ps(_mm256_castps256_ps128(s8), _mm256_extractf128_ps(s8, 1));
        t = _mm_add_ps(t, _mm_movehl_ps(t, t));
        t = _mm_add_ss(t, _mm_shuffle_ps(t, t, 0x55));
        return _mm_cvtss_f32(t);
    }
    // The sums of eight vectors, each added in the same pairs as hsum, so
    // that every result equals hsum of its vector to the bit.
    static void hsum8(const V (&v)[8], float out[8]) {
        // Zero-masked shuffles of whole 128-bit quarters: the unmasked form trips GCC 12's
        // -Wuninitialized in its header, as in hsum.
        constexpr __mmask16 kAll = 0xFFFF;
        V t[4];
        for (int i = 0; i < 4; ++i) {  // [a.lo + a.hi, b.lo + b.hi] by halves
            const V a = v[2 * i], b = v[2 * i + 1];
            t[i] = _mm512_add_ps(_mm512_maskz_shuffle_f32x4(kAll, a, b, 0x44), _mm512_maskz_shuffle_f32x4(kAll, a, b, 0xEE));
        }
        V w[2];
        for (int i = 0; i < 2; ++i) {  // then by quarters: [v0, v1, v2, v3] of four lanes each
            const V a = t[2 * i], b = t[2 * i + 1];
            w[i] = _mm512_add_ps(_mm512_maskz_shuffle_f32x4(kAll, a, b, 0x88), _mm512_maskz_shuffle_f32x4(kAll, a, b, 0xDD));
        }
        // Lanes 0 + 2 and 1 + 3, then lane 0 + lane 1: quarter k holds v[k]
        // in lane 0 and v[k + 4] in lane 1.
        const V x = _mm512_add_ps(_mm512_shuffle_ps(w[0], w[1], 0x44), _mm512_shuffle_ps(w[0], w[1], 0xEE));
        const V r = _mm512_add_ps(_mm512_shuffle_ps(x, x, 0x88), _mm512_shuffle_ps(x, x, 0xDD));
        alignas(64) float lanes[16];
        _mm512_store_ps(lanes, r);
        static constexpr int kOrder[8] = {0, 4, 8, 12, 1, 5, 9, 13};
        for (int i = 0; i < 8; ++i) out[i] = lanes[kOrder[i]];
    }
};

}  // namespace

void sweepBandsAvx512(const SweepArgs (&bands)[kSweepBands], bool descending, SweepSums (&out)[kSweepBands]) {
    sweepBands<Avx512Ops>(bands, descending, out);
}
CarriedSums primeAvx512(const SweepArgs& a) { return primeDispatch<Avx512Ops>(a); }
void halfStepScaledAvx512(const float* G, const float* w, float halfDt, int count, float* out) {
    halfStepScaled<Avx512Ops>(G, w, halfDt, count, out);
}

}  // namespace brunmoor::dsp::tank_kernels
