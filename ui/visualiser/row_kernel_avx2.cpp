// The pixel function on AVX2 + FMA: 8 lanes in one register. Chosen at run
// time when the processor has both (tile_renderer.cpp).
#include <immintrin.h>

#include <cstdint>

#include "ui/visualiser/shading_numbers.h"

namespace brunmoor::ui::shading {
namespace {

// The compares fill a lane with all ones or all zeros. sel looks at the sign bit alone, while both
// and either combine whole lanes.
struct Mask8 {
    __m256 v;
};

struct Lanes8 {
    __m256 v;
    Lanes8() = default;
    Lanes8(float f) : v(_mm256_set1_ps(f)) {}
    explicit Lanes8(__m256 x) : v(x) {}
    // Load and store need p on a 32-byte boundary; an unaligned address faults.
    static Lanes8 load(const float* p) { return Lanes8(_mm256_load_ps(p)); }
    void store(float* p) const { _mm256_store_ps(p, v); }
};

inline Lanes8 operator+(Lanes8 a, Lanes8 b) { return Lanes8(_mm256_add_ps(a.v, b.v)); }
inline Lanes8 operator-(Lanes8 a, Lanes8 b) { return Lanes8(_mm256_sub_ps(a.v, b.v)); }
inline Lanes8 operator*(Lanes8 a, Lanes8 b) { return Lanes8(_mm256_mul_ps(a.v, b.v)); }
inline Lanes8 operator/(Lanes8 a, Lanes8 b) { return Lanes8(_mm256_div_ps(a.v, b.v)); }
// These compares are ordered: a lane with a NaN on either side gives false, for == as well.
inline Mask8 operator<(Lanes8 a, Lanes8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
inline Mask8 operator<=(Lanes8 a, Lanes8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)}; }
inline Mask8 operator>(Lanes8 a, Lanes8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
inline Mask8 operator>=(Lanes8 a, Lanes8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)}; }
inline Mask8 operator==(Lanes8 a, Lanes8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)}; }

inline Mask8 both(Mask8 a, Mask8 b) { return {_mm256_and_ps(a.v, b.v)}; }
inline Mask8 either(Mask8 a, Mask8 b) { return {_mm256_or_ps(a.v, b.v)}; }
inline bool anyOf(Mask8 m) { return _mm256_movemask_ps(m.v) != 0; }
// blendv takes its second source where the mask is set, hence b before a.
inline Lanes8 sel(Mask8 m, Lanes8 a, Lanes8 b) { return Lanes8(_mm256_blendv_ps(b.v, a.v, m.v)); }
// Where a lane of either input is NaN, min and max return the second operand. That makes
// vmin(vmax(x, lo), hi) turn a NaN x into lo.
inline Lanes8 vmin(Lanes8 a, Lanes8 b) { return Lanes8(_mm256_min_ps(a.v, b.v)); }
inline Lanes8 vmax(Lanes8 a, Lanes8 b) { return Lanes8(_mm256_max_ps(a.v, b.v)); }
// -0.0f has just the sign bit set, and andnot clears that bit.
inline Lanes8 vabs(Lanes8 a) { return Lanes8(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)); }
inline Lanes8 vfloor(Lanes8 a) { return Lanes8(_mm256_floor_ps(a.v)); }
inline Lanes8 vsqrt(Lanes8 a) { return Lanes8(_mm256_sqrt_ps(a.v)); }
inline Lanes8 vfma(Lanes8 a, Lanes8 b, Lanes8 c) { return Lanes8(_mm256_fmadd_ps(a.v, b.v, c.v)); }
// Builds 2^n by writing n + 127 into the exponent bits: n = 3 gives 130 << 23, which reads as 8.0.
// Holds for whole n from -126 to 127.
inline Lanes8 vpow2i(Lanes8 n) {
    const __m256i e = _mm256_add_epi32(_mm256_cvtps_epi32(n.v), _mm256_set1_epi32(127));
    return Lanes8(_mm256_castsi256_ps(_mm256_slli_epi32(e, 23)));
}
inline Lanes8 vnearest(Lanes8 x) { return Lanes8(_mm256_round_ps(x.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)); }
// The and with 3 works on two's complement, so negative quadrants wrap: -1 becomes 3 and 5 becomes
// 1.
inline Lanes8 vquadrant(Lanes8 q) {
    return Lanes8(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_cvtps_epi32(q.v), _mm256_set1_epi32(3))));
}
// The index is truncated and not checked; the caller keeps it inside the table, in masked-out
// lanes too.
inline Lanes8 gather(const float* table, Lanes8 index) {
    return Lanes8(_mm256_i32gather_ps(table, _mm256_cvttps_epi32(index.v), 4));
}

// A 16-entry table from two in-register permutes instead of a gather.
inline Lanes8 lookup16(const float* table, Lanes8 index) {
    const __m256i i = _mm256_cvttps_epi32(index.v);
    // The permute uses the low three bits of an index, so index 11 picks entry 3 of both halves;
    // the compare with 7 then chooses hi, which is table[11].
    const __m256 lo = _mm256_permutevar8x32_ps(_mm256_loadu_ps(table), i);
    const __m256 hi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(table + 8), i);
    return Lanes8(_mm256_blendv_ps(lo, hi, _mm256_castsi256_ps(_mm256_cmpgt_epi32(i, _mm256_set1_epi32(7)))));
}

}  // namespace
}  // namespace brunmoor::ui::shading

#include "ui/visualiser/lane_math.h"

namespace brunmoor::ui::shading {
namespace {
inline Lanes8 vexp(Lanes8 x) { return fastExp(x); }
inline Lanes8 vsin(Lanes8 x) { return fastSin(x); }
inline void vsincos(Lanes8 x, Lanes8& s, Lanes8& c) { fastSinCos(x, s, c); }
inline Lanes8 vatan2(Lanes8 y, Lanes8 x) { return fastAtan2(y, x); }

// packArgb on every lane: clamp to 0..1 (NaN to 0), round to 8 bits, pack.
template <class Colour>
inline void storeArgb(const Colour& c, std::uint32_t* out) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), k255 = _mm256_set1_ps(255.0f),
                 half = _mm256_set1_ps(0.5f);
    const auto byte = [&](Lanes8 v) {
        // zero stands second in the max, which is what turns NaN into 0. Adding 0.5 before
        // truncating rounds: 0.5 becomes 128.
        return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(v.v, zero), one), k255), half));
    };
    const __m256i px =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(byte(c.r), 16), _mm256_slli_epi32(byte(c.g), 8)), byte(c.b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_or_si256(px, _mm256_set1_epi32(static_cast<int>(0xff000000u))));
}
}  // namespace
}  // namespace brunmoor::ui::shading

#include "ui/visualiser/row_kernel.h"

namespace brunmoor::ui::shading {

// Lanes8 sits in an unnamed namespace, so this instantiation stays apart from the SSE2 one
// although the type names match.
void shadeRowAvx2(const PreparedRecord& P, const SegmentList& segs, const RowSpan& s) noexcept {
    shadeRowLanes<Lanes8>(P, segs, s);
}

}  // namespace brunmoor::ui::shading
