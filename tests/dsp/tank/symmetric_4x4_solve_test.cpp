/*
 * Compares the direct symmetric 4x4 solver with the factorising solver of the fitter on matrices
 * ranging from the identity to strongly coupled ones. A second case fixes the contract on its own:
 * the lower triangle alone defines the system, and a refused system returns false with the output
 * unchanged.
 */
#include "dsp/tank/symmetric_4x4_solve.h"
#include "dsp/tank/reference_damping_fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brunmoor::dsp {
namespace {

// Identity plus the rank-one terms g g^T of the given columns, scaled: the
// shape of the tank's tension equations (weak coupling near the identity, strong
// coupling with entries many orders above it).
void identityPlusOuterProducts(const double (&cols)[3][4], double scale, double (&M)[4][4]) {
    // With scale at or above zero the added part is positive semidefinite, so M stays positive
    // definite and solvable. For the columns used below, M[0][1] is scale * (280 + 25 + 0) = 305 *
    // scale.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double e = 0.0;
            for (const auto& g : cols) e += g[i] * g[j];
            M[i][j] = (i == j ? 1.0 : 0.0) + scale * e;
        }
    }
}

TEST(Symmetric4x4Solve, MatchesTheFactorisationFromWeakToStrongCoupling) {
    const double cols[3][4] = {{1.0, 280.0, 65.0, 25.0}, {1.0, 25.0, 85.0, 35.0}, {0.0, 16.0, 12.0, 88.0}};
    const double y[4] = {0.3, -1.2, 2.5, 0.04};
    // Scale 0 leaves the identity, where x equals y; at 1e3 the largest diagonal entry is about
    // 7.9e7.
    for (double scale : {0.0, 1e-9, 1e-4, 1.0, 1e3}) {
        SCOPED_TRACE(scale);
        double M[4][4];
        identityPlusOuterProducts(cols, scale, M);
        double want[4], got[4];
        ASSERT_TRUE(IrSpectrumAutoFitter::solveSpd4x4(M, y, want));
        ASSERT_TRUE(solveSymmetric4x4(M, y, got));
        double norm = 0.0;
        for (double v : want) norm = std::max(norm, std::fabs(v));
        // The tolerance follows the largest component, because a small component left over from
        // cancelling large terms cannot keep its own relative accuracy.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-9 * norm);
    }
}

TEST(Symmetric4x4Solve, ReadsTheLowerTriangleAndRefusesSingularOrNaNSystems) {
    const double y[4] = {1.0, 2.0, 3.0, 4.0};
    double x[4];
    const double lowerOnly[4][4] = {{2, 9e9, 9e9, 9e9}, {1, 2, 9e9, 9e9}, {0, 1, 2, 9e9}, {0, 0, 1, 2}};
    ASSERT_TRUE(solveSymmetric4x4(lowerOnly, y, x));
    // The tridiagonal (2, 1) system: x = (0, 1, 0, 2).
    const double expected[4] = {0.0, 1.0, 0.0, 2.0};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], expected[i], 1e-12);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first matrix, mirrored from its lower triangle, has two equal rows and so no unique
    // solution.
    const double refused[][4][4] = {
        {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},    // singular
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, nan, 1, 0}, {0, 0, 0, 1}},  // NaN
    };
    for (const auto& A : refused) {
        double out[4] = {7.0, 7.0, 7.0, 7.0};
        EXPECT_FALSE(solveSymmetric4x4(A, y, out));
        for (double v : out) EXPECT_EQ(v, 7.0);
    }
}

}  // namespace
}  // namespace brunmoor::dsp
