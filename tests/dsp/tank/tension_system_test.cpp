/*
 * Checks that the prebuilt terms of the tension equations give the same answer as writing the
 * equations out in full. For each tension and rate the coupling matrices are made first, build()
 * takes them with h and qcc, and solve() then receives the four band sums. The dense path forms
 * the same matrix and right-hand side directly and uses the fitter's solver as reference.
 */
#include "dsp/tank/tension_system.h"
#include "dsp/tank/reference_damping_fitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace brunmoor::dsp {
namespace {

// The coupling matrices of a tension amount, as the tank builds them.
void couplingOf(double gamma, double eta[4][4], double tau[4][4]) {
    static constexpr double kEta[4][4] = {
        {1.0, 1.0, 1.0, 1.0}, {280.0, 25.0, 0.0, 0.0}, {65.0, 85.0, 12.0, 0.0}, {25.0, 35.0, 22.0, 4.0}};
    // Products of two couplings grow linearly with gamma: at 18, m is 6 and t about 4.24. At 0
    // both matrices vanish, leaving the identity and a zero right-hand side.
    const double m = std::sqrt(2.0 * gamma), t = std::sqrt(gamma);
    const double diag[4] = {0.0, 16.0 * t, 38.0 * t, 88.0 * t};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            eta[r][c] = kEta[r][c] * m;
            tau[r][c] = r == c ? diag[r] : 0.0;
        }
}

// The system written out term by term from the band sums, solved by the
// factorisation: what the cached terms must reproduce.
void solveDense(const double eta[4][4], const double tau[4][4], double h, const double qcc[4], const double s1[4],
                const double s2[4], const double s3[4], const double s4[4], double x[4]) {
    double M[4][4], y[4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double e = 0.0;
            for (int c = 0; c < 4; ++c) {
                // Per band this is a quadratic form in eta and tau with weights s1, s2 and qcc. It
                // cannot go negative while s1 * qcc >= s2 * s2, which the test's sums satisfy
                // (band 1: 7.75e7 against 14400), so M stays positive definite.
                e += s1[c] * eta[i][c] * eta[j][c];
                e += s2[c] * (eta[i][c] * tau[j][c] + tau[i][c] * eta[j][c]);
                e += qcc[c] * tau[i][c] * tau[j][c];
            }
            M[i][j] = (i == j ? 1.0 : 0.0) + h * h * e;
        }
        y[i] = 0.0;
        for (int c = 0; c < 4; ++c) y[i] += h * (s3[c] * eta[i][c] + s4[c] * tau[i][c]);
    }
    // ASSERT_TRUE needs a function returning void, so the solution leaves through x.
    ASSERT_TRUE(IrSpectrumAutoFitter::solveSpd4x4(M, y, x));
}

TEST(TensionSystem, SolvesTheSystemOfTheBandSumsAtEveryTensionAndRate) {
    const double qcc[4] = {0.0, 3.1e4, 2.4e4, 1.7e4};
    // Sums large enough that the coupling terms weigh as much as the identity.
    const double s1[4] = {400.0, 2500.0, 70.0, 3.0};
    const double s2[4] = {0.0, -120.0, 40.0, 22.0};
    const double s3[4] = {0.31, -0.07, 0.012, -0.004};
    const double s4[4] = {0.0, 0.02, -0.015, 0.006};
    for (double gamma : {0.0, 1e-3, 18.0, 120.0}) {
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            SCOPED_TRACE(testing::Message() << "tension " << gamma << " at " << rate << " Hz");
            double eta[4][4], tau[4][4];
            couplingOf(gamma, eta, tau);
            const double h = 0.5 / rate;
            TensionSystemTerms terms;
            // Must precede solve(), which is given only the sums; a change of eta, tau, h or qcc
            // needs a new build.
            terms.build(eta, tau, h, qcc);
            double want[4], got[4];
            solveDense(eta, tau, h, qcc, s1, s2, s3, s4, want);
            ASSERT_TRUE(terms.solve(s1, s2, s3, s4, got));
            // At tension 0 the expected solution is all zeros, and this floor makes the tolerance
            // 1e-312, in effect demanding exact zeros.
            double norm = 1e-300;
            for (double v : want) norm = std::max(norm, std::fabs(v));
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-12 * norm);
        }
    }
}

}  // namespace
}  // namespace brunmoor::dsp
