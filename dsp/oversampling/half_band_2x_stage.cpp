/*
 * Designs the side taps of a half-band filter by weighting a sinc with a Kaiser window and
 * rescaling the result, and instantiates the stage for 48 and 20 taps per side.
 */
#include "dsp/oversampling/half_band_2x_stage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brunmoor::dsp::detail {

double bessel_i0(double x) noexcept {
    constexpr int kLastOrder = 28;
    constexpr double kRelativeStop = 1e-16;
    const double q = 0.25 * x * x;
    double sum = 1.0 + q;
    double term = q;
    if (term < kRelativeStop * sum) {
        return sum;
    }
    for (int m = 2; m <= kLastOrder; ++m) {
        // Each term follows from the previous one by q / m^2, which avoids separate powers and
        // factorials.
        term = term * q / static_cast<double>(m * m);
        sum += term;
        if (m < kLastOrder && term < kRelativeStop * sum) {
            return sum;
        }
    }
    return sum;
}

void designHalfBandCoefficients(double beta, int n, double* h) noexcept {
    const double pi = std::numbers::pi;
    const double i0Beta = bessel_i0(beta);
    const double halfWidth = 2.0 * n; // one more than the farthest tap
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double k = 2.0 * i + 1.0;
        const double sinc = std::sin(k * pi / 2.0) / (k * pi);
        // r stays below 1 (95 / 96 at the last of 48 taps), so the outermost tap keeps some
        // weight.
        const double r = k / halfWidth;
        const double window = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        h[i] = window * sinc;
        sum += h[i];
    }
    // Windowing shifts the sum, so it is restored here; both sides together then weigh 0.5, the
    // same as the centre tap.
    const double scale = 0.25 / sum;
    for (int i = 0; i < n; ++i) {
        h[i] *= scale;
    }
}

} // namespace brunmoor::dsp::detail

namespace brunmoor::dsp {
template class HalfBand2xStage<48>;
template class HalfBand2xStage<20>;
} // namespace brunmoor::dsp
