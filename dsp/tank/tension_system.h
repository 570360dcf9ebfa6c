#pragma once
// The tank's per-sample 4 x 4 tension system with everything that depends
// only on the tension amount, the step and the linear weights multiplied out
// once, so that a sample only weighs the tables by its band sums.
//
// With h the half step, eta_c and tau_c the columns of the band coupling
// matrices and s1..s4 a sample's band sums, the system is
//   M = I + h^2 sum_c ( s1_c eta_c eta_c^T + s2_c (eta_c tau_c^T + tau_c eta_c^T)
//                       + qcc_c tau_c tau_c^T )
//   y = h sum_c ( s3_c eta_c + s4_c tau_c ).
// tau is diagonal. M is symmetric; its lower triangle is kept packed row by
// row: (0,0), (1,0), (1,1), (2,0), (2,1), (2,2), (3,0), (3,1), (3,2), (3,3).

#include "dsp/tank/symmetric_4x4_solve.h"

namespace brunmoor::dsp {

struct TensionSystemTerms {
    static constexpr int kEntries = 10;
    static constexpr int kPadded = 12;  // a whole number of vector steps

    alignas(32) double base[kPadded] = {};        // I + h^2 qcc_c tau_c tau_c^T
    alignas(32) double quad[4][kPadded] = {};     // per band: h^2 eta_c eta_c^T
    alignas(32) double mixed[4][kPadded] = {};    // per band: h^2 (eta_c tau_c^T + tau_c eta_c^T)
    alignas(32) double driveEta[4][4] = {};       // per band: h eta_c
    alignas(32) double driveTau[4] = {};          // h tau[c][c]

    // From the coupling matrices, the half step and each band's
    // sum of D alpha^2.
    void build(const double eta[4][4], const double tau[4][4], double halfStep, const double qcc[4]) {
        const double h2 = halfStep * halfStep;
        *this = TensionSystemTerms{};
        int k = 0;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j <= i; ++j, ++k) {
                if (i == j) {
                    base[k] = 1.0 + h2 * qcc[i] * tau[i][i] * tau[i][i];
                }
                for (int c = 0; c < 4; ++c) {
                    quad[c][k] = h2 * eta[i][c] * eta[j][c];
                    // eta_c tau_c^T is non-zero in column c only, tau_c eta_c^T in row c only.
                    double m = 0.0;
                    if (j == c) m += eta[i][c] * tau[c][c];
                    if (i == c) m += tau[c][c] * eta[j][c];
                    mixed[c][k] = h2 * m;
                }
            }
        }
        for (int c = 0; c < 4; ++c) {
            for (int i = 0; i < 4; ++i) driveEta[c][i] = halfStep * eta[i][c];
            driveTau[c] = halfStep * tau[c][c];
        }
    }

    // The matrix's part of the solve, from the band sums s1 and s2 alone
    // (which a sample knows before its drive arrives).
    [[gnu::always_inline]] inline Symmetric4x4Factor factor(const double s1[4], const double s2[4]) const {
        double m[kPadded];
        for (int k = 0; k < kPadded; ++k) m[k] = base[k];
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < kPadded; ++k) m[k] += s1[c] * quad[c][k] + s2[c] * mixed[c][k];
        const double M[4][4] = {
            {m[0], 0.0, 0.0, 0.0},
            {m[1], m[2], 0.0, 0.0},
            {m[3], m[4], m[5], 0.0},
            {m[6], m[7], m[8], m[9]},
        };
        return factorSymmetric4x4(M);
    }

    // The solve with the matrix's factor from the same s1, s2: false (x
    // untouched) where the factor is not ok.
    [[gnu::always_inline]] inline bool solveWith(const Symmetric4x4Factor& f, const double s3[4], const double s4[4],
                                                 double x[4]) const {
        if (!f.ok) return false;
        double y[4];
        for (int i = 0; i < 4; ++i) y[i] = s4[i] * driveTau[i];
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 4; ++i) y[i] += s3[c] * driveEta[c][i];
        applySymmetric4x4(f, y, x);
        return true;
    }

    // Solves the system of a sample's band sums; false (x untouched) where
    // the solve refuses.
    [[gnu::always_inline]] inline bool solve(const double s1[4], const double s2[4], const double s3[4],
                                             const double s4[4], double x[4]) const {
        return solveWith(factor(s1, s2), s3, s4, x);
    }
};

}  // namespace brunmoor::dsp
