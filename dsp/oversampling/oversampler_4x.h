#pragma once

#include "dsp/oversampling/half_band_2x_stage.h"

namespace brunmoor::dsp {

// Linear-phase 4x (or 2x) oversampling around a per-sample kernel: two
// cascaded Kaiser half-band stages. The kernel is any callable taking and
// returning one double; it keeps state, so it is called in time order at the
// oversampled rate. One instance per signal path (each channel owns one).
class Oversampler4x {
public:
    static constexpr int kStage1SideTaps = 48;  // base rate <-> 2x, 191 taps
    static constexpr int kStage2SideTaps = 20;  // 2x <-> 4x, 79 taps
    static constexpr double kStage1Beta = 13.4;
    static constexpr double kStage2Beta = 12.6;
    // Whole base-rate delays of the two paths with an identity kernel.
    // 4x: s1 up 94 + s2 up/down 39 + s1 down (odd) 95 = 228 at 2x.
    // 2x: s1 up 94 + s1 down (even) 96 = 190 at 2x.
    static constexpr int kLatency4x = 114;
    static constexpr int kLatency2x = 95;

    Oversampler4x() noexcept : s1_(kStage1Beta), s2_(kStage2Beta) {}

    // Zeroes the histories of both stages.
    void clear() noexcept;

    // Four kernel calls per input sample.
    template <class Kernel>
    double process(double x, Kernel&& kernel) {
        double a = 0.0, b = 0.0;
        s1_.upsample(x, a, b);

        double a1 = 0.0, a2 = 0.0;
        s2_.upsample(a, a1, a2);
        const double y1 = kernel(a1);
        const double y2 = kernel(a2);
        const double m1 = s2_.downsampleEven(y1, y2);

        double b1 = 0.0, b2 = 0.0;
        s2_.upsample(b, b1, b2);
        const double y3 = kernel(b1);
        const double y4 = kernel(b2);
        const double m2 = s2_.downsampleEven(y3, y4);

        // The odd alignment makes the total delay a whole base-rate count.
        return s1_.downsampleOdd(m1, m2);
    }

    // Two kernel calls per input sample through the first stage only; the
    // second stage keeps whatever history it had.
    template <class Kernel>
    double process2x(double x, Kernel&& kernel) {
        double a = 0.0, b = 0.0;
        s1_.upsample(x, a, b);
        const double ya = kernel(a);
        const double yb = kernel(b);
        return s1_.downsampleEven(ya, yb);
    }

    // process() of two instances with one kernel for both: kernel(xl, xr, yl, yr)
    // takes the k-th oversampled sample of each and writes both results.
    // Each instance sees the same operations as in its own process().
    template <class StereoKernel>
    static void processStereo(Oversampler4x& l, Oversampler4x& r, double xl, double xr, StereoKernel&& kernel,
                              double& yl, double& yr) {
        double al = 0.0, bl = 0.0, ar = 0.0, br = 0.0;
        l.s1_.upsample(xl, al, bl);
        r.s1_.upsample(xr, ar, br);

        double l1 = 0.0, l2 = 0.0, r1 = 0.0, r2 = 0.0;
        l.s2_.upsample(al, l1, l2);
        r.s2_.upsample(ar, r1, r2);
        double zl1, zr1, zl2, zr2;
        kernel(l1, r1, zl1, zr1);
        kernel(l2, r2, zl2, zr2);
        const double ml1 = l.s2_.downsampleEven(zl1, zl2);
        const double mr1 = r.s2_.downsampleEven(zr1, zr2);

        l.s2_.upsample(bl, l1, l2);
        r.s2_.upsample(br, r1, r2);
        kernel(l1, r1, zl1, zr1);
        kernel(l2, r2, zl2, zr2);
        const double ml2 = l.s2_.downsampleEven(zl1, zl2);
        const double mr2 = r.s2_.downsampleEven(zr1, zr2);

        yl = l.s1_.downsampleOdd(ml1, ml2);
        yr = r.s1_.downsampleOdd(mr1, mr2);
    }

    // process2x() of two instances with one stereo kernel.
    template <class StereoKernel>
    static void processStereo2x(Oversampler4x& l, Oversampler4x& r, double xl, double xr, StereoKernel&& kernel,
                                double& yl, double& yr) {
        double al = 0.0, bl = 0.0, ar = 0.0, br = 0.0;
        l.s1_.upsample(xl, al, bl);
        r.s1_.upsample(xr, ar, br);
        double zal, zar, zbl, zbr;
        kernel(al, ar, zal, zar);
        kernel(bl, br, zbl, zbr);
        yl = l.s1_.downsampleEven(zal, zbl);
        yr = r.s1_.downsampleEven(zar, zbr);
    }

private:
    HalfBand2xStage<kStage1SideTaps> s1_;
    HalfBand2xStage<kStage2SideTaps> s2_;
};

} // namespace brunmoor::dsp
