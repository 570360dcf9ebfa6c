#pragma once
// Minimal stand-in; the full stage replaces this file.
// Linear-phase 4x/2x oversampler around a per-sample kernel. This stand-in
// holds each input sample for the oversampled calls and averages the results.

namespace brunmoor::dsp {

class Oversampler4x {
public:
    // Four kernel calls per base-rate sample, in time order.
    template <class Kernel>
    double process(double x, Kernel&& kernel) {
        const double y1 = kernel(x);
        const double y2 = kernel(x);
        const double y3 = kernel(x);
        const double y4 = kernel(x);
        return 0.25 * (y1 + y2 + y3 + y4);
    }

    // Two kernel calls per base-rate sample, in time order.
    template <class Kernel>
    double process2x(double x, Kernel&& kernel) {
        const double y1 = kernel(x);
        const double y2 = kernel(x);
        return 0.5 * (y1 + y2);
    }

    // Zeroes every history; coefficients stay.
    void clear() noexcept {}
};

}  // namespace brunmoor::dsp
