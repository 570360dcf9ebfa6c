// The pixel function on SSE2 (baseline x86-64): 8 lanes as two 4-float registers.
#include <emmintrin.h>

#include <cstdint>

#include "ui/visualiser/shading_numbers.h"

namespace brunmoor::ui::shading {
namespace {

// lo carries pixels 0 to 3 and hi pixels 4 to 7. A lane must be all ones or all zeros, because
// blend mixes bit by bit.
struct Mask8 {
    __m128 lo, hi;
};

struct Lanes8 {
    __m128 lo, hi;
    Lanes8() = default;
    Lanes8(float f) : lo(_mm_set1_ps(f)), hi(_mm_set1_ps(f)) {}
    Lanes8(__m128 l, __m128 h) : lo(l), hi(h) {}
    // Both addresses must lie on a 16-byte boundary.
    static Lanes8 load(const float* p) { return {_mm_load_ps(p), _mm_load_ps(p + 4)}; }
    void store(float* p) const {
        _mm_store_ps(p, lo);
        _mm_store_ps(p + 4, hi);
    }
};

// Defines an operator by applying one intrinsic to each half, so + becomes two four-lane sums.
#define ORVALIS_LANES_BINARY(op, fn)                                                                \
    inline Lanes8 operator op(Lanes8 a, Lanes8 b) { return {fn(a.lo, b.lo), fn(a.hi, b.hi)}; }
ORVALIS_LANES_BINARY(+, _mm_add_ps)
ORVALIS_LANES_BINARY(-, _mm_sub_ps)
ORVALIS_LANES_BINARY(*, _mm_mul_ps)
ORVALIS_LANES_BINARY(/, _mm_div_ps)
#undef ORVALIS_LANES_BINARY

#define ORVALIS_LANES_COMPARE(op, fn)                                                               \
    inline Mask8 operator op(Lanes8 a, Lanes8 b) { return {fn(a.lo, b.lo), fn(a.hi, b.hi)}; }
ORVALIS_LANES_COMPARE(<, _mm_cmplt_ps)
ORVALIS_LANES_COMPARE(<=, _mm_cmple_ps)
ORVALIS_LANES_COMPARE(>, _mm_cmpgt_ps)
ORVALIS_LANES_COMPARE(>=, _mm_cmpge_ps)
ORVALIS_LANES_COMPARE(==, _mm_cmpeq_ps)
#undef ORVALIS_LANES_COMPARE

inline Mask8 both(Mask8 a, Mask8 b) { return {_mm_and_ps(a.lo, b.lo), _mm_and_ps(a.hi, b.hi)}; }
inline Mask8 either(Mask8 a, Mask8 b) { return {_mm_or_ps(a.lo, b.lo), _mm_or_ps(a.hi, b.hi)}; }
// movemask collects the four sign bits of a half; one set bit in either half is enough.
inline bool anyOf(Mask8 m) { return (_mm_movemask_ps(m.lo) | _mm_movemask_ps(m.hi)) != 0; }
// blendv arrives only with SSE4.1, so the bits of a are kept where m is ones and the bits of b
// elsewhere.
inline __m128 blend(__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
inline Lanes8 sel(Mask8 m, Lanes8 a, Lanes8 b) { return {blend(m.lo, a.lo, b.lo), blend(m.hi, a.hi, b.hi)}; }
// As in the AVX2 type, a NaN lane yields the second operand, which clampV relies on to map NaN to
// its lower limit.
inline Lanes8 vmin(Lanes8 a, Lanes8 b) { return {_mm_min_ps(a.lo, b.lo), _mm_min_ps(a.hi, b.hi)}; }
inline Lanes8 vmax(Lanes8 a, Lanes8 b) { return {_mm_max_ps(a.lo, b.lo), _mm_max_ps(a.hi, b.hi)}; }
inline Lanes8 vabs(Lanes8 a) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    return {_mm_andnot_ps(sign, a.lo), _mm_andnot_ps(sign, a.hi)};
}
// floor without SSE4.1: truncate, step down where that rounded up; values of
// 2^23 and more are whole already.
inline __m128 floor4(__m128 x) {
    // -1.5 truncates to -1, which is above x, so 1 is taken off and the result is -2. For 1.5 the
    // truncated 1 stands.
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    const __m128 f = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
    // Large values must go round the integer step: beyond the 32-bit range the conversion no
    // longer returns the number.
    const __m128 big = _mm_cmpge_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), x), _mm_set1_ps(8388608.0f));
    return blend(big, x, f);
}
inline Lanes8 vfloor(Lanes8 a) { return {floor4(a.lo), floor4(a.hi)}; }
inline Lanes8 vsqrt(Lanes8 a) { return {_mm_sqrt_ps(a.lo), _mm_sqrt_ps(a.hi)}; }
// Without a fused instruction the product is rounded before the sum, so the last bits can differ
// from the AVX2 result.
inline Lanes8 vfma(Lanes8 a, Lanes8 b, Lanes8 c) { return a * b + c; }
// The exponent bits receive n + 127: n = -1 gives 126 << 23, which reads as 0.5.
inline __m128 pow2i4(__m128 n) {
    return _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(_mm_cvtps_epi32(n), _mm_set1_epi32(127)), 23));
}
inline Lanes8 vpow2i(Lanes8 n) { return {pow2i4(n.lo), pow2i4(n.hi)}; }
inline __m128 nearest4(__m128 x) { return _mm_cvtepi32_ps(_mm_cvtps_epi32(x)); }
inline Lanes8 vnearest(Lanes8 x) { return {nearest4(x.lo), nearest4(x.hi)}; }
inline __m128 quadrant4(__m128 q) {
    // Keeps the quadrant in 0..3 for negative input as well: -1 becomes 3.
    return _mm_cvtepi32_ps(_mm_and_si128(_mm_cvtps_epi32(q), _mm_set1_epi32(3)));
}
inline Lanes8 vquadrant(Lanes8 q) { return {quadrant4(q.lo), quadrant4(q.hi)}; }
inline Lanes8 gather(const float* table, Lanes8 index) {
    // SSE2 has no gather, so the truncated indices go through memory and eight scalar reads
    // follow. All eight are read whatever mask is applied later, so each must lie inside the
    // table.
    alignas(16) std::int32_t i[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm_cvttps_epi32(index.lo));
    _mm_store_si128(reinterpret_cast<__m128i*>(i + 4), _mm_cvttps_epi32(index.hi));
    return {_mm_setr_ps(table[i[0]], table[i[1]], table[i[2]], table[i[3]]),
            _mm_setr_ps(table[i[4]], table[i[5]], table[i[6]], table[i[7]])};
}

