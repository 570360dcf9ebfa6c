/*
 * Tests the fits of the plate and spring references against the measured tables they expose, and
 * the 4x4 solver offered by the same class. The fitted loss is turned back into reverb times and
 * the fitted allpass coefficient into group delay, so errors are judged in measured quantities.
 * The solver cases cover correct solutions, which triangle is read, and what happens to the output
 * on failure.
 */
#include "dsp/tank/reference_damping_fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brunmoor::dsp {
namespace {

using Fitter = IrSpectrumAutoFitter;

TEST(ReferenceFit, PlateReproducesItsReverbTimesAndFindsTheLowestCorner) {
    const FittedAcousticProfile p = Fitter::fit1957SteelPlateReference();
    // The bending-wave corner lands on the bottom of the search grid.
    EXPECT_DOUBLE_EQ(p.dispersionTransitionHz, 15.0);
    EXPECT_LT(p.dispersionRelRmse, 0.1);
    EXPECT_LT(p.t60RelRmse, 0.03);
    for (const BandMeasurement& row : Fitter::kPlateData) {
        // An amplitude decaying as e^(-loss * t) has fallen by 60 dB, a factor of 1000, at t =
        // ln(1000) / loss. A loss of 6.908 per second thus means a T60 of 1 s.
        const double t60 = kLn1000 / p.lossAt(row.hz);
        EXPECT_NEAR(t60 / row.t60Sec, 1.0, 0.05) << row.hz << " Hz";
    }
    // Spring-only fields keep their values before fitting.
    const FittedAcousticProfile unfitted;
    EXPECT_EQ(p.springBaseDelayLSec, unfitted.springBaseDelayLSec);
    EXPECT_EQ(p.springSectionAllpassCoeff[0], unfitted.springSectionAllpassCoeff[0]);
}

TEST(ReferenceFit, SpringLossIsRateIndependentAndDispersionStaysInRange) {
    const FittedAcousticProfile ref = Fitter::fitHelicalSpringReference(44100.0);
    EXPECT_LT(ref.t60RelRmse, 0.06);
    for (const BandMeasurement& row : Fitter::kSpringData) {
        EXPECT_NEAR(kLn1000 / ref.lossAt(row.hz) / row.t60Sec, 1.0, 0.1) << row.hz << " Hz";
    }
    for (double fs : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0}) {
        SCOPED_TRACE(fs);
        const FittedAcousticProfile s = Fitter::fitHelicalSpringReference(fs);
        // Exact equality is intended: the loss terms must not depend on the sample rate at all,
        // whereas the allpass coefficients below may vary with it and are held only to a range.
        EXPECT_EQ(s.c0, ref.c0);
        EXPECT_EQ(s.c_inv, ref.c_inv);
        EXPECT_EQ(s.c1, ref.c1);
        EXPECT_EQ(s.c2, ref.c2);
        EXPECT_EQ(s.t60RelRmse, ref.t60RelRmse);
        EXPECT_EQ(s.dispersionTransitionHz, 4250.0);
        for (double a : s.springSectionAllpassCoeff) {
            EXPECT_GE(a, -0.988);
            EXPECT_LE(a, -0.05);
        }
        // The left delay is 0.94 and the right 1.07 of a common bulk delay, so dividing by 0.94
        // recovers it. A bulk of 20 ms gives 18.8 ms left and 21.4 ms right.
        const double bulkMs = s.springBaseDelayLSec / 0.94 * 1000.0;
        EXPECT_GE(bulkMs, 15.0);
        EXPECT_LE(bulkMs, 36.0);
        EXPECT_NEAR(s.springBaseDelayRSec, 1.07 * bulkMs / 1000.0, 1e-12);
    }
}

TEST(ReferenceFit, SpringChainPlusBulkDelayFollowsTheMeasuredGroupDelay) {
    const double fs = 48000.0;
    const FittedAcousticProfile s = Fitter::fitHelicalSpringReference(fs);
    EXPECT_LT(s.dispersionRelRmse, 0.02);
    const double bulkMs = s.springBaseDelayLSec / 0.94 * 1000.0;
    for (const auto& pt : Fitter::kSpringGroupDelayCurve) {
        // The chain supplies the frequency-dependent part and the bulk delay a constant, so the
        // measured curve must be compared with their sum.
        const double model = Fitter::springChainGroupDelayMs(s.springSectionAllpassCoeff, pt[0], fs) + bulkMs;
        EXPECT_NEAR(model / pt[1], 1.0, 0.04) << pt[0] << " Hz";
    }
}

TEST(SpdSolver, SolvesWithTheLowerTriangleOnly) {
    const double b[4] = {1.0, -2.0, 3.5, 0.25};
    double x[4] = {};
    const double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    ASSERT_TRUE(Fitter::solveSpd4x4(identity, b, x));
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(x[i], b[i]);

    const double spd[4][4] = {{4, 0, 0, 0}, {1, 3, 0, 0}, {0.5, -0.2, 2, 0}, {0.1, 0.3, 0.4, 5}};
    double garbage[4][4];
    // A solver that read anything above the diagonal would pick up 1e6 and miss the solution by
    // far.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) garbage[i][j] = (j > i) ? 1e6 : spd[i][j];
    ASSERT_TRUE(Fitter::solveSpd4x4(garbage, b, x));
    for (int i = 0; i < 4; ++i) {
        double Ax = 0.0;
        // Mirrors the lower triangle to form the full symmetric product; the entry at row 0,
        // column 1 is taken from spd[1][0] = 1.
        for (int j = 0; j < 4; ++j) Ax += (j <= i ? spd[i][j] : spd[j][i]) * x[j];
        EXPECT_NEAR(Ax, b[i], 1e-12);
    }
}

TEST(SpdSolver, FailsOnSingularOrNaNPivotAndLeavesOutputAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double b[4] = {1.0, 1.0, 1.0, 1.0};
    // Entries stand for symmetric matrices given by their lower triangle. In the second, the next
    // pivot is 1 - 1 * 1 = 0. NaN makes ordered comparisons false, so a pivot test written as p <=
    // 0 would let the last two through.
    const double cases[][4][4] = {
        {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},    // zero first pivot
        {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},    // singular
        {{nan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},  // NaN pivot
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, nan, 1, 0}, {0, 0, 0, 1}},  // NaN reaching a pivot
    };
    for (const auto& A : cases) {
        // The 7.0 is a marker: a failed solve must leave x untouched, partial results included.
        double x[4] = {7.0, 7.0, 7.0, 7.0};
        EXPECT_FALSE(Fitter::solveSpd4x4(A, b, x));
        for (double v : x) EXPECT_EQ(v, 7.0);
    }
}

}  // namespace
}  // namespace brunmoor::dsp
