#pragma once
// Two doubles in one SSE2 register, one per channel (lane 0 left, lane 1
// right), and the circuit helpers of circuit_numerics.h and tube_math.h
// written for them. Every function performs, lane by lane, exactly the
// operations of its scalar counterpart in the same order, so each lane's
// result has the same bits as the scalar call on that lane's value. Branches
// become selects: both sides are computed and each lane keeps its own side.
// Masks are all-ones or all-zero lanes.

#include "dsp/circuits/circuit_number.h"
#include "dsp/circuits/circuit_numerics.h"
#include "dsp/circuits/tube_math.h"

#include <emmintrin.h>
#ifdef __SSE4_1__
#include <smmintrin.h>
#endif

#include <cstdint>

namespace brunmoor::dsp::lanes {

// Always inlined: the solvers call these several times per Newton step, and
// inlined the two lanes' long dependency chains interleave with the
// surrounding code; and no out-of-line copy compiled for FMA may exist (see
// circuit_number.h).
#define LANES_INLINE [[gnu::always_inline]] inline

// GCC's vector type: + - * / on it are the single packed SSE2 instructions,
// never contracted on the baseline target (no FMA there). The plain vector
// type rather than __m128d, whose aliasing attribute would be dropped where
// the solvers' templates take it as an argument.
using V = __v2df;

// std::min for the table index, kept inline here (see LANES_INLINE).
LANES_INLINE int lowestOf(int a, int b) noexcept { return a < b ? a : b; }

LANES_INLINE V splat(double x) noexcept { return _mm_set1_pd(x); }
LANES_INLINE V make(double left, double right) noexcept { return _mm_set_pd(right, left); }
LANES_INLINE double left(V v) noexcept { return _mm_cvtsd_f64(v); }
LANES_INLINE double right(V v) noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

LANES_INLINE V sqrt(V x) noexcept { return _mm_sqrt_pd(x); }
LANES_INLINE V abs(V x) noexcept { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
// Plain negation, so the compiler folds it into a multiply-add exactly where
// it folds the scalar one.
LANES_INLINE V neg(V x) noexcept { return -x; }

LANES_INLINE V lt(V a, V b) noexcept { return _mm_cmplt_pd(a, b); }
LANES_INLINE V le(V a, V b) noexcept { return _mm_cmple_pd(a, b); }
LANES_INLINE V gt(V a, V b) noexcept { return _mm_cmpgt_pd(a, b); }
LANES_INLINE V ge(V a, V b) noexcept { return _mm_cmpge_pd(a, b); }
LANES_INLINE V isNan(V a) noexcept { return _mm_cmpunord_pd(a, a); }
LANES_INLINE V both(V a, V b) noexcept { return _mm_and_pd(a, b); }
LANES_INLINE V either(V a, V b) noexcept { return _mm_or_pd(a, b); }
// a and not b
LANES_INLINE V andNot(V a, V b) noexcept { return _mm_andnot_pd(b, a); }
LANES_INLINE V notMask(V a) noexcept { return _mm_xor_pd(a, _mm_castsi128_pd(_mm_set1_epi32(-1))); }
LANES_INLINE bool any(V m) noexcept { return _mm_movemask_pd(m) != 0; }
LANES_INLINE bool all(V m) noexcept { return _mm_movemask_pd(m) == 3; }
LANES_INLINE V none() noexcept { return _mm_setzero_pd(); }
LANES_INLINE V allLanes() noexcept { return _mm_castsi128_pd(_mm_set1_epi32(-1)); }

// m ? a : b, lane by lane: and/andnot/or on SSE2, one blend where the file
// is compiled for a target that has it (the lanes are all-ones or all-zero,
// so both give the same bits).
LANES_INLINE V select(V m, V a, V b) noexcept {
#ifdef __SSE4_1__
    return _mm_blendv_pd(b, a, m);
#else
    return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
#endif
}

// std::isfinite: |x| <= DBL_MAX fails for infinities and NaN.
LANES_INLINE V isFinite(V x) noexcept { return _mm_cmple_pd(abs(x), _mm_set1_pd(1.7976931348623157e308)); }

// circuit::clampOr.
LANES_INLINE V clampOr(V x, V lo, V hi, V nanValue) noexcept {
    V r = select(lt(x, lo), lo, nanValue);
    r = select(ge(x, lo), x, r);
    return select(gt(x, hi), hi, r);
}
LANES_INLINE V clampOr(V x, double lo, double hi, V nanValue) noexcept {
    return clampOr(x, splat(lo), splat(hi), nanValue);
}

// 2^k for k (integral values held in the int64 lanes) inside the normal range.
LANES_INLINE V pow2FromInt64(__m128i k) noexcept {
    return _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(k, _mm_set1_epi64x(1023)), 52));
}

