#pragma once
// The number-type vocabulary of the visualiser's pixel function. The function
// is written once over a number type V (shading_kernel.h); this file gives the
// scalar type, float with the C library's maths, which is the reference the
// vector types (visualiser_lanes_*.cpp) are held to. min and max follow the
// SSE rule (a < b ? a : b), so a NaN resolves the same way in every type.

#include <cmath>

namespace brunmoor::ui::shading {

inline bool anyOf(bool m) { return m; }
inline bool both(bool a, bool b) { return a && b; }
inline bool either(bool a, bool b) { return a || b; }
inline float sel(bool m, float a, float b) { return m ? a : b; }
inline float vmin(float a, float b) { return a < b ? a : b; }
inline float vmax(float a, float b) { return a > b ? a : b; }
inline float vabs(float a) { return std::fabs(a); }
inline float vfloor(float a) { return std::floor(a); }
inline float vsqrt(float a) { return std::sqrt(a); }
inline float vexp(float a) { return std::exp(a); }
inline float vsin(float a) { return std::sin(a); }
inline void vsincos(float a, float& s, float& c) {
    s = std::sin(a);
    c = std::cos(a);
}
inline float vatan2(float y, float x) { return std::atan2(y, x); }
// table[index] for a whole, in-range index.
inline float gather(const float* table, float index) { return table[static_cast<int>(index)]; }
// The same for a table of 16 entries (index 0..15).
inline float lookup16(const float* table, float index) { return table[static_cast<int>(index)]; }

}  // namespace brunmoor::ui::shading
