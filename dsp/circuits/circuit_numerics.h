#pragma once
// Helpers of the drive channel and its circuits: a first-order step whose
// coefficients are shared between several states, a clamp that maps NaN to a
// chosen fallback, a finiteness check, and an exponential and log(1 + x) that
// are as accurate as the library's (within a few units in the last place) but
// inline and branch-light, for the solvers' inner loops.

#include "dsp/dsp_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace brunmoor::dsp::circuit {

// Transposed direct form first-order step (as FirstOrderSection, with the
// state held apart from the coefficients): y = b0*x + z; z = b1*x - a1*y.
[[gnu::always_inline]] inline double firstOrderStep(double x, double b0, double b1, double a1, double& z) noexcept {
    const double y = b0 * x + z;
    z = b1 * x - a1 * y;
    return y;
}

// Clamp to [lo, hi]; NaN gives `nanValue`.
[[gnu::always_inline]] inline double clampOr(double x, double lo, double hi, double nanValue) noexcept {
    if (x > hi) return hi;
    if (x >= lo) return x;
    if (x < lo) return lo;
    return nanValue;
}

[[gnu::always_inline]] inline bool allFinite(double a) noexcept { return std::isfinite(a); }
template <typename... T>
[[gnu::always_inline]] inline bool allFinite(double a, T... rest) noexcept { return std::isfinite(a) && allFinite(rest...); }

// Solution of the 3x3 system J x = f by Cramer's rule, expanded along the
// first row. `det` is returned with it so that the caller can reject a
// singular (or NaN) system; x is meaningless then. T is double or a lane
// vector: the same operations in the same order either way.
template <typename T>
struct Cramer3 {
    T det;
    T x1, x2, x3;
};

template <typename T>
[[gnu::always_inline]] inline Cramer3<T> solveCramer3(T j11, T j12, T j13, T j21, T j22, T j23, T j31, T j32,
                                                      T j33, T f1, T f2, T f3) noexcept {
    const T m1 = j22 * j33 - j23 * j32;
    const T m2 = j21 * j33 - j23 * j31;
    const T m3 = j21 * j32 - j22 * j31;
    const T det = j11 * m1 - j12 * m2 + j13 * m3;
    const T invDet = 1.0 / det;
    return {det,
            (f1 * m1 - j12 * (f2 * j33 - j23 * f3) + j13 * (f2 * j32 - j22 * f3)) * invDet,
            (j11 * (f2 * j33 - j23 * f3) - f1 * m2 + j13 * (j21 * f3 - f2 * j31)) * invDet,
            (j11 * (j22 * f3 - f2 * j32) - j12 * (j21 * f3 - f2 * j31) + f1 * m3) * invDet};
}

namespace detail {
[[gnu::always_inline]] inline double bitsToDouble(std::uint64_t b) noexcept {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}
[[gnu::always_inline]] inline std::uint64_t doubleToBits(double d) noexcept {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
// Adding and subtracting 1.5 * 2^52 rounds a double of magnitude below 2^51
// to the nearest integer in the default rounding mode.
inline constexpr double kRoundMagic = 6755399441055744.0;
inline constexpr double kLog2e = 1.4426950408889634;
// ln 2 split so that k * kLn2Hi is exact for |k| < 2^20.
inline constexpr double kLn2Hi = 0.6931471803691238;
inline constexpr double kLn2Lo = 1.9082149292705877e-10;
}  // namespace detail

// e^x for x in [-708, 709] (callers keep their arguments in range), relative
// error below 5e-16: the argument is reduced to r = x - k ln 2 with
// |r| <= ln 2 / 2 and e^r is the Taylor polynomial through r^13 (truncation
// below 1e-17), evaluated in Estrin's scheme.
[[gnu::always_inline]] inline double accurateExp(double x) noexcept {
    using namespace detail;
    const double kd = (x * kLog2e + kRoundMagic) - kRoundMagic;
    const double r = (x - kd * kLn2Hi) - kd * kLn2Lo;
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    const double p01 = 1.0 + r;
    const double p23 = 1.0 / 2.0 + r * (1.0 / 6.0);
    const double p45 = 1.0 / 24.0 + r * (1.0 / 120.0);
    const double p67 = 1.0 / 720.0 + r * (1.0 / 5040.0);
    const double p89 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
    const double p1011 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
    const double p1213 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
    const double lo = (p01 + r2 * p23) + r4 * (p45 + r2 * p67);
    const double hi = (p89 + r2 * p1011) + r4 * p1213;
    const double p = lo + r8 * hi;
    const auto k = static_cast<std::int64_t>(kd);
    return p * bitsToDouble(static_cast<std::uint64_t>(k + 1023) << 52);
}

// log(1 + w) for w >= 0, relative error below 5e-16. Small w use the series of
// 2 atanh(w / (2 + w)) directly, larger ones split 1 + w into m 2^e with m
// within [1/sqrt 2, sqrt 2) first, so the series argument stays below 0.172.
[[gnu::always_inline]] inline double accurateLog1p(double w) noexcept {
    using namespace detail;
    double s, base = 0.0;
    if (w < 0.4142135623730950) {
        s = w / (2.0 + w);
    } else {
        const double v = 1.0 + w;
        // The rounding of 1 + w, carried into the series argument.
        const double c = (w - (v - 1.0)) / v;
        std::uint64_t bits = doubleToBits(v);
        int e = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
        bits = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;  // m in [1, 2)
        double m = bitsToDouble(bits);
        if (m > 1.4142135623730951) {
            m *= 0.5;
            ++e;
        }
        const double s0 = (m - 1.0) / (m + 1.0);
        s = s0 + 0.5 * c * (1.0 - s0 * s0);
        base = e * kLn2Hi + (e * kLn2Lo);
    }
    // 2 atanh(s) = 2s (1 + s^2/3 + s^4/5 + ...), |s| < 0.172: terms through s^24.
    const double s2 = s * s;
    const double s4 = s2 * s2;
    const double s8 = s4 * s4;
    const double q0 = (1.0 / 3.0 + s2 * (1.0 / 5.0)) + s4 * (1.0 / 7.0 + s2 * (1.0 / 9.0));
    const double q1 = (1.0 / 11.0 + s2 * (1.0 / 13.0)) + s4 * (1.0 / 15.0 + s2 * (1.0 / 17.0));
    const double q2 = (1.0 / 19.0 + s2 * (1.0 / 21.0)) + s4 * (1.0 / 23.0 + s2 * (1.0 / 25.0));
    const double q = q0 + s8 * (q1 + s8 * q2);
    return base + (2.0 * s + 2.0 * s * (s2 * q));
}

// The engine's tanh (padeTanh: the [9/8] Pade form up to |x| = 4.8, the
// exponential form beyond) with its exponential inline. From |x| = 19.5 on
// the exponential form gives exactly +-1, so the exponential is skipped there.
[[gnu::always_inline]] inline double padeTanhInline(double x) noexcept {
    const double ax = std::fabs(x);
    if (ax > 4.8) {
        if (ax >= 19.5) return x > 0.0 ? 1.0 : -1.0;
        const double t = accurateExp(-2.0 * ax);
        const double th = (1.0 - t) / (1.0 + t);
        return x > 0.0 ? th : -th;
    }
    return padeTanhRational(x);
}

}  // namespace brunmoor::dsp::circuit
