/*
 * Turns two built-in measurement tables into profiles of loss and dispersion. Both profile fits
 * first call fitDampingCurveLeastSquares, which solves a linear problem through solveSpd4x4 and
 * then refines the result against the reverb times. The plate fit goes on to a grid search for one
 * corner frequency, the spring fit to an alternating search for a base delay and four all-pass
 * coefficients. Errors are taken relative to the measured value throughout, so short and long
 * times count alike. No state is kept between calls.
 */
#include "dsp/tank/reference_damping_fitter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brunmoor::dsp {

// The row count 14 is repeated in the plate fit's loops, its e array, its divisor and the template
// instantiation, so a new row means changing them together.
const BandMeasurement IrSpectrumAutoFitter::kPlateData[14] = {
    {63.0, 3.24, 14.85},   {100.0, 3.74, 12.28},  {160.0, 4.02, 9.92},   {250.0, 4.10, 8.01},
    {400.0, 3.96, 6.38},   {630.0, 3.72, 5.10},   {1000.0, 3.36, 4.06},  {1600.0, 2.84, 3.22},
    {2500.0, 2.24, 2.58},  {4000.0, 1.56, 2.04},  {6300.0, 0.99, 1.63},  {8000.0, 0.73, 1.45},
    {10000.0, 0.53, 1.29}, {12500.0, 0.37, 1.16},
};

// The spring fit reads only the frequency and reverb time here; its group delays come from
// kSpringGroupDelayCurve.
const BandMeasurement IrSpectrumAutoFitter::kSpringData[11] = {
    {63.0, 2.52, 62.5},   {125.0, 2.86, 61.9},  {250.0, 3.04, 60.6},  {500.0, 2.91, 57.5},
    {800.0, 2.68, 53.0},  {1250.0, 2.34, 46.8}, {1800.0, 1.95, 41.2}, {2500.0, 1.51, 36.6},
    {3300.0, 1.09, 33.8}, {4200.0, 0.74, 32.1}, {5800.0, 0.39, 30.8},
};

const double IrSpectrumAutoFitter::kSpringGroupDelayCurve[10][2] = {
    {100.0, 62.2},  {250.0, 60.6},  {500.0, 57.5},  {800.0, 53.0},  {1250.0, 46.8},
    {1800.0, 41.2}, {2500.0, 36.6}, {3300.0, 33.8}, {4200.0, 32.1}, {6000.0, 30.8},
};

namespace {

// Basis of the loss curve at F (already limited to 25 Hz).
void lossBasis(double F, double phi[4]) {
    const double k = F / 1000.0;
    phi[0] = 1.0;
    phi[1] = 100.0 / F;
    phi[2] = k;
    phi[3] = k * k;
}

double lossWith(const double c[4], double F) {
    double phi[4];
    lossBasis(F, phi);
    return c[0] * phi[0] + c[1] * phi[1] + c[2] * phi[2] + c[3] * phi[3];
}

}  // namespace

double FittedAcousticProfile::lossAt(double f) const {
    // The order must match phi in lossBasis: constant, inverse, linear, square.
    const double c[4] = {c0, c_inv, c1, c2};
    return lossWith(c, std::max(f, 25.0));
}

bool IrSpectrumAutoFitter::solveSpd4x4(const double A[4][4], const double b[4], double x[4]) {
    // L L^T = A row by row; inv[i] = 1 / L[i][i] keeps divisions off the
    // substitution chains (the tank solves one system per sample).
    double L[4][4] = {};
    double inv[4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = A[i][j];
            // Row i uses only rows already finished and the part of its own row to the left, so
            // inv[j] is set before it is needed below.
            for (int k = 0; k < j; ++k) s -= L[i][k] * L[j][k];
            if (i == j) {
                // Written so that a NaN pivot fails as well.
                if (!(s > 1e-14)) return false;
                L[i][i] = std::sqrt(s);
                inv[i] = 1.0 / L[i][i];
            } else {
                L[i][j] = s * inv[j];
            }
        }
    }
    // Forward substitution, L y = b.
    double y[4];
    for (int i = 0; i < 4; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k) s -= L[i][k] * y[k];
        y[i] = s * inv[i];
    }
    // Back substitution with the transpose, hence L[k][i]. The result goes to r first and is
    // copied at the end, so x may be the same array as b.
    double r[4];
    for (int i = 3; i >= 0; --i) {
        double s = y[i];
        for (int k = i + 1; k < 4; ++k) s -= L[k][i] * r[k];
        r[i] = s * inv[i];
    }
    for (int i = 0; i < 4; ++i) x[i] = r[i];
    return true;
}

