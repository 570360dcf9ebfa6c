/*
 * Fills the two constant tables read by the inline functions of tube_math.h: the exponent's share
 * of x^0.4 and the softplus cubics. The library math is spent here once, so the per-sample code
 * only looks values up.
 */
#include "dsp/circuits/tube_math.h"

#include <cmath>

namespace brunmoor::dsp {

namespace {

SoftplusTable buildSoftplusTable() noexcept {
    SoftplusTable table{};
    const double h = 1.0 / SoftplusTable::kStepsPerUnit;
    auto softplus = [](double z) { return z > 0.0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z)); };
    auto sigmoid = [](double z) { return z > 0.0 ? 1.0 / (1.0 + std::exp(-z)) : std::exp(z) / (1.0 + std::exp(z)); };
    for (int i = 0; i < SoftplusTable::kIntervals; ++i) {
        const double z0 = SoftplusTable::kLow + i * h, z1 = z0 + h;
        const double f0 = softplus(z0), f1 = softplus(z1);
        const double m0 = h * sigmoid(z0), m1 = h * sigmoid(z1);
        // The slopes are scaled by h because t runs over 0..1. At t = 1 the coefficients sum to f1
        // and the derivative to m1, so neighbouring intervals meet in both value and slope.
        table.cubic[i] = {f0, m0, 3.0 * (f1 - f0) - 2.0 * m0 - m1, 2.0 * (f0 - f1) + m0 + m1};
    }
    return table;
}

Pow04ExponentScale buildPow04ExponentScale() noexcept {
    using namespace tube_math_detail;
    Pow04ExponentScale table{};
    // Normal exponents only (biased 1..2046): e = biased - 1022 = 5q + r.
    for (int biased = 1; biased < 0x7ff; ++biased) {
        const int e = biased - 1022;
        int q = e / 5;
        int r = e - 5 * q;
        // Division truncates toward zero: e = -3 gives q = 0, r = -3, corrected to q = -1, r = 2,
        // hence 2^0.8 * 2^-2 = 2^-1.2.
        if (r < 0) {
            r += 5;
            q -= 1;
        }
        table.byExponent[biased] = (0.8913012289830093 * kTwoPowR5[r]) * std::ldexp(1.0, 2 * q);
    }
    return table;
}

}  // namespace

const Pow04ExponentScale kPow04Scale = buildPow04ExponentScale();

// Built when the library loads, before any audio runs.
const SoftplusTable kSoftplusTable = buildSoftplusTable();

}  // namespace brunmoor::dsp
