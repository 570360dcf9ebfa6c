#pragma once

#include "dsp/polyphase_allpass_half_band_2x.h"

namespace brunmoor::dsp {

// 4x (or 2x) oversampling around a per-sample kernel with no bulk delay:
// two cascaded polyphase allpass half-bands. Same call order and kernel
// contract as Oversampler4x. Its response shifts phase (group delay about
// 4.5 base samples at low frequencies for 4x, 3.5 for 2x), so a dry signal
// mixed with its output goes through processPhaseAlign4x/2x of an instance
// of its own.
class ZeroLatencyOversampler4x {
public:
    static constexpr int kStage1Sections = 6; // base rate <-> 2x
    static constexpr int kStage2Sections = 3; // 2x <-> 4x

    // Zeroes the section states of both stages.
    void clear() noexcept;

    template <class Kernel>
    double process(double x, Kernel&& kernel) {
        double a = 0.0, b = 0.0;
        s1_.upsample(x, a, b);

        double a1 = 0.0, a2 = 0.0;
        s2_.upsample(a, a1, a2);
        const double y1 = kernel(a1);
        const double y2 = kernel(a2);
        const double m1 = s2_.downsample(y1, y2);

        double b1 = 0.0, b2 = 0.0;
        s2_.upsample(b, b1, b2);
        const double y3 = kernel(b1);
        const double y4 = kernel(b2);
        const double m2 = s2_.downsample(y3, y4);

        return s1_.downsample(m1, m2);
    }

    // First stage only; the second stage's states are left as they are.
    template <class Kernel>
    double process2x(double x, Kernel&& kernel) {
        double a = 0.0, b = 0.0;
        s1_.upsample(x, a, b);
        const double ya = kernel(a);
        const double yb = kernel(b);
        return s1_.downsample(ya, yb);
    }

    // The same paths with an identity kernel: the phase response a signal
    // needs to line up with the kernel path.
    double processPhaseAlign4x(double x) noexcept;
    double processPhaseAlign2x(double x) noexcept;

private:
    PolyphaseAllpassHalfBand2x<kStage1Sections> s1_;
    PolyphaseAllpassHalfBand2x<kStage2Sections> s2_;
};

} // namespace brunmoor::dsp
