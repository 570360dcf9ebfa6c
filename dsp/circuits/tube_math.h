#pragma once
// Numerical functions shared by the two tube stages: x^0.4 without the
// library power, and the pair (softplus, sigmoid) from one table of cubics or,
// more exactly, without library exp/log.

#include <cstdint>
#include <cstring>
#include <cmath>

namespace brunmoor::dsp {

namespace tube_math_detail {
[[gnu::always_inline]] inline double fromBits(std::uint64_t b) noexcept {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}
[[gnu::always_inline]] inline std::uint64_t toBits(double d) noexcept {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
// 2^k for an exponent inside the normal range.
[[gnu::always_inline]] inline double exp2Int(int k) noexcept {
    return fromBits(static_cast<std::uint64_t>(k + 1023) << 52);
}
inline constexpr double kTwoPowR5[5] = {1.0, 1.3195079107728942, 1.7411011265922482,
                                        2.2973967099940698, 3.0314331330207964};
}  // namespace tube_math_detail

// The mantissa polynomial of fast_pow_0_4: m^0.4 / 0.8913... for m in
// [0.5, 1). T is a double or a two-lane vector.
template <typename T>
[[gnu::always_inline]] inline T pow04MantissaPolynomial(T m) noexcept {
    const T i = (m - 0.75) * (4.0 / 3.0);
    return 1.0 + i * (0.4 + i * (-0.12 + i * (0.064 + i * (-0.0416 + i * (0.029952 + i * (-0.0229632 + i * 0.01837056))))));
}

// x^0.4 for x > 0, relative error below 4e-6. Returns 0 for x <= 0 and
// passes infinities and NaN through the library power.
[[gnu::always_inline]] inline double fast_pow_0_4(double x) noexcept {
    using namespace tube_math_detail;
    if (!(x > 0.0)) return 0.0;
    const std::uint64_t bits = toBits(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    double m;
    int e;
    if (biased == 0 || biased == 0x7ff) {
        if (biased == 0x7ff) return std::pow(x, 0.4);
        m = std::frexp(x, &e);  // subnormal
    } else {
        // x = m * 2^e with m in [0.5, 1)
        m = fromBits((bits & 0x800fffffffffffffULL) | 0x3fe0000000000000ULL);
        e = biased - 1022;
    }
    int q = e / 5;
    int r = e - 5 * q;
    if (r < 0) {
        r += 5;
        q -= 1;
    }
    const double p = pow04MantissaPolynomial(m);
    return p * 0.8913012289830093 * kTwoPowR5[r] * exp2Int(2 * q);
}

// The exponent's share of fast_pow_0_4 for every biased exponent b of a
// double: 2^(0.4 (b - 1022)) times the polynomial's constant factor, so that
// x^0.4 = p(m) * kPow04Scale.byExponent[b] for x = m 2^(b - 1022), m in
// [0.5, 1). Entries outside the normal range are never read.
struct Pow04ExponentScale {
    static constexpr int kExponents = 2048;
    double byExponent[kExponents];
};
extern const Pow04ExponentScale kPow04Scale;

// fast_pow_0_4 with the exponent's factor read from kPow04Scale instead of
// split into fifths: a shorter chain of dependent operations, the same
// accuracy (it differs from fast_pow_0_4 only in the rounding of the
// product).
[[gnu::always_inline]] inline double fastPow04Scaled(double x) noexcept {
    using namespace tube_math_detail;
    if (!(x > 0.0)) return 0.0;
    const std::uint64_t bits = toBits(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0 || biased == 0x7ff) return fast_pow_0_4(x);
    const double m = fromBits((bits & 0x800fffffffffffffULL) | 0x3fe0000000000000ULL);
    return pow04MantissaPolynomial(m) * kPow04Scale.byExponent[biased];
}

struct SoftplusSigmoid {
    double softplus;  // ln(1 + e^z)
    double sigmoid;   // 1 / (1 + e^-z), the derivative of softplus
};

// Softplus over -34..34 as one piecewise cubic: on each interval of 1/16 the
// cubic Hermite interpolant of ln(1 + e^z) and its slope at the interval's
// ends, stored as the coefficients of c0 + t (c1 + t (c2 + t c3)) in the
// position t (0..1) within the interval. Its error is below 5e-9; the sigmoid
// is the cubic's own derivative, so a Newton solver using both sees a
// consistent slope.
struct SoftplusTable {
    static constexpr double kLow = -34.0, kHigh = 34.0;
    static constexpr double kStepsPerUnit = 16.0;
    static constexpr int kIntervals = static_cast<int>((kHigh - kLow) * kStepsPerUnit);
    struct alignas(32) Cubic {
        double c0, c1, c2, c3;
    };
    Cubic cubic[kIntervals];
};
extern const SoftplusTable kSoftplusTable;

// The table's interval and position for z inside -34..34.
[[gnu::always_inline]] inline void softplusTablePosition(double z, int& index, double& t) noexcept {
    const double s = (z - SoftplusTable::kLow) * SoftplusTable::kStepsPerUnit;
    index = static_cast<int>(s);
    index = index < SoftplusTable::kIntervals ? index : SoftplusTable::kIntervals - 1;
    t = s - static_cast<double>(index);
}

[[gnu::always_inline]] inline SoftplusSigmoid softplusSigmoid(double z) noexcept {
    if (z > SoftplusTable::kHigh) return {z, 1.0};
    if (z < SoftplusTable::kLow) return {0.0, 0.0};
    if (!(z == z)) return {z, z};
    int i;
    double t;
    softplusTablePosition(z, i, t);
    const SoftplusTable::Cubic& c = kSoftplusTable.cubic[i];
    return {c.c0 + t * (c.c1 + t * (c.c2 + t * c.c3)),
            (c.c1 + t * (2.0 * c.c2 + t * (3.0 * c.c3))) * SoftplusTable::kStepsPerUnit};
}

// The pair to within 2e-8 (softplus) and 5e-10 (sigmoid) of the library
// forms, from a ninth-order exponential and a log series: the reference the
// table is checked against.
[[gnu::always_inline]] inline SoftplusSigmoid softplusSigmoidExact(double z) noexcept {
    using namespace tube_math_detail;
    if (z > 34.0) return {z, 1.0};
    if (z < -34.0) return {0.0, 0.0};
    if (!(z == z)) return {z, z};
    const double az = std::fabs(z);
    // A = e^-|z| = 2^k * e^r
    // floor without a library call; the argument lies in [-49, 0.5]
    const double fk = 0.5 - az * 1.4426950408889634;
    int k = static_cast<int>(fk);
    if (fk < static_cast<double>(k)) --k;
    const double r = -az - k * 0.6931471803691238 - k * 1.9082149292705877e-10;
    const double pr =
        1.0 + r * (1.0 + r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0 +
        r * (1.0 / 720.0 + r * (1.0 / 5040.0 + r * (1.0 / 40320.0))))))));
    const double A = pr * exp2Int(k);
    const double y = A / (A + 2.0);
    const double y2 = y * y;
    const double L = 2.0 * y *
        (1.0 + y2 * (1.0 / 3.0 + y2 * (1.0 / 5.0 + y2 * (1.0 / 7.0 + y2 * (1.0 / 9.0 + y2 * (1.0 / 11.0 + y2 * (1.0 / 13.0)))))));
    if (z >= 0.0) return {z + L, 1.0 / (1.0 + A)};
    return {L, A / (1.0 + A)};
}

}  // namespace brunmoor::dsp