template <int N>
void IrSpectrumAutoFitter::fitDampingCurveLeastSquares(const BandMeasurement (&rows)[N],
                                                       FittedAcousticProfile& profile) {
    // Linear start: weighted least squares on the decay rates.
    double A[4][4] = {};
    double b[4] = {};
    for (const BandMeasurement& row : rows) {
        double phi[4];
        lossBasis(std::max(row.hz, 25.0), phi);
        // A fall of 60 dB is a factor of 1000 in amplitude, so the rate is ln(1000) / T60: 3.36 s
        // gives about 2.06 per second.
        const double sigma = kLn1000 / std::max(row.t60Sec, 0.05);
        // Weighting by 1 / sigma^2 turns the squared error of the rate into a squared relative
        // error.
        const double w = 1.0 / std::max(sigma * sigma, 1e-4);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) A[i][j] += w * phi[i] * phi[j];
            b[i] += w * phi[i] * sigma;
        }
    }
    // A tiny diagonal term helps the pivots stay positive when the basis columns are nearly
    // dependent.
    for (int i = 0; i < 4; ++i) A[i][i] += 1e-8;
    double c[4];
    double x[4];
    if (solveSpd4x4(A, b, x)) {
        // Negative terms are cut off, since they could make the loss fall below zero at some
        // frequency. The constant keeps a small positive floor.
        c[0] = std::max(x[0], 0.02);
        c[1] = std::max(x[1], 0.0);
        c[2] = std::max(x[2], 0.0);
        c[3] = std::max(x[3], 0.0);
    } else {
        c[0] = 0.8;
        c[1] = 0.2;
        c[2] = 0.4;
        c[3] = 0.05;
    }

    // Refinement on the reverb times, one coefficient after another.
    for (int iter = 0; iter < 80; ++iter) {
        for (int k = 0; k < 4; ++k) {
            double sJr = 0.0;
            double sJJ = 0.0;
            for (const BandMeasurement& row : rows) {
                const double F = std::max(row.hz, 25.0);
                double phi[4];
                lossBasis(F, phi);
                const double Lp = std::max(lossWith(c, F), 0.05);
                const double T = kLn1000 / Lp;
                const double u = 1.0 / std::max(row.t60Sec, 0.05);
                const double r = u * (T - row.t60Sec);
                // Derivative of the relative error: T = ln(1000) / L and dL/dc[k] = phi[k], so
                // dT/dc[k] = -T / L * phi[k].
                const double J = u * (-T / Lp) * phi[k];
                sJr += J * r;
                sJJ += J * J;
            }
            // A Gauss-Newton step for one coefficient, shortened to 0.75. The next k already sees
            // the new value, and 1e-9 guards the division when the sensitivities vanish.
            c[k] -= 0.75 * sJr / (1e-9 + sJJ);
            c[k] = std::max(c[k], k == 0 ? 0.02 : 0.0);
        }
    }

    // Measured after the last limits are applied, so the error belongs to the coefficients that
    // are stored.
    double e2 = 0.0;
    for (const BandMeasurement& row : rows) {
        const double F = std::max(row.hz, 25.0);
        const double T = kLn1000 / std::max(lossWith(c, F), 0.05);
        const double r = (T - row.t60Sec) / std::max(row.t60Sec, 0.05);
        e2 += r * r;
    }
    profile.c0 = c[0];
    profile.c_inv = c[1];
    profile.c1 = c[2];
    profile.c2 = c[3];
    profile.t60RelRmse = std::sqrt(e2 / N);
}

template void IrSpectrumAutoFitter::fitDampingCurveLeastSquares<14>(const BandMeasurement (&)[14],
                                                                    FittedAcousticProfile&);
template void IrSpectrumAutoFitter::fitDampingCurveLeastSquares<11>(const BandMeasurement (&)[11],
                                                                    FittedAcousticProfile&);

FittedAcousticProfile IrSpectrumAutoFitter::fit1957SteelPlateReference() {
    FittedAcousticProfile p;
    fitDampingCurveLeastSquares(kPlateData, p);

    // Bending-wave corner: grid search on the scaled group-delay error.
    constexpr double kappa = 0.7637626;
    constexpr double A = 2.0 * kappa * kappa;
    double bestC = 0.0;
    double bestE = 0.0;
    for (int i = 0; i <= 260; ++i) {
        const double c = 15.0 + 0.45 * i;
        // The grid runs from 15 to 132 Hz in steps of 0.45.
        const double T = 2.0 * std::numbers::pi * c * kappa;
        double e[14];
        double sEg = 0.0;
        double sEE = 0.0;
        for (int r = 0; r < 14; ++r) {
            const double w = 2.0 * std::numbers::pi * kPlateData[r].hz;
            const double g = kPlateData[r].groupDelayMs;
            // k2 is the squared wavenumber, the positive root of (A / 2) k2^2 + T k2 = w^2. The
            // next line differentiates that relation to get the group velocity dw/dk, whose
            // inverse is the delay per unit of length.
            const double k2 = (std::sqrt(T * T + 2.0 * A * w * w) - T) / A;
            const double v = (T + A * k2) * std::sqrt(std::max(k2, 1e-9)) / w;
            e[r] = 1.0 / std::max(v, 1e-6);
            sEg += e[r] / g;
            sEE += e[r] * e[r] / (g * g);
        }
        // The least-squares scale for this c, in closed form. It absorbs path length and units, so
        // only the shape of the delay curve decides between candidates.
        const double s = sEg / std::max(sEE, 1e-12);
        double E = 0.0;
        for (int r = 0; r < 14; ++r) {
            const double g = kPlateData[r].groupDelayMs;
            const double d = (s * e[r] - g) / g;
            E += d * d;
        }
        // The first candidate is always taken because bestE starts at 0; on a tie the lower corner
        // stays.
        if (i == 0 || E < bestE) {
            bestE = E;
            bestC = c;
        }
    }
    p.dispersionTransitionHz = bestC;
    p.dispersionRelRmse = std::sqrt(bestE / 14.0);
    return p;
}

