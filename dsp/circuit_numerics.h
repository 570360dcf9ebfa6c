#pragma once
// Numerics of the drive channel and its circuits: the engine's Padé tanh and
// tangent, a transposed first-order section and a clamp that maps NaN to a
// chosen fallback. Kept in their own namespace so they cannot collide with the
// engine-wide copies.

#include <cmath>

namespace brunmoor::dsp::circuit {

// [9/8] Padé tanh for |x| <= 4.8, exponential form beyond.
inline double padeTanh(double x) noexcept {
    if (x > 4.8) {
        const double t = std::exp(-2.0 * (x < 20.0 ? x : 20.0));
        return (1.0 - t) / (1.0 + t);
    }
    if (x < -4.8) {
        const double t = std::exp(2.0 * (x > -20.0 ? x : -20.0));
        return -(1.0 - t) / (1.0 + t);
    }
    const double x2 = x * x;
    const double num = (((x2 + 990.0) * x2 + 135135.0) * x2 + 4729725.0) * x2 + 34459425.0;
    const double den = (((45.0 * x2 + 13860.0) * x2 + 945945.0) * x2 + 16216200.0) * x2 + 34459425.0;
    return x * num / den;
}

// [7/6] Padé tangent used for filter prewarping.
inline double padeTan(double x) noexcept {
    const double x2 = x * x;
    return x * (135135.0 - x2 * (17325.0 - x2 * (378.0 - x2))) /
           (135135.0 - x2 * (62370.0 - x2 * (3150.0 - 28.0 * x2)));
}

// Transposed direct form first-order section: y = b0*x + z; z = b1*x - a1*y.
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
