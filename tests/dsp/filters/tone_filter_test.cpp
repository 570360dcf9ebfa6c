#include "dsp/filters/adaa_output_soft_clipper.h"
#include "dsp/filters/clean_tpt_one_pole.h"
#include "dsp/filters/non_linear_zdf_filter.h"
#include "dsp/dsp_math.h"
#include "dsp/filters/stereo_width.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace brunmoor::dsp;

namespace {

constexpr double kPi = std::numbers::pi;

// Amplitude of the component at freqHz in a steady-state signal, by
// correlation over a whole number of periods.
template <typename Step>
double measureGain(double fs, double freqHz, double amplitude, Step&& step) {
    const int settle = static_cast<int>(fs * 0.5);
    const int periods = 40;
    const int n = static_cast<int>(std::round(periods * fs / freqHz));
    const double w = 2.0 * kPi * freqHz / fs;
    for (int i = 0; i < settle; ++i) step(amplitude * std::sin(w * i));
    double re = 0.0, im = 0.0;
    for (int i = settle; i < settle + n; ++i) {
        const double y = step(amplitude * std::sin(w * i));
        re += y * std::sin(w * i);
        im += y * std::cos(w * i);
    }
    return 2.0 * std::hypot(re, im) / n / amplitude;
}

}  // namespace

// With tiny signals the saturation is transparent, and the filter is the
// trapezoidal state-variable filter: the analog two-pole prototype evaluated
// at the prewarped frequency tan(pi f / fs) / tan(pi fc / fs).
TEST(ToneFilter, SmallSignalResponseMatchesThePrewarpedTwoPole) {
    struct Case { double fs, cutoff, reso, morph, freq; };
    const Case cases[] = {
        {48000, 1000, 0.0, 0.0, 1000},   // low-pass at the corner: 1/k = -3 dB
        {48000, 1000, 0.35, 0.0, 250},   // pass band
        {48000, 1000, 0.35, 0.0, 4000},  // 12 dB per octave above
        {48000, 200, 0.9, 0.5, 200},     // band-pass peak 1/k
        {48000, 200, 0.9, 0.5, 2000},
        {48000, 5000, 0.35, 1.0, 5000},  // high-pass
        {48000, 5000, 0.35, 1.0, 1250},
        {48000, 12000, 0.6, 0.0, 12000},
        {96000, 3000, 0.2, 0.0, 6000},
    };
    for (const auto& c : cases) {
        NonLinearZdfFilter f;
        f.prepare(c.fs);
        f.updateCoefficients(c.cutoff, c.reso);
        const double gain =
            measureGain(c.fs, c.freq, 1e-4, [&](double x) { return f.processSamplePrecomputed(x, c.morph); });

        const double k = 1.41421356 - 1.28 * c.reso;
        const double wa = std::tan(kPi * c.freq / c.fs) / std::tan(kPi * c.cutoff / c.fs);
        const std::complex<double> den(1.0 - wa * wa, k * wa);
        const double num = c.morph == 0.0 ? 1.0 : (c.morph == 0.5 ? wa : wa * wa);
        const double expected = num / std::abs(den);
        EXPECT_NEAR(gain, expected, 2e-3 * expected)
            << "fc " << c.cutoff << " r " << c.reso << " morph " << c.morph << " f " << c.freq;
    }
}

TEST(ToneFilter, CoefficientsFollowTheCutoffAndResonanceGuards) {
    struct Case { double fs, cutoff, reso, usedFc, k; };
    const Case cases[] = {
        {48000, 20000, 0.35, 20000, 1.41421356 - 0.448},
        {48000, 30000, 0.35, 21120, 1.41421356 - 0.448},   // 0.44 fs
        {192000, 20000, 0.35, 41750, 1.41421356 - 0.448},  // stretched top at high rates
        {192000, 18000, 0.35, 18000, 1.41421356 - 0.448},
        {96000, 20000, 0.35, 20000, 1.41421356 - 0.448},   // below 120 kHz no stretch
        {48000, 10, 0.35, 25, 1.41421356 - 0.448},
        {48000, 1000, 1.15, 1000, -0.05778644},
        {48000, 1000, 3.0, 1000, -0.05778644},
        {48000, 1000, -0.2, 1000, 1.41421356},
    };
    for (const auto& c : cases) {
        NonLinearZdfFilter f;
        f.prepare(c.fs);
        ASSERT_TRUE(f.updateCoefficients(c.cutoff, c.reso));
        EXPECT_NEAR(f.integratorGain(), std::tan(kPi * c.usedFc / c.fs), 1e-7 * f.integratorGain())
            << c.fs << " Hz, cutoff " << c.cutoff;
        EXPECT_NEAR(f.damping(), c.k, 1e-12) << "resonance " << c.reso;
    }
}