double IrSpectrumAutoFitter::springChainGroupDelayMs(const double a[4], double f, double sampleRate) {
    const double cw = std::cos(2.0 * std::numbers::pi * f / sampleRate);
    double samples = 0.0;
    for (int j = 0; j < 4; ++j) {
        // Group delay of one first-order all-pass in samples. With a = -0.8 at 0 Hz it is 0.36 /
        // 0.04 = 9, so 40 stages give 360 samples, or 7.5 ms at 48 kHz.
        samples += (1.0 - a[j] * a[j]) / std::max(1.0 + 2.0 * a[j] * cw + a[j] * a[j], 1e-6);
    }
    return 40.0 * samples * 1000.0 / sampleRate;
}

FittedAcousticProfile IrSpectrumAutoFitter::fitHelicalSpringReference(double sampleRate) {
    FittedAcousticProfile p;
    fitDampingCurveLeastSquares(kSpringData, p);
    p.dispersionTransitionHz = 4250.0;

    const double fs = sampleRate;
    const double start[4] = {0.16, 0.185, 0.22, 0.28};
    double a[4];
    // Scaling 1 + a by 48000 / fs keeps the low-frequency delay in ms roughly constant: 0.16 gives
    // -0.84 at 48 kHz and -0.92 at 96 kHz.
    for (int j = 0; j < 4; ++j) a[j] = std::clamp(start[j] * 48000.0 / fs - 1.0, -0.99, -0.05);

    double d = 0.0;
    for (int iter = 0; iter < 160; ++iter) {
        double sw = 0.0;
        double swr = 0.0;
        for (const auto& pt : kSpringGroupDelayCurve) {
            const double D = pt[1];
            const double w = 1.0 / (D * D);
            sw += w;
            swr += w * (D - springChainGroupDelayMs(a, pt[0], fs));
        }
        // With a held, the best constant delay is the weighted mean of what the chain leaves
        // unexplained, in ms. It is found anew before each sweep over a.
        d = std::clamp(swr / std::max(sw, 1e-12), 15.0, 36.0);

        for (int j = 0; j < 4; ++j) {
            double ap[4] = {a[0], a[1], a[2], a[3]};
            // a[j] stays within -0.99..-0.05, so this limit never shortens the 1e-4 step and the
            // difference quotient below can divide by it.
            ap[j] = std::clamp(a[j] + 1e-4, -0.992, -0.02);
            double sJr = 0.0;
            double sJJ = 0.0;
            for (const auto& pt : kSpringGroupDelayCurve) {
                const double D = pt[1];
                const double G = springChainGroupDelayMs(a, pt[0], fs);
                const double Gp = springChainGroupDelayMs(ap, pt[0], fs);
                const double J = (Gp - G) / 1e-4 / D;
                const double r = (G + d - D) / D;
                sJr += J * r;
                sJJ += J * J;
            }
            // A shortened step again, applied at once so the next coefficient starts from it. The
            // limits keep the poles inside the unit circle and a negative.
            a[j] = std::clamp(a[j] - 0.55 * sJr / (1e-8 + sJJ), -0.988, -0.05);
        }
    }

    double e2 = 0.0;
    for (const auto& pt : kSpringGroupDelayCurve) {
        const double D = pt[1];
        const double r = (springChainGroupDelayMs(a, pt[0], fs) + d - D) / D;
        e2 += r * r;
    }
    for (int j = 0; j < 4; ++j) p.springSectionAllpassCoeff[j] = a[j];
    // The two taps are set apart around d, converted from ms to seconds: d = 25 gives 0.0235 s and
    // 0.02675 s.
    p.springBaseDelayLSec = 0.94 * d / 1000.0;
    p.springBaseDelayRSec = 1.07 * d / 1000.0;
    p.dispersionRelRmse = std::sqrt(e2 / 10.0);
    return p;
}

}  // namespace brunmoor::dsp
