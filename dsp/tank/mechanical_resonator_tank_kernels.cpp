/*
 * Picks the vector path for the running CPU and holds two forms of the tank update. In the scalar
 * form, pass 1 leaves q and p untouched and writes vStar and the sums; pass 2 then needs that same
 * vStar, plus the u and w of the tension correction, to advance the state. The SSE2 form only
 * supplies four-lane operations to the shared sweep templates.
 */
#include "dsp/tank/mechanical_resonator_tank_kernels.h"
#include "dsp/tank/mechanical_resonator_tank_sweep.h"

#include "dsp/cpu_features.h"

#include <emmintrin.h>

namespace brunmoor::dsp {

bool tankCpuHasAvx512() {
    return cpuHasAvx512();
}

TankSimdPath tankBestSimdPath() {
    // Tested widest first, since a CPU that passes this test also has AVX2 and FMA.
    if (tankCpuHasAvx512()) return TankSimdPath::Avx512;
    return cpuHasAvx2Fma() ? TankSimdPath::Avx2 : TankSimdPath::Sse2;
}

namespace tank_kernels {

// ---------------------------------------------------------------- scalar

Pass1Sums pass1Scalar(const Pass1Args& a) {
    Pass1Sums s;
    for (int n = 0; n < a.count; ++n) {
        float F = a.mid * a.driveGain[n];
        if (a.sideOn) F += a.side * a.driveGainSide[n];
        if (a.strikeOn) F += a.strike * a.strikeShape[n];
        if (n < a.bowCount) F += a.bow * a.bowShape[n];
        const float q = a.q[n];
        const float kq = a.k2[n] * q;
        const float force = F - a.omega2[n] * q - a.a * kq - a.b * a.alpha[n];
        const float X = a.p[n] + a.halfDt * force;
        // Equals X / d: with d = 1.25 the table holds 0.2, so X = 10 gives 10 - 2 = 8.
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
        if (a.coupled) v -= a.u * a.invDk2[n] * q + a.w * a.invDalpha[n];
        const float qn = q + a.dt * v;
        a.q[n] = qn;
        // v is the mean of the old and new p, so p = 1 and v = 3 give 5.
        a.p[n] = 2.0f * v - a.p[n];
        s.left += a.pickupL[n] * v;
        s.right += a.pickupR[n] * v;
        if (a.drift) {
            // Uses the advanced displacement qn, not the q that the correction above read.
            s.energy += a.k2[n] * qn * qn;
            s.linear += a.alpha[n] * qn;
        }
    }
    return s;
}

// ---------------------------------------------------------------- SSE2

namespace {

// Four lanes, multiply and add rounded separately.
struct Sse2Ops {
    using V = __m128;
    static constexpr int W = 4;
    static constexpr bool kHoldLoads = false;
    // Aligned access: p must lie on a 16-byte boundary, which steps of four floats preserve.
    static V load(const float* p) { return _mm_load_ps(p); }
    static void store(float* p, V v) { _mm_store_ps(p, v); }
    static V set1(float x) { return _mm_set1_ps(x); }
    static V zero() { return _mm_setzero_ps(); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V fmadd(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
    static V fnmadd(V a, V b, V c) { return _mm_sub_ps(c, _mm_mul_ps(a, b)); }
    static V fmsub(V a, V b, V c) { return _mm_sub_ps(_mm_mul_ps(a, b), c); }
    static float hsum(V v) {
        // Adds lanes 0 + 2 and 1 + 3, then those two: {1, 2, 3, 4} gives 4 and 6, then 10.
        __m128 t = _mm_add_ps(v, _mm_movehl_ps(v, v));
        t = _mm_add_ss(t, _mm_shuffle_ps(t, t, 0x55));
        return _mm_cvtss_f32(t);
    }
    static void hsum8(const V (&v)[8], float out[8]) {
        for (int i = 0; i < 8; ++i) out[i] = hsum(v[i]);
    }
};

}  // namespace

void sweepBandsSse2(const SweepArgs (&bands)[kSweepBands], bool descending, SweepSums (&out)[kSweepBands]) {
    sweepBands<Sse2Ops>(bands, descending, out);
}
CarriedSums primeSse2(const SweepArgs& a) { return primeDispatch<Sse2Ops>(a); }
// With halfDt = 0.5, G = 0.2 and w = 3, hD is 0.5 - 0.1 = 0.4 and out is 1.2.
void halfStepScaledSse2(const float* G, const float* w, float halfDt, int count, float* out) {
    halfStepScaled<Sse2Ops>(G, w, halfDt, count, out);
}

}  // namespace tank_kernels
}  // namespace brunmoor::dsp
