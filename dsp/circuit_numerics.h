#pragma once
// Helpers of the drive channel and its circuits: a first-order step whose
// coefficients are shared between several states, a clamp that maps NaN to a
// chosen fallback, and a finiteness check.

#include <cmath>

namespace brunmoor::dsp::circuit {

// Transposed direct form first-order step (as FirstOrderSection, with the
// state held apart from the coefficients): y = b0*x + z; z = b1*x - a1*y.
inline double firstOrderStep(double x, double b0, double b1, double a1, double& z) noexcept {
    const double y = b0 * x + z;
    z = b1 * x - a1 * y;
    return y;
}

// Clamp to [lo, hi]; NaN gives `nanValue`.
inline double clampOr(double x, double lo, double hi, double nanValue) noexcept {
    if (x > hi) return hi;
    if (x >= lo) return x;
    if (x < lo) return lo;
    return nanValue;
}

inline bool allFinite(double a) noexcept { return std::isfinite(a); }
template <typename... T>
inline bool allFinite(double a, T... rest) noexcept { return std::isfinite(a) && allFinite(rest...); }

}  // namespace brunmoor::dsp::circuit