// circuit::accurateExp.
LANES_INLINE V accurateExp(V x) noexcept {
    using namespace circuit::detail;
    const V t = x * kLog2e + kRoundMagic;
    const V kd = t - kRoundMagic;
    const V r = (x - kd * kLn2Hi) - kd * kLn2Lo;
    const V r2 = r * r;
    const V r4 = r2 * r2;
    const V r8 = r4 * r4;
    const V p01 = 1.0 + r;
    const V p23 = 1.0 / 2.0 + r * (1.0 / 6.0);
    const V p45 = 1.0 / 24.0 + r * (1.0 / 120.0);
    const V p67 = 1.0 / 720.0 + r * (1.0 / 5040.0);
    const V p89 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
    const V p1011 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
    const V p1213 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
    const V lo = (p01 + r2 * p23) + r4 * (p45 + r2 * p67);
    const V hi = (p89 + r2 * p1011) + r4 * p1213;
    const V p = lo + r8 * hi;
    // t holds 1.5 * 2^52 + k exactly, so k is the difference of the bit patterns.
    const __m128i k = _mm_sub_epi64(_mm_castpd_si128(t), _mm_castpd_si128(splat(kRoundMagic)));
    return p * pow2FromInt64(k);
}

// circuit::accurateLog1p (w >= 0).
LANES_INLINE V accurateLog1p(V w) noexcept {
    using namespace circuit::detail;
    const V small = lt(w, splat(0.4142135623730950));
    V s = w / (2.0 + w);
    V base = splat(0.0);
    if (!all(small)) {
        const V v = 1.0 + w;
        const V c = (w - (v - 1.0)) / v;
        const __m128i bits = _mm_castpd_si128(v);
        // biased exponent - 1023, in the low 32 bits of each 64-bit lane
        const __m128i ebits = _mm_sub_epi32(_mm_srli_epi64(bits, 52), _mm_set1_epi64x(1023));
        const __m128i mbits = _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi64x(0x000fffffffffffffLL)),
                                           _mm_set1_epi64x(0x3ff0000000000000LL));
        V m = _mm_castsi128_pd(mbits);
        const V big = gt(m, splat(1.4142135623730951));
        m = select(big, m * 0.5, m);
        // The exponents as doubles (lanes 0 and 2 of the 32-bit view), plus one where m was halved.
        const __m128i e32 = _mm_shuffle_epi32(ebits, _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i bump = _mm_shuffle_epi32(_mm_castpd_si128(big), _MM_SHUFFLE(3, 1, 2, 0));
        const V e = _mm_cvtepi32_pd(_mm_sub_epi32(e32, bump));
        const V s0 = (m - 1.0) / (m + 1.0);
        const V sBig = s0 + 0.5 * c * (1.0 - s0 * s0);
        const V baseBig = e * kLn2Hi + (e * kLn2Lo);
        s = select(small, s, sBig);
        base = select(small, base, baseBig);
    }
    const V s2 = s * s;
    const V s4 = s2 * s2;
    const V s8 = s4 * s4;
    const V q0 = (1.0 / 3.0 + s2 * (1.0 / 5.0)) + s4 * (1.0 / 7.0 + s2 * (1.0 / 9.0));
    const V q1 = (1.0 / 11.0 + s2 * (1.0 / 13.0)) + s4 * (1.0 / 15.0 + s2 * (1.0 / 17.0));
    const V q2 = (1.0 / 19.0 + s2 * (1.0 / 21.0)) + s4 * (1.0 / 23.0 + s2 * (1.0 / 25.0));
    const V q = q0 + s8 * (q1 + s8 * q2);
    return base + (2.0 * s + 2.0 * s * (s2 * q));
}

