#pragma once
// Minimal stand-in; the full stage replaces this file.
// Minimum-phase 4x/2x oversampler around a per-sample kernel, and the dry
// phase alignment that runs the same filters with an identity kernel.

#include "dsp/polyphase_allpass_half_band_2x.h"

namespace brunmoor::dsp {

class ZeroLatencyOversampler4x {
public:
    template <class Kernel>
    double process(double x, Kernel&& kernel) {
        double a = 0.0, b = 0.0, a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0;
        s1_.upsample(x, a, b);
        s2_.upsample(a, a1, a2);
        const double y1 = kernel(a1);
        const double y2 = kernel(a2);
        const double m1 = s2_.downsample(y1, y2);
        s2_.upsample(b, b1, b2);
        const double y3 = kernel(b1);
        const double y4 = kernel(b2);
        const double m2 = s2_.downsample(y3, y4);
        return s1_.downsample(m1, m2);
    }

    template <class Kernel>
    double process2x(double x, Kernel&& kernel) {
        double a = 0.0, b = 0.0;
        s1_.upsample(x, a, b);
        const double ya = kernel(a);
        const double yb = kernel(b);
        return s1_.downsample(ya, yb);
    }

    double processPhaseAlign4x(double x) {
        return process(x, [](double v) { return v; });
    }
    double processPhaseAlign2x(double x) {
        return process2x(x, [](double v) { return v; });
    }

    void clear() noexcept {
        s1_.clear();
        s2_.clear();
    }

private:
    PolyphaseAllpassHalfBand2x<6> s1_;
    PolyphaseAllpassHalfBand2x<3> s2_;
};

}  // namespace brunmoor::dsp