TEST(ToneFilter, CoefficientCacheAndRightChannelCopy) {
    NonLinearZdfFilter left, right;
    left.prepare(48000);
    right.prepare(48000);
    ASSERT_TRUE(left.updateCoefficients(2000.0, 0.5));
    const double g = left.integratorGain();

    EXPECT_FALSE(left.updateCoefficients(2000.0 * (1 + 0.9e-5), 0.5 + 0.9e-6));
    EXPECT_EQ(left.integratorGain(), g);
    EXPECT_EQ(left.cachedCutoff(), 2000.0);
    EXPECT_TRUE(left.updateCoefficients(2000.0 * (1 + 1.1e-5), 0.5));
    EXPECT_TRUE(left.updateCoefficients(2000.0 * (1 + 1.1e-5), 0.5 + 1.1e-6));

    right.copyCoefficientsFrom(left);
    EXPECT_EQ(right.integratorGain(), left.integratorGain());
    EXPECT_EQ(right.damping(), left.damping());
    EXPECT_EQ(right.cachedCutoff(), left.cachedCutoff());
    EXPECT_EQ(right.cachedResonance(), left.cachedResonance());
    // Same coefficients and input: the pair runs in lockstep.
    for (int i = 0; i < 500; ++i) {
        const double x = std::sin(0.05 * i);
        EXPECT_EQ(left.processSamplePrecomputed(x, 0.3), right.processSamplePrecomputed(x, 0.3));
    }

    // A new prepare forgets the cache even for the same values.
    left.prepare(48000);
    EXPECT_EQ(left.cachedCutoff(), -1.0);
    EXPECT_TRUE(left.updateCoefficients(2000.0 * (1 + 1.1e-5), 0.5 + 1.1e-6));
}

// The state does not depend on the morph, so intermediate morphs are exact
// blends of the neighbouring responses.
TEST(ToneFilter, ANonFiniteCutoffDoesNotStickInTheCache) {
    // A NaN cutoff (from modulation by a NaN envelope) poisons the cache; the
    // next finite cutoff must replace it, or the filter keeps NaN coefficients
    // through every later reset.
    NonLinearZdfFilter f;
    f.prepare(48000);
    f.updateCoefficients(std::nan(""), 0.35);
    f.reset();
    EXPECT_TRUE(f.updateCoefficients(1000.0, 0.35));
    EXPECT_EQ(f.cachedCutoff(), 1000.0);
    double y = 0.0;
    for (int i = 0; i < 200; ++i) y = f.processSamplePrecomputed(std::sin(0.1 * i), 0.0);
    EXPECT_TRUE(std::isfinite(y));
    EXPECT_NE(y, 0.0);
}

