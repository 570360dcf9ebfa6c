#pragma once

namespace brunmoor::dsp {

// 4x (or 2x) oversampling around a per-sample kernel: two cascaded 2x
// half-band stages. The kernel is any callable taking and returning one
// double; it keeps state, so it is called in time order at the oversampled
// rate. Stage1 sits between the base rate and 2x, Stage2 between 2x and 4x;
// each offers upsample(x, first, second) and downsample(first, second).
// `Stage1Return` is the first stage's decimation after the second stage's
// round trip (a stage may need another alignment there than on its own).
template <class Stage1, class Stage2, double (Stage1::*Stage1Return)(double, double) noexcept = &Stage1::downsample>
class HalfBandCascade {
public:
    // Zeroes the histories of both stages.
    void clear() noexcept {
        s1_.clear();
        s2_.clear();
    }

    // Four kernel calls per input sample.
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

        return (s1_.*Stage1Return)(m1, m2);
    }

    // Two kernel calls per input sample through the first stage only; the
    // second stage keeps whatever history it had.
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
    static void processStereo(HalfBandCascade& l, HalfBandCascade& r, double xl, double xr, StereoKernel&& kernel,
                              double& yl, double& yr) {
        double al = 0.0, bl = 0.0, ar = 0.0, br = 0.0;
        upsampleBoth(l.s1_, r.s1_, xl, xr, al, bl, ar, br);

        double l1 = 0.0, l2 = 0.0, r1 = 0.0, r2 = 0.0;
        upsampleBoth(l.s2_, r.s2_, al, ar, l1, l2, r1, r2);
        double zl1, zr1, zl2, zr2;
        kernel(l1, r1, zl1, zr1);
        kernel(l2, r2, zl2, zr2);
        double ml1, mr1;
        downsampleBoth(l.s2_, r.s2_, zl1, zl2, zr1, zr2, ml1, mr1);

        upsampleBoth(l.s2_, r.s2_, bl, br, l1, l2, r1, r2);
        kernel(l1, r1, zl1, zr1);
        kernel(l2, r2, zl2, zr2);
        double ml2, mr2;
        downsampleBoth(l.s2_, r.s2_, zl1, zl2, zr1, zr2, ml2, mr2);

        yl = (l.s1_.*Stage1Return)(ml1, ml2);
        yr = (r.s1_.*Stage1Return)(mr1, mr2);
    }

    // process2x() of two instances with one stereo kernel.
    template <class StereoKernel>
    static void processStereo2x(HalfBandCascade& l, HalfBandCascade& r, double xl, double xr, StereoKernel&& kernel,
                                double& yl, double& yr) {
        double al = 0.0, bl = 0.0, ar = 0.0, br = 0.0;
        upsampleBoth(l.s1_, r.s1_, xl, xr, al, bl, ar, br);
        double zal, zar, zbl, zbr;
        kernel(al, ar, zal, zar);
        kernel(bl, br, zbl, zbr);
        downsampleBoth(l.s1_, r.s1_, zal, zbl, zar, zbr, yl, yr);
    }

protected:
    // The two channels' stages stepped together where the stage offers it
    // (with each channel's bits), one after the other otherwise.
    template <class Stage>
    static void upsampleBoth(Stage& l, Stage& r, double xl, double xr, double& l1, double& l2, double& r1,
                             double& r2) {
        if constexpr (requires { Stage::upsamplePair(l, r, xl, xr, l1, l2, r1, r2); }) {
            Stage::upsamplePair(l, r, xl, xr, l1, l2, r1, r2);
        } else {
            l.upsample(xl, l1, l2);
            r.upsample(xr, r1, r2);
        }
    }

    template <class Stage>
    static void downsampleBoth(Stage& l, Stage& r, double l1, double l2, double r1, double r2, double& yl,
                               double& yr) {
        if constexpr (requires { Stage::downsamplePair(l, r, l1, l2, r1, r2, yl, yr); }) {
            Stage::downsamplePair(l, r, l1, l2, r1, r2, yl, yr);
        } else {
            yl = l.downsample(l1, l2);
            yr = r.downsample(r1, r2);
        }
    }

    HalfBandCascade() = default;
    HalfBandCascade(const Stage1& s1, const Stage2& s2) noexcept : s1_(s1), s2_(s2) {}

    Stage1 s1_;
    Stage2 s2_;
};

} // namespace brunmoor::dsp
