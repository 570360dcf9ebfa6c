#include "dsp/circuits/circuit_numerics.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brunmoor::dsp::circuit;

// The solvers replace library calls by these functions; a relative error far
// below what a Newton tolerance or the audio can notice keeps their results
// equal to the library-based ones to the last few bits.
TEST(CircuitNumerics, ExpAndLog1pAgreeWithTheLibraryToAFewUlps) {
    struct Range { double lo, hi, step; };
    double worstExp = 0.0;
    for (const Range& r : {Range{-708.0, 709.0, 0.0173}, Range{-1.0, 1.0, 1.37e-5}}) {
        for (double x = r.lo; x <= r.hi; x += r.step)
            worstExp = std::fmax(worstExp, std::fabs(accurateExp(x) / std::exp(x) - 1.0));
    }
    EXPECT_LT(worstExp, 5e-16);
    EXPECT_EQ(accurateExp(0.0), 1.0);

    double worstLog = 0.0;
    for (double w = 1e-12; w < 50.0; w *= 1.0001) {
        worstLog = std::fmax(worstLog, std::fabs(accurateLog1p(w) / std::log1p(w) - 1.0));
    }
    EXPECT_LT(worstLog, 5e-16);
    EXPECT_EQ(accurateLog1p(0.0), 0.0);
}

TEST(CircuitNumerics, ClampOrMapsNaNToItsFallback) {
    EXPECT_EQ(clampOr(std::nan(""), -1.0, 1.0, 0.25), 0.25);
    EXPECT_EQ(clampOr(3.0, -1.0, 1.0, 0.25), 1.0);
    EXPECT_EQ(clampOr(-3.0, -1.0, 1.0, 0.25), -1.0);
    EXPECT_EQ(clampOr(0.5, -1.0, 1.0, 0.25), 0.5);
}