// circuit::padeTanhInline.
LANES_INLINE V padeTanhInline(V x) noexcept {
    const V ax = abs(x);
    const V positive = gt(x, splat(0.0));
    V r = padeTanhRational(x);
    const V outer = gt(ax, splat(4.8));
    if (any(outer)) {
        const V t = accurateExp(-2.0 * ax);
        const V th = (1.0 - t) / (1.0 + t);
        const V tail = select(ge(ax, splat(19.5)), select(positive, splat(1.0), splat(-1.0)),
                              select(positive, th, neg(th)));
        r = select(outer, tail, r);
    }
    return r;
}

// fast_pow_0_4. Lanes outside the normal range (zero, negative, subnormal,
// infinite, NaN) take the scalar function.
LANES_INLINE V fastPow04(V x) noexcept {
    const V normal = both(ge(x, splat(2.2250738585072014e-308)), le(x, splat(1.7976931348623157e308)));
    if (!all(normal)) return make(fast_pow_0_4(left(x)), fast_pow_0_4(right(x)));
    const __m128i bits = _mm_castpd_si128(x);
    // x = m 2^e with m in [0.5, 1); the sign bit is clear.
    const V m = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi64x(0x800fffffffffffffLL)),
                                              _mm_set1_epi64x(0x3fe0000000000000LL)));
    const __m128i biased = _mm_shuffle_epi32(_mm_srli_epi64(bits, 52), _MM_SHUFFLE(3, 1, 2, 0));
    const V e = _mm_cvtepi32_pd(_mm_sub_epi32(biased, _mm_set1_epi32(1022)));
    // e = 5q + r with r in 0..4: e / 5 is at least 0.2 away from the next
    // integer unless exact, so truncating it and stepping down below zero
    // gives the floor.
    const V qt = _mm_cvtepi32_pd(_mm_cvttpd_epi32(e * 0.2));
    const V q = qt - select(lt(e, qt * 5.0), splat(1.0), splat(0.0));
    const V r = e - 5.0 * q;
    using tube_math_detail::kTwoPowR5;
    V scale = select(ge(r, splat(1.0)), splat(kTwoPowR5[1]), splat(kTwoPowR5[0]));
    scale = select(ge(r, splat(2.0)), splat(kTwoPowR5[2]), scale);
    scale = select(ge(r, splat(3.0)), splat(kTwoPowR5[3]), scale);
    scale = select(ge(r, splat(4.0)), splat(kTwoPowR5[4]), scale);
    const __m128i q2 = _mm_cvttpd_epi32(2.0 * q);
    const V pow2 = pow2FromInt64(_mm_unpacklo_epi32(q2, _mm_srai_epi32(q2, 31)));
    const V p = pow04MantissaPolynomial(m);
    return p * 0.8913012289830093 * scale * pow2;
}

// fastPow04Scaled. Lanes outside the normal range take the scalar function.
LANES_INLINE V fastPow04Scaled(V x) noexcept {
    const V normal = both(ge(x, splat(2.2250738585072014e-308)), le(x, splat(1.7976931348623157e308)));
    if (!all(normal)) return make(dsp::fastPow04Scaled(left(x)), dsp::fastPow04Scaled(right(x)));
    const __m128i bits = _mm_castpd_si128(x);
    // The sign bit is clear: the biased exponent is the top twelve bits.
    const __m128i biased = _mm_srli_epi64(bits, 52);
    const double* scale = kPow04Scale.byExponent;
    const V factor = _mm_loadh_pd(_mm_load_sd(scale + _mm_cvtsi128_si32(biased)),
                                  scale + _mm_cvtsi128_si32(_mm_unpackhi_epi64(biased, biased)));
    const V m = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi64x(0x800fffffffffffffLL)),
                                              _mm_set1_epi64x(0x3fe0000000000000LL)));
    return pow04MantissaPolynomial(m) * factor;
}

struct SoftplusSigmoid {
    V softplus, sigmoid;
};

