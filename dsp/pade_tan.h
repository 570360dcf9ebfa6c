#pragma once
// Tangent for filter coefficient updates.

namespace brunmoor::dsp {

// The [7/6] Pade approximant of tan: relative error about 2e-9 at 0.44 * pi
// and 2.4e-8 at 0.48 * pi, the largest argument any cutoff update produces.
inline double padeTan(double x) {
    const double x2 = x * x;
    const double num = x * (135135.0 + x2 * (-17325.0 + x2 * (378.0 - x2)));
    const double den = 135135.0 + x2 * (-62370.0 + x2 * (3150.0 - 28.0 * x2));
    return num / den;
}

}  // namespace brunmoor::dsp
