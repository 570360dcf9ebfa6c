#pragma once
// Fits the tank's loss curve and the spring's dispersion to two built-in
// reference measurements (a steel plate and a helical spring), and the small
// SPD solver that the fits and the tank's tension update share.

namespace brunmoor::dsp {

// A fitted reference. The loss curve is
//   L(F) = c0 + c_inv * 100 / F + c1 * (F / 1000) + c2 * (F / 1000)^2,
// F in Hz (limited below to 25), L the amplitude decay rate in 1/s.
struct FittedAcousticProfile {
    double c0 = 0.85;
    double c_inv = 0.25;
    double c1 = 0.42;
    double c2 = 0.085;
    double dispersionTransitionHz = 92.0;
    double springSectionAllpassCoeff[4] = {-0.85, -0.74, -0.58, -0.36};
    double springBaseDelayLSec = 0.0275;
    double springBaseDelayRSec = 0.0325;
    double t60RelRmse = 0.0;
    double dispersionRelRmse = 0.0;

    // The loss curve at f Hz (f limited below to 25 Hz).
    double lossAt(double f) const;
};

// One row of a reference table.
struct BandMeasurement {
    double hz;
    double t60Sec;
    double groupDelayMs;
};

inline constexpr double kLn1000 = 6.907755278982138;

class IrSpectrumAutoFitter {
public:
    static const BandMeasurement kPlateData[14];
    static const BandMeasurement kSpringData[11];
    static const double kSpringGroupDelayCurve[10][2];  // {Hz, group delay ms}

    // The plate profile: loss curve and bending-wave dispersion corner.
    static FittedAcousticProfile fit1957SteelPlateReference();
    // The spring profile at a sample rate: loss curve, the four all-pass
    // coefficients of the dispersion chain and the tap base delays.
    static FittedAcousticProfile fitHelicalSpringReference(double sampleRate);

    // Fits c0..c2 and t60RelRmse to the rows.
    template <int N>
    static void fitDampingCurveLeastSquares(const BandMeasurement (&rows)[N],
                                            FittedAcousticProfile& profile);

    // Solves A x = b for a symmetric positive-definite A by Cholesky
    // factorisation, reading only the diagonal and the lower triangle.
    // Returns false (x untouched) when a pivot is not above 1e-14 or is NaN.
    static bool solveSpd4x4(const double A[4][4], const double b[4], double x[4]);

    // Group delay in ms of the spring chain model (40 first-order sections
    // per coefficient) at f Hz.
    static double springChainGroupDelayMs(const double a[4], double f, double sampleRate);
};

}  // namespace brunmoor::dsp