// softplusSigmoid: each lane reads its own interval's cubic.
LANES_INLINE SoftplusSigmoid softplusSigmoid(V z) noexcept {
    const V zc = clampOr(z, SoftplusTable::kLow, SoftplusTable::kHigh, splat(0.0));
    const V s = (zc - SoftplusTable::kLow) * SoftplusTable::kStepsPerUnit;
    const __m128i i32 = _mm_cvttpd_epi32(s);
    constexpr int kLast = SoftplusTable::kIntervals - 1;
    const int il = lowestOf(_mm_cvtsi128_si32(i32), kLast), ir = lowestOf(_mm_cvtsi128_si32(_mm_srli_si128(i32, 4)), kLast);
    const V t = s - make(il, ir);
    const double* left = &kSoftplusTable.cubic[il].c0;
    const double* right = &kSoftplusTable.cubic[ir].c0;
    const V l01 = _mm_load_pd(left), l23 = _mm_load_pd(left + 2);
    const V r01 = _mm_load_pd(right), r23 = _mm_load_pd(right + 2);
    const V c0 = _mm_unpacklo_pd(l01, r01), c1 = _mm_unpackhi_pd(l01, r01);
    const V c2 = _mm_unpacklo_pd(l23, r23), c3 = _mm_unpackhi_pd(l23, r23);
    SoftplusSigmoid o{c0 + t * (c1 + t * (c2 + t * c3)),
                      (c1 + t * (2.0 * c2 + t * (3.0 * c3))) * SoftplusTable::kStepsPerUnit};
    const V nan = isNan(z);
    o.softplus = select(nan, z, o.softplus);
    o.sigmoid = select(nan, z, o.sigmoid);
    const V low = lt(z, splat(SoftplusTable::kLow));
    o.softplus = select(low, splat(0.0), o.softplus);
    o.sigmoid = select(low, splat(0.0), o.sigmoid);
    const V high = gt(z, splat(SoftplusTable::kHigh));
    o.softplus = select(high, z, o.softplus);
    o.sigmoid = select(high, splat(1.0), o.sigmoid);
    return o;
}

// softplusSigmoidExact.
LANES_INLINE SoftplusSigmoid softplusSigmoidExact(V z) noexcept {
    const V az = abs(z);
    const V fk = 0.5 - az * 1.4426950408889634;
    // floor(fk): truncate, then step down where truncation rounded up.
    const __m128i kt = _mm_cvttpd_epi32(fk);  // k in the two low 32-bit lanes
    const V ktd = _mm_cvtepi32_pd(kt);
    const V down = lt(fk, ktd);
    const V kd = ktd - select(down, splat(1.0), splat(0.0));
    const V r = neg(az) - kd * 0.6931471803691238 - kd * 1.9082149292705877e-10;
    const V pr =
        1.0 + r * (1.0 + r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0 +
        r * (1.0 / 720.0 + r * (1.0 / 5040.0 + r * (1.0 / 40320.0))))))));
    // 2^k: k from its double (exact, |k| < 64) into the int64 lanes.
    const __m128i k32 = _mm_cvttpd_epi32(kd);
    const __m128i k64 = _mm_unpacklo_epi32(k32, _mm_srai_epi32(k32, 31));
    const V A = pr * pow2FromInt64(k64);
    const V y = A / (A + 2.0);
    const V y2 = y * y;
    const V L = 2.0 * y *
        (1.0 + y2 * (1.0 / 3.0 + y2 * (1.0 / 5.0 + y2 * (1.0 / 7.0 + y2 * (1.0 / 9.0 + y2 * (1.0 / 11.0 + y2 * (1.0 / 13.0)))))));
    const V nonNeg = ge(z, splat(0.0));
    // 1 / (1 + A) or A / (1 + A): one division with the numerator chosen per lane.
    SoftplusSigmoid o{select(nonNeg, z + L, L), select(nonNeg, splat(1.0), A) / (1.0 + A)};
    const V nan = isNan(z);
    o.softplus = select(nan, z, o.softplus);
    o.sigmoid = select(nan, z, o.sigmoid);
    const V low = lt(z, splat(-34.0));
    o.softplus = select(low, splat(0.0), o.softplus);
    o.sigmoid = select(low, splat(0.0), o.sigmoid);
    const V high = gt(z, splat(34.0));
    o.softplus = select(high, z, o.softplus);
    o.sigmoid = select(high, splat(1.0), o.sigmoid);
    return o;
}

}  // namespace brunmoor::dsp::lanes

namespace brunmoor::dsp::circuit {

// The two-channel policy of the circuit solvers (see circuit_number.h): lane 0
// is the first stage handed over, lane 1 the second.
struct LaneOps {
    using V = lanes::V;
    using Mask = lanes::V;
    static constexpr int kLanes = 2;

