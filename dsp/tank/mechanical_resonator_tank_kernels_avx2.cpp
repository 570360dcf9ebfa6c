// AVX2+FMA form of the tank's single-sweep band update; only called when
// cpuHasAvx2Fma() holds.
#include "dsp/tank/mechanical_resonator_tank_kernels.h"
#include "dsp/tank/mechanical_resonator_tank_sweep.h"

#include <immintrin.h>

namespace brunmoor::dsp::tank_kernels {

namespace {

// Eight lanes, fused multiply-add.
struct Avx2Ops {
    using V = __m256;
    static constexpr int W = 8;
    static constexpr bool kHoldLoads = false;
    static V load(const float* p) { return _mm256_load_ps(p); }
    static void store(float* p, V v) { _mm256_store_ps(p, v); }
    static V set1(float x) { return _mm256_set1_ps(x); }
    static V zero() { return _mm256_setzero_ps(); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
    static V fmsub(V a, V b, V c) { return _mm256_fmsub_ps(a, b, c); }
    static float hsum(V v) {
        __m128 t = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        t = _mm_add_ps(t, _mm_movehl_ps(t, t));
        t = _mm_add_ss(t, _mm_shuffle_ps(t, t, 0x55));
        return _mm_cvtss_f32(t);
    }
    // The sums of eight vectors, each added in the same pairs as hsum, so
    // that every result equals hsum of its vector to the bit.
    static void hsum8(const V (&v)[8], float out[8]) {
        V t[4];
        for (int i = 0; i < 4; ++i) {  // [a.lo + a.hi, b.lo + b.hi]
            const V a = v[2 * i], b = v[2 * i + 1];
            t[i] = _mm256_add_ps(_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(a, b, 0x31));
        }
        V u[2];
        for (int i = 0; i < 2; ++i) {  // lanes 0 + 2 and 1 + 3 of each
            const V a = t[2 * i], b = t[2 * i + 1];
            u[i] = _mm256_add_ps(_mm256_shuffle_ps(a, b, 0x44), _mm256_shuffle_ps(a, b, 0xEE));
        }
        // Lane 0 + lane 1: [v0, v2, v4, v6 | v1, v3, v5, v7].
        const V r = _mm256_add_ps(_mm256_shuffle_ps(u[0], u[1], 0x88), _mm256_shuffle_ps(u[0], u[1], 0xDD));
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, r);
        static constexpr int kOrder[8] = {0, 4, 1, 5, 2, 6, 3, 7};
        for (int i = 0; i < 8; ++i) out[i] = lanes[kOrder[i]];
    }
};

}  // namespace

void sweepBandsAvx2(const SweepArgs (&bands)[kSweepBands], bool descending, SweepSums (&out)[kSweepBands]) {
    sweepBands<Avx2Ops>(bands, descending, out);
}
CarriedSums primeAvx2(const SweepArgs& a) { return primeDispatch<Avx2Ops>(a); }
void halfStepScaledAvx2(const float* G, const float* w, float halfDt, int count, float* out) {
    halfStepScaled<Avx2Ops>(G, w, halfDt, count, out);
}

}  // namespace brunmoor::dsp::tank_kernels
