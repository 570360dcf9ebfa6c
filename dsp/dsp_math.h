#pragma once
// Small numerical helpers shared by the per-sample code.

#include <algorithm>
#include <cmath>

namespace brunmoor::dsp {

// The engine's tanh: the [9/8] Pade approximant up to |x| = 4.8, the exact
// exponential form beyond (argument capped at 20).
inline double padeTanh(double x) {
    if (x > 4.8) {
        const double t = std::exp(-2.0 * std::min(x, 20.0));
        return (1.0 - t) / (1.0 + t);
    }
    if (x < -4.8) {
        const double t = std::exp(2.0 * std::max(x, -20.0));
        return -(1.0 - t) / (1.0 + t);
    }
    const double x2 = x * x;
    const double num = x * ((((x2 + 990.0) * x2 + 135135.0) * x2 + 4729725.0) * x2 + 34459425.0);
    const double den = (((45.0 * x2 + 13860.0) * x2 + 945945.0) * x2 + 16216200.0) * x2 + 34459425.0;
    return num / den;
}

}  // namespace brunmoor::dsp