    [[gnu::always_inline]] static V splat(double x) noexcept { return lanes::splat(x); }
    [[gnu::always_inline]] static double lane(V v, int i) noexcept { return i == 0 ? lanes::left(v) : lanes::right(v); }
    template <typename F>
    [[gnu::always_inline]] static V fromLanes(F f) noexcept {
        return lanes::make(f(0), f(1));
    }
    template <typename Stage, typename Class, typename T>
    [[gnu::always_inline]] static V load(Stage* const* stages, T Class::*member) noexcept {
        return lanes::make(stages[0]->*member, stages[1]->*member);
    }
    template <typename Stage, typename T>
    [[gnu::always_inline]] static void store(Stage* const* stages, T Stage::*member, V v) noexcept {
        stages[0]->*member = lanes::left(v);
        stages[1]->*member = lanes::right(v);
    }

    [[gnu::always_inline]] static V sqrt(V x) noexcept { return lanes::sqrt(x); }
    [[gnu::always_inline]] static V abs(V x) noexcept { return lanes::abs(x); }
    [[gnu::always_inline]] static V neg(V x) noexcept { return lanes::neg(x); }

    [[gnu::always_inline]] static Mask lt(V a, V b) noexcept { return lanes::lt(a, b); }
    [[gnu::always_inline]] static Mask le(V a, V b) noexcept { return lanes::le(a, b); }
    [[gnu::always_inline]] static Mask gt(V a, V b) noexcept { return lanes::gt(a, b); }
    [[gnu::always_inline]] static Mask ge(V a, V b) noexcept { return lanes::ge(a, b); }
    [[gnu::always_inline]] static Mask isNan(V a) noexcept { return lanes::isNan(a); }
    [[gnu::always_inline]] static Mask isFinite(V x) noexcept { return lanes::isFinite(x); }
    [[gnu::always_inline]] static Mask both(Mask a, Mask b) noexcept { return lanes::both(a, b); }
    [[gnu::always_inline]] static Mask either(Mask a, Mask b) noexcept { return lanes::either(a, b); }
    [[gnu::always_inline]] static Mask andNot(Mask a, Mask b) noexcept { return lanes::andNot(a, b); }
    [[gnu::always_inline]] static Mask notMask(Mask a) noexcept { return lanes::notMask(a); }
    [[gnu::always_inline]] static bool any(Mask m) noexcept { return lanes::any(m); }
    [[gnu::always_inline]] static bool all(Mask m) noexcept { return lanes::all(m); }
    [[gnu::always_inline]] static Mask none() noexcept { return lanes::none(); }
    [[gnu::always_inline]] static Mask allLanes() noexcept { return lanes::allLanes(); }
    template <typename F>
    [[gnu::always_inline]] static Mask maskFromLanes(F f) noexcept {
        return _mm_castsi128_pd(_mm_set_epi64x(f(1) ? -1 : 0, f(0) ? -1 : 0));
    }
    [[gnu::always_inline]] static V select(Mask m, V a, V b) noexcept { return lanes::select(m, a, b); }

    [[gnu::always_inline]] static V clampOr(V x, double lo, double hi, V nanValue) noexcept { return lanes::clampOr(x, lo, hi, nanValue); }
    [[gnu::always_inline]] static V clampOr(V x, V lo, V hi, V nanValue) noexcept { return lanes::clampOr(x, lo, hi, nanValue); }

    [[gnu::always_inline]] static V accurateExp(V x) noexcept { return lanes::accurateExp(x); }
    [[gnu::always_inline]] static V accurateLog1p(V w) noexcept { return lanes::accurateLog1p(w); }
    [[gnu::always_inline]] static V padeTanhInline(V x) noexcept { return lanes::padeTanhInline(x); }
    [[gnu::always_inline]] static V fastPow04(V x) noexcept { return lanes::fastPow04(x); }
    [[gnu::always_inline]] static V fastPow04Scaled(V x) noexcept { return lanes::fastPow04Scaled(x); }
    [[gnu::always_inline]] static lanes::SoftplusSigmoid softplusSigmoid(V z) noexcept {
        return lanes::softplusSigmoid(z);
    }
    [[gnu::always_inline]] static lanes::SoftplusSigmoid softplusSigmoidExact(V z) noexcept {
        return lanes::softplusSigmoidExact(z);
    }
};

struct LaneFmaOps : LaneOps {};

}  // namespace brunmoor::dsp::circuit

#undef LANES_INLINE
