#include "dsp/circuits/tube_math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brunmoor::dsp;

// Both forms of x^0.4: the exponent split into fifths, and the exponent's
// factor read from a table.
TEST(FastPow04, StaysWithinFourMillionthsRelativeOverTheWholeRange) {
    struct Form { const char* name; double (*pow04)(double); };
    const Form forms[] = {{"split", [](double x) { return fast_pow_0_4(x); }},
                          {"scaled", [](double x) { return fastPow04Scaled(x); }}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        double worst = 0.0;
        // Dense over several octaves (every mantissa and every exponent residue
        // mod 5), then sparse out to extreme magnitudes including subnormals.
        for (double x = 1e-3; x < 1e3; x *= 1.0003) {
            worst = std::fmax(worst, std::fabs(f.pow04(x) / std::pow(x, 0.4) - 1.0));
        }
        for (double x = 1e-310; x < 1e300; x *= 1.37) {
            worst = std::fmax(worst, std::fabs(f.pow04(x) / std::pow(x, 0.4) - 1.0));
        }
        EXPECT_LT(worst, 4e-6);

        struct Case { double x, expected; };
        const Case exact[] = {{1.0, 1.0}, {32.0, 4.0}, {1.0 / 32.0, 0.25}, {1024.0, 16.0}};
        for (const auto& c : exact) EXPECT_NEAR(f.pow04(c.x) / c.expected, 1.0, 4e-6) << c.x;
        EXPECT_EQ(f.pow04(0.0), 0.0);
        EXPECT_EQ(f.pow04(-2.0), 0.0);
        EXPECT_TRUE(std::isinf(f.pow04(INFINITY)));
    }
}

// The table's factor changes only the rounding of the product.
TEST(FastPow04, TheScaledFormIsTheSplitFormToTheLastFewBits) {
    for (double x = 1e-300; x < 1e300; x *= 1.0071) {
        ASSERT_NEAR(fastPow04Scaled(x) / fast_pow_0_4(x), 1.0, 1e-15) << x;
    }
}

// The tube stages' Newton solvers take the sigmoid as the slope of the
// softplus: it must be the slope of the very function they evaluate, or the
// iterations converge slowly or wander.
TEST(SoftplusSigmoid, FollowsTheLibraryFormsWithTheSigmoidAsTheSoftplusSlope) {
    struct Case { double z, softplus, sigmoid; };
    const Case fixed[] = {{0.0, std::log(2.0), 0.5}, {40.0, 40.0, 1.0}, {-40.0, 0.0, 0.0}};
    for (const auto& c : fixed) {
        const auto r = softplusSigmoid(c.z);
        EXPECT_NEAR(r.softplus, c.softplus, 5e-9) << c.z;
        EXPECT_NEAR(r.sigmoid, c.sigmoid, 1e-6) << c.z;
    }
    for (double z = -34.0; z <= 34.0; z += 0.0137) {
        const auto r = softplusSigmoid(z);
        const double sp = std::log1p(std::exp(z));
        const double sg = 1.0 / (1.0 + std::exp(-z));
        ASSERT_NEAR(r.softplus, sp, 5e-9 + 1e-15 * sp) << z;
        ASSERT_NEAR(r.sigmoid, sg, 1e-6) << z;
        const double h = 1e-5;
        const double slope = (softplusSigmoid(z + h).softplus - softplusSigmoid(z - h).softplus) / (2.0 * h);
        ASSERT_NEAR(r.sigmoid, slope, 1e-8) << z;
    }
}

TEST(SoftplusSigmoid, TheExactPairMatchesTheLibraryFormsAndSaturatesBeyond34) {
    struct Case { double z, softplus, sigmoid; };
    const Case fixed[] = {{0.0, std::log(2.0), 0.5}, {40.0, 40.0, 1.0}, {-40.0, 0.0, 0.0}};
    for (const auto& c : fixed) {
        const auto r = softplusSigmoidExact(c.z);
        EXPECT_NEAR(r.softplus, c.softplus, 2e-8 * c.softplus) << c.z;
        EXPECT_NEAR(r.sigmoid, c.sigmoid, 1e-15) << c.z;
    }
    for (double z = -34.0; z <= 34.0; z += 0.0137) {
        const auto r = softplusSigmoidExact(z);
        const double sp = std::log1p(std::exp(z));
        const double sg = 1.0 / (1.0 + std::exp(-z));
        ASSERT_NEAR(r.softplus, sp, 2e-8 * sp) << z;  // series truncation near z = 0
        ASSERT_NEAR(r.sigmoid, sg, 5e-10 * sg) << z;  // ninth-order exponential
    }
}
