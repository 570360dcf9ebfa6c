#pragma once
// Small numerical helpers shared by the engine, its stages and the filters.

#include <bit>
#include <cmath>
#include <cstdint>

namespace brunmoor::dsp {

// The [9/8] Pade approximant of tanh, the inner range of the engine's tanh
// (|x| <= 4.8). T is double or a lane vector: the same operations in the same
// order either way.
template <typename T>
[[gnu::always_inline]] inline T padeTanhRational(T x) noexcept {
    const T x2 = x * x;
    const T x4 = x2 * x2;
    const T x6 = x4 * x2;
    const T x8 = x4 * x4;
    const T num = x8 + 990.0 * x6 + 135135.0 * x4 + 4729725.0 * x2 + 34459425.0;
    const T den = 45.0 * x8 + 13860.0 * x6 + 945945.0 * x4 + 16216200.0 * x2 + 34459425.0;
    return x * num / den;
}

// The engine's tanh: the [9/8] Pade approximant up to |x| = 4.8, an exact
// exponential form beyond (argument limited to 20, where tanh is 1 in double).
inline double padeTanh(double x) noexcept {
    if (x > 4.8) {
        const double t = std::exp(-2.0 * std::fmin(x, 20.0));
        return (1.0 - t) / (1.0 + t);
    }
    if (x < -4.8) {
        const double t = std::exp(2.0 * std::fmax(x, -20.0));
        return -(1.0 - t) / (1.0 + t);
    }
    return padeTanhRational(x);
}

// padeTanh of two values at once: where both lie within the rational form's
// range, in one two-lane vector (the same operations, so the same bits as two
// calls); else two calls.
inline void padeTanhPair(double& a, double& b) noexcept {
    if (std::fabs(a) > 4.8 || std::fabs(b) > 4.8) {
        a = padeTanh(a);
        b = padeTanh(b);
        return;
    }
    using Pair = double __attribute__((vector_size(16)));
    const Pair t = padeTanhRational(Pair{a, b});
    a = t[0];
    b = t[1];
}

// The [7/6] Pade approximant of tan, used by the filter coefficient updates
// (arguments up to about 0.48 pi).
inline double padeTan(double x) noexcept {
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double x6 = x4 * x2;
    return x * (135135.0 - 17325.0 * x2 + 378.0 * x4 - x6) /
           (135135.0 - 62370.0 * x2 + 3150.0 * x4 - 28.0 * x6);
}

// Power of two for the modulation matrix; accurate for e in -4.5..4.5.
inline double fastExp2(double e) noexcept {
    // A NaN (modulation by non-finite input) or an infinity must not reach the
    // integer conversion below: NaN stays NaN, +inf gives inf, -inf gives 0.
    if (!std::isfinite(e)) return std::isnan(e) || e > 0.0 ? e : 0.0;
    // floor(e) by truncation, stepped down for negative non-integers (no
    // library call where the processor has no rounding instruction).
    int n = static_cast<int>(e);
    if (static_cast<double>(n) > e) --n;
    const double f = e - n;
    const double p =
        1.0 + f * (0.69314718055994529 +
                   f * (0.24022650695910069 + f * (0.053811083282072097 + f * 0.0128152291988819)));
    // Times 2^n, exact, from the exponent bits (no division for negative n).
    return p * std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
}

// First-order section in transposed direct form: y = b0 x + z; z = b1 x - a1 y.
struct FirstOrderSection {
    double b0 = 1.0;
    double b1 = 0.0;
    double a1 = 0.0;
    double z = 0.0;

    double process(double x) noexcept {
        const double y = b0 * x + z;
        z = b1 * x - a1 * y;
        return y;
    }
    void clear() noexcept { z = 0.0; }
};

// Rounding half away from zero (2.5 -> 3, -2.5 -> -3).
inline double roundHalfAwayFromZero(double x) noexcept { return std::round(x); }

// Rounds half away from zero and clamps into lo..hi; a non-finite value gives
// fallback.
inline int roundToIntClamped(double x, int lo, int hi, int fallback) noexcept {
    if (!std::isfinite(x)) return fallback;
    const double r = std::round(x);
    if (r <= static_cast<double>(lo)) return lo;
    if (r >= static_cast<double>(hi)) return hi;
    return static_cast<int>(r);
}

}  // namespace brunmoor::dsp
