#pragma once
// Minimal stand-in; the full stage replaces this file.
// Polyphase allpass half-band 2x interpolator/decimator with N sections per
// branch. This stand-in repeats on the way up and averages on the way down.

namespace brunmoor::dsp {

template <int N>
class PolyphaseAllpassHalfBand2x {
public:
    // One slow-rate sample in, two fast-rate samples out in time order.
    void upsample(double x, double& first, double& second) noexcept {
        first = x;
        second = x;
    }

    // One fast-rate pair in time order in, one slow-rate sample out.
    double downsample(double first, double second) noexcept { return 0.5 * (first + second); }

    // Zeroes the interpolator and decimator states; coefficients stay.
    void clear() noexcept {}
};

}  // namespace brunmoor::dsp
