#pragma once

#include "dsp/oversampling/polyphase_allpass_half_band_2x.h"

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

    // process() of two instances with one kernel for both: kernel(xl, xr, yl, yr)
    // takes the k-th oversampled sample of each and writes both results.
    // Each instance sees the same operations as in its own process().
    template <class StereoKernel>
    static void processStereo(ZeroLatencyOversampler4x& l, ZeroLatencyOversampler4x& r, double xl, double xr,
                              StereoKernel&& kernel, double& yl, double& yr) {
        double al = 0.0, bl = 0.0, ar = 0.0, br = 0.0;
        l.s1_.upsample(xl, al, bl);
        r.s1_.upsample(xr, ar, br);

        double l1 = 0.0, l2 = 0.0, r1 = 0.0, r2 = 0.0;
        l.s2_.upsample(al, l1, l2);
        r.s2_.upsample(ar, r1, r2);
        double zl1, zr1, zl2, zr2;
        kernel(l1, r1, zl1, zr1);
        kernel(l2, r2, zl2, zr2);
        const double ml1 = l.s2_.downsample(zl1, zl2);
        const double mr1 = r.s2_.downsample(zr1, zr2);

        l.s2_.upsample(bl, l1, l2);
        r.s2_.upsample(br, r1, r2);
        kernel(l1, r1, zl1, zr1);
        kernel(l2, r2, zl2, zr2);
        const double ml2 = l.s2_.downsample(zl1, zl2);
        const double mr2 = r.s2_.downsample(zr1, zr2);

        yl = l.s1_.downsample(ml1, ml2);
        yr = r.s1_.downsample(mr1, mr2);
    }

    // process2x() of two instances with one stereo kernel.
    template <class StereoKernel>
    static void processStereo2x(ZeroLatencyOversampler4x& l, ZeroLatencyOversampler4x& r, double xl, double xr,
                                StereoKernel&& kernel, double& yl, double& yr) {
        double al = 0.0, bl = 0.0, ar = 0.0, br = 0.0;
        l.s1_.upsample(xl, al, bl);
        r.s1_.upsample(xr, ar, br);
        double zal, zar, zbl, zbr;
        kernel(al, ar, zal, zar);
        kernel(bl, br, zbl, zbr);
        yl = l.s1_.downsample(zal, zbl);
        yr = r.s1_.downsample(zar, zbr);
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