// The index must be 0 to 15, as for the AVX2 version, though here the reads are plain ones.
inline Lanes8 lookup16(const float* table, Lanes8 index) { return gather(table, index); }

}  // namespace
}  // namespace brunmoor::ui::shading

#include "ui/visualiser/lane_math.h"

namespace brunmoor::ui::shading {
namespace {
inline Lanes8 vexp(Lanes8 x) { return fastExp(x); }
inline Lanes8 vsin(Lanes8 x) { return fastSin(x); }
inline void vsincos(Lanes8 x, Lanes8& s, Lanes8& c) { fastSinCos(x, s, c); }
inline Lanes8 vatan2(Lanes8 y, Lanes8 x) { return fastAtan2(y, x); }

// packArgb on four lanes: clamp to 0..1 (NaN to 0), round to 8 bits, pack.
inline __m128i argb4(__m128 r, __m128 g, __m128 b) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const auto byte = [&](__m128 v) {
        // v must stay the first operand of max: swapped, a NaN would pass through. Truncating
        // after + 0.5 rounds, so 1.0 gives 255.5 and then 255.
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(_mm_max_ps(v, zero), one), k255), half));
    };
    // Red goes to bits 16-23, green to 8-15 and blue to 0-7: (1, 0.5, 0) becomes 0xffff8000 with
    // alpha.
    const __m128i px = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(byte(r), 16), _mm_slli_epi32(byte(g), 8)), byte(b));
    return _mm_or_si128(px, _mm_set1_epi32(static_cast<int>(0xff000000u)));
}
template <class Colour>
inline void storeArgb(const Colour& c, std::uint32_t* out) {
    // Unaligned stores, since out may point into the middle of a row.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), argb4(c.r.lo, c.g.lo, c.b.lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), argb4(c.r.hi, c.g.hi, c.b.hi));
}
}  // namespace
}  // namespace brunmoor::ui::shading

#include "ui/visualiser/row_kernel.h"

namespace brunmoor::ui::shading {

// The unnamed namespace around Lanes8 keeps this instantiation separate from the AVX2 file's.
void shadeRowSse2(const PreparedRecord& P, const SegmentList& segs, const RowSpan& s) noexcept {
    shadeRowLanes<Lanes8>(P, segs, s);
}

}  // namespace brunmoor::ui::shading
