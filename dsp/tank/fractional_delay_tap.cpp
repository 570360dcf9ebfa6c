#include "dsp/tank/fractional_delay_tap.h"

#include "dsp/oversampling/half_band_2x_stage.h"

#include <cmath>
#include <numbers>

namespace brunmoor::dsp {

namespace {
// Window shape: about 90 dB of rejection past 0.6 of the Nyquist frequency
// for 32 taps.
constexpr double kBeta = 9.0;
}  // namespace

void FractionalDelayTap::set(int num, int den) noexcept {
    if (den < 1) den = 1;
    whole_ = num / den;
    const double frac = static_cast<double>(num - whole_ * den) / den;
    fractional_ = frac > 0.0 && whole_ >= kHalfLength;
    if (!fractional_) {
        if (frac >= 0.5) ++whole_;
        if (whole_ < 1) whole_ = 1;
        return;
    }
    const double norm = detail::bessel_i0(kBeta);
    double h[kLength];
    double sum = 0.0;
    for (int j = 0; j < kLength; ++j) {
        // Distance of this sample from the read point, in samples.
        const double t = (kHalfLength - j) - frac;
        const double x = t / kHalfLength;
        const double window = x * x < 1.0 ? detail::bessel_i0(kBeta * std::sqrt(1.0 - x * x)) / norm : 0.0;
        const double sinc = std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        h[j] = sinc * window;
        sum += h[j];
    }
    for (int j = 0; j < kLength; ++j) h_[j] = static_cast<float>(h[j] / sum);
}

}  // namespace brunmoor::dsp
