#include "dsp/dsp_math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brunmoor::dsp;

TEST(PadeTanh, FollowsTanhAndStaysWithinUnity) {
    double worst = 0.0;
    for (double x = -25.0; x <= 25.0; x += 0.001) {
        const double y = padeTanh(x);
        worst = std::max(worst, std::fabs(y - std::tanh(x)));
        ASSERT_LE(std::fabs(y), 1.0) << x;
        ASSERT_EQ(padeTanh(-x), -y) << x;
    }
    EXPECT_LT(worst, 2e-4);
    // Both sides of the switch to the exponential form meet.
    EXPECT_NEAR(padeTanh(4.8), padeTanh(std::nextafter(4.8, 5.0)), 2e-4);
    EXPECT_NEAR(padeTanh(0.5), std::tanh(0.5), 1e-12);
}

// The filters' prewarping takes tan of pi fc / fs up to 0.48 pi; the
// modulation bends by up to 4.5 octaves either way. Each approximation must
// hold its accuracy over the whole range it is used in.
TEST(DspMath, ApproximationsHoldTheirAccuracyOverTheRangesTheyServe) {
    struct Case {
        const char* what;
        double (*approx)(double);
        double (*exact)(double);
        double lo, hi, step, relTol;
    };
    const Case cases[] = {
        {"padeTan, filter prewarping", [](double x) { return padeTan(x); }, [](double x) { return std::tan(x); },
         0.0, 0.48 * M_PI, 0.0005, 3e-8},
        {"fastExp2, modulation", [](double e) { return fastExp2(e); }, [](double e) { return std::exp2(e); }, -4.5, 4.5,
         0.0037, 1e-4},
    };
    for (const Case& c : cases) {
        for (double x = c.lo; x <= c.hi; x += c.step) {
            const double want = c.exact(x);
            ASSERT_NEAR(c.approx(x), want, c.relTol * std::fabs(want) + 1e-15) << c.what << " at " << x;
        }
    }
    // Whole octaves are exact, so unmodulated settings come through unchanged.
    for (int k = -4; k <= 4; ++k) EXPECT_EQ(fastExp2(k), std::ldexp(1.0, k)) << k;
}

TEST(FastExp2, EachOctaveIsExactlyTwiceTheOneBelow) {
    // Arguments k + f with f a multiple of 1/256 are exact, so the whole
    // octave below zero (floor of a negative non-integer) and above it must
    // scale the same fraction's value by an exact power of two.
    for (int k = -5; k <= 4; ++k) {
        for (int j = 0; j < 256; ++j) {
            const double f = j / 256.0;
            ASSERT_EQ(fastExp2(k + f), std::ldexp(fastExp2(f), k)) << k << " + " << f;
        }
    }
}

TEST(FastExp2, NonFiniteArgumentsGiveTheLimitsInsteadOfAnIntegerOverflow) {
    // A NaN envelope passes the modulation's clamp; converting it to an int
    // would be undefined (the sanitiser build reports it).
    EXPECT_TRUE(std::isnan(fastExp2(std::nan(""))));
    EXPECT_EQ(fastExp2(INFINITY), INFINITY);
    EXPECT_EQ(fastExp2(-INFINITY), 0.0);
}

TEST(FirstOrderSection, RunsInTransposedDirectForm) {
    // y[n] = x[n] + 0.5 y[n-1]: the impulse response halves each sample.
    FirstOrderSection s{1.0, 0.0, -0.5, 0.0};
    EXPECT_EQ(s.process(1.0), 1.0);
    EXPECT_EQ(s.process(0.0), 0.5);
    EXPECT_EQ(s.process(0.0), 0.25);
    // A one-zero difference y = x - x[n-1].
    FirstOrderSection d{1.0, -1.0, 0.0, 0.0};
    EXPECT_EQ(d.process(3.0), 3.0);
    EXPECT_EQ(d.process(3.0), 0.0);
}

TEST(Rounding, GoesHalfAwayFromZero) {
    struct Case { double x; int r; };
    const Case cases[] = {{2.5, 3}, {-2.5, -3}, {1.49, 1}, {-0.5, -1}, {0.4999, 0}, {1.5, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(roundHalfAwayFromZero(c.x), c.r) << c.x;
        EXPECT_EQ(roundToIntClamped(c.x, -10, 10, 7), c.r) << c.x;
    }
    EXPECT_EQ(roundToIntClamped(1.5, 0, 1, 0), 1);
    EXPECT_EQ(roundToIntClamped(-0.4, 0, 2, 1), 0);
    EXPECT_EQ(roundToIntClamped(std::nan(""), 0, 2, 1), 1);
    EXPECT_EQ(roundToIntClamped(1e300, 0, 8, 0), 8);
}