TEST(ToneFilter, MorphBlendsNeighbouringResponses) {
    NonLinearZdfFilter f[5];
    const double morphs[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
    for (auto& x : f) {
        x.prepare(48000);
        x.updateCoefficients(1500.0, 0.7);
    }
    for (int i = 0; i < 2000; ++i) {
        const double x = 0.8 * std::sin(0.013 * i) + 0.5 * std::sin(0.31 * i);  // driven into the saturation
        double y[5];
        for (int j = 0; j < 5; ++j) y[j] = f[j].processSamplePrecomputed(x, morphs[j]);
        EXPECT_NEAR(y[1], 0.5 * (y[0] + y[2]), 1e-12);
        EXPECT_NEAR(y[3], 0.5 * (y[2] + y[4]), 1e-12);
    }
}

TEST(ToneFilter, FullResonanceSelfOscillatesWithinBoundsForTenSeconds) {
    struct Case { double fs, cutoff, morph, inputAmp; };
    const Case cases[] = {
        {48000, 1000, 0.0, 0.0},    // a single click, then silence
        {48000, 15000, 0.5, 0.0},
        {192000, 20000, 1.0, 0.0},
        {48000, 300, 0.0, 10.0},    // hard drive at the resonance
        {48000, 6000, 1.0, 10.0},
    };
    for (const auto& c : cases) {
        NonLinearZdfFilter f;
        f.prepare(c.fs);
        f.updateCoefficients(c.cutoff, 1.12 + 0.03);
        const int n = static_cast<int>(10 * c.fs);
        double peak = 0.0, lastSecondEnergy = 0.0;
        for (int i = 0; i < n; ++i) {
            double x = c.inputAmp * std::sin(2 * kPi * c.cutoff * i / c.fs);
            if (i == 0) x += 0.01;
            const double y = f.processSamplePrecomputed(x, c.morph);
            ASSERT_TRUE(std::isfinite(y)) << "sample " << i;
            peak = std::max(peak, std::abs(y));
            if (i >= n - static_cast<int>(c.fs)) lastSecondEnergy += y * y;
        }
        const double rms = std::sqrt(lastSecondEnergy / c.fs);
        EXPECT_LT(peak, c.inputAmp > 0 ? 3.0 * c.inputAmp : 5.0) << "cutoff " << c.cutoff;
        EXPECT_GT(rms, 0.1) << "cutoff " << c.cutoff << ": the oscillation died away";
    }
}

TEST(TptOnePole, HighPassIsThreeDbDownAtTheCornerAndBlocksDc) {
    // Trapezoidal one-pole: the analog high-pass at the prewarped frequency.
    struct Case { double fs, corner, usedCorner, freq; };
    const Case cases[] = {
        {48000, 135, 135, 135},      // -3 dB
        {48000, 600, 600, 600},
        {44100, 85, 85, 4410},
        {48000, 85, 85, 40},
        {48000, 30000, 23040, 6000},  // limited to 0.48 fs
    };
    for (const auto& c : cases) {
        CleanTptOnePole hp;
        hp.prepare(c.fs);
        hp.updateCutoff(c.corner);
        const double wa = std::tan(kPi * c.freq / c.fs) / std::tan(kPi * c.usedCorner / c.fs);
        const double expected = wa / std::hypot(1.0, wa);
        const double gain = measureGain(c.fs, c.freq, 0.5, [&](double x) { return hp.processHighPass(x); });
        EXPECT_NEAR(gain, expected, 2e-3) << "corner " << c.corner << " at " << c.freq;
    }
    CleanTptOnePole hp;
    hp.prepare(48000);
    hp.updateCutoff(20.3, 20.0);
    double y = 0.0;
    for (int i = 0; i < 48000; ++i) y = hp.processHighPass(1.0);
    EXPECT_NEAR(y, 0.0, 1e-6);
}

TEST(TptOnePole, LowPassIsTheComplementOfTheHighPass) {
    CleanTptOnePole lp, hp;
    lp.prepare(48000);
    hp.prepare(48000);
    lp.updateCutoff(700.0);
    hp.updateCutoff(700.0);
    for (int i = 0; i < 2000; ++i) {
        const double x = std::sin(0.07 * i) + 0.3 * std::sin(1.9 * i);
        EXPECT_NEAR(lp.processLowPass(x) + hp.processHighPass(x), x, 1e-12);
    }
    CleanTptOnePole dc;
    dc.prepare(48000);
    dc.updateCutoff(700.0);
    double y = 0.0;
    for (int i = 0; i < 4800; ++i) y = dc.processLowPass(0.5);
    EXPECT_NEAR(y, 0.5, 1e-9);
}

TEST(TptOnePole, LowCutCornerFloorAndCache) {
    // A corner below the floor runs at the floor: same output as 20 Hz.
    CleanTptOnePole a, b;
    a.prepare(48000);
    b.prepare(48000);
    a.updateCutoff(5.0, 20.0);
    b.updateCutoff(20.0, 20.0);
    for (int i = 0; i < 100; ++i) {
        const double x = std::sin(0.001 * i);
        EXPECT_EQ(a.processHighPass(x), b.processHighPass(x));
    }
    EXPECT_FALSE(b.updateCutoff(20.0 * (1 + 0.5e-5), 20.0));
    EXPECT_TRUE(b.updateCutoff(20.0 * (1 + 2e-5), 20.0));
}

TEST(StereoWidth, UnityNarrowAndWide) {
    CleanTptOnePole sideHp;
    sideHp.prepare(48000);
    sideHp.updateCutoff(kWidthSideHighPassHz);

    double l = 0.7, r = -0.2;
    applyStereoWidth(l, r, 1.00005, sideHp);
    EXPECT_EQ(l, 0.7);
    EXPECT_EQ(r, -0.2);

    l = 0.7, r = -0.2;
    applyStereoWidth(l, r, 0.0, sideHp);
    EXPECT_DOUBLE_EQ(l, 0.25);
    EXPECT_DOUBLE_EQ(r, 0.25);

    l = 0.7, r = -0.2;
    applyStereoWidth(l, r, 0.5, sideHp);
    EXPECT_DOUBLE_EQ(l, 0.25 + 0.225);
    EXPECT_DOUBLE_EQ(r, 0.25 - 0.225);
    EXPECT_EQ(sideHp.state(), 0.0) << "narrowing must not advance the side high-pass";

    // Widening to 1.6 adds 0.6 x the side above 135 Hz and leaves the low end centred.
    auto sideGain = [&](double freq) {
        CleanTptOnePole hp;
        hp.prepare(48000);
        hp.updateCutoff(kWidthSideHighPassHz);
        return measureGain(48000, freq, 0.5, [&](double s) {
            double a = 0.1 + s, b = 0.1 - s;  // constant mid, side s
            applyStereoWidth(a, b, 1.6, hp);
            EXPECT_NEAR(0.5 * (a + b), 0.1, 1e-12);
            return 0.5 * (a - b);
        });
    };
    EXPECT_NEAR(sideGain(8000), 1.6, 5e-3);
    EXPECT_NEAR(sideGain(20), 1.0, 0.02);
}

TEST(SoftClipper, ConstantInputsSettleOnTheCurve) {
    struct Case { double x, y; };
    const Case cases[] = {{1.0, 0.874157}, {10.0, 1.771530}, {-3.0, -1.543487}, {0.0, 0.0}, {1e6, 1.8}};
    for (const auto& c : cases) {
        AdaaOutputSoftClipper clip;
        double y = 0.0;
        for (int i = 0; i < 3; ++i) y = clip.process(c.x);
        EXPECT_NEAR(y, c.y, 1e-5) << "x = " << c.x;
        EXPECT_NEAR(y, c.x / std::sqrt(1.0 + (25.0 / 81.0) * c.x * c.x), 1e-12);
    }
}

TEST(SoftClipper, OutputIsTheMeanOfTheCurveBetweenInputs) {
    AdaaOutputSoftClipper clip;
    // From rest, a step to 2 yields the curve's mean over [0, 2].
    const double y = clip.process(2.0);
    double mean = 0.0;
    const int steps = 100000;
    for (int i = 0; i < steps; ++i) mean += AdaaOutputSoftClipper::curve(2.0 * (i + 0.5) / steps);
    EXPECT_NEAR(y, mean / steps, 1e-9);

    // Steps below 1e-5 take the midpoint form and stay continuous with the quotient.
    const double a = clip.process(2.0 + 0.9e-5);
    const double b = clip.process(2.0 + 0.9e-5 + 1.1e-5);
    EXPECT_NEAR(a, AdaaOutputSoftClipper::curve(2.0 + 0.45e-5), 1e-12);
    EXPECT_NEAR(b, a, 1e-5);
    EXPECT_TRUE(std::isfinite(a));

    clip.reset();
    EXPECT_EQ(clip.process(0.0), 0.0);
}

// The pure-circuit path runs both channels' filters (and its ceiling) as a
// pair: each channel must come out with the bits it has alone, through the
// tanh's rational range and beyond it (one channel driven far harder), with
// both halves of the morph and different coefficients per channel.
TEST(ToneFilter, APairFilteredTogetherHasTheBitsOfEachFilterAlone) {
    for (const double morph : {0.2, 0.5, 0.85}) {
        NonLinearZdfFilter pairL, pairR, aloneL, aloneR;
        for (NonLinearZdfFilter* f : {&pairL, &pairR, &aloneL, &aloneR}) f->prepare(192000.0);
        pairL.updateCoefficients(900.0, 0.9);
        aloneL.updateCoefficients(900.0, 0.9);
        pairR.updateCoefficients(2500.0, 0.3);
        aloneR.updateCoefficients(2500.0, 0.3);
        for (int n = 0; n < 4000; ++n) {
            const double xL = 0.8 * std::sin(0.013 * n), xR = (n / 500 % 2 ? 40.0 : 0.5) * std::sin(0.029 * n);
            double yL, yR;
            NonLinearZdfFilter::processPairPrecomputed(pairL, pairR, xL, xR, morph, yL, yR);
            ASSERT_EQ(yL, aloneL.processSamplePrecomputed(xL, morph)) << n;
            ASSERT_EQ(yR, aloneR.processSamplePrecomputed(xR, morph)) << n;
            double tL = yL, tR = 3.0 * yR;
            padeTanhPair(tL, tR);
            ASSERT_EQ(tL, padeTanh(yL));
            ASSERT_EQ(tR, padeTanh(3.0 * yR));
        }
    }
}
