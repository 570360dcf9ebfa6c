#pragma once
// Resonant tone filter: a zero-delay-feedback state-variable filter whose two
// integrator states pass through a soft saturation, with an output that morphs
// from low-pass (0) through band-pass (0.5) to high-pass (1).

namespace brunmoor::dsp {

class NonLinearZdfFilter {
public:
    // Sets the running rate, forgets the cached coefficients and clears the state.
    void prepare(double rateHz);
    void reset();

    // Recomputes g and k for a cutoff and resonance unless both are within the
    // cache tolerances of the values the present coefficients belong to. A
    // cache that is not finite always counts as stale.
    // Returns true when the coefficients were recomputed.
    bool updateCoefficients(double cutoffHz, double resonance);

    // The right filter of a stereo pair takes the left filter's coefficients.
    void copyCoefficientsFrom(const NonLinearZdfFilter& other);

    double processSamplePrecomputed(double x, double morph);

    // processSamplePrecomputed of a stereo pair (each with its own
    // coefficients and state) in two-lane vectors: the same bits as two calls.
    static void processPairPrecomputed(NonLinearZdfFilter& l, NonLinearZdfFilter& r, double xL, double xR,
                                       double morph, double& yL, double& yR);

    double rate() const { return fs_; }
    double maxCutoff() const { return maxFc_; }
    double cachedCutoff() const { return cachedCutoff_; }
    double cachedResonance() const { return cachedReso_; }
    double integratorGain() const { return g_; }
    double damping() const { return gk_ - g_; }
    double bandState() const { return ic1eq_; }
    double lowState() const { return ic2eq_; }

    // Relative cutoff change and absolute resonance change that trigger a recompute.
    static constexpr double kCutoffTolerance = 1e-5;
    static constexpr double kResonanceTolerance = 1e-6;
    static constexpr double kMaxCutoffRatio = 0.44;
    static constexpr double kMinCutoffHz = 25.0;
    // At running rates of 120 kHz and above the top of the cutoff range is
    // stretched beyond the audio band: above this corner every Hz counts 15.5.
    static constexpr double kHighRateThresholdHz = 120000.0;
    static constexpr double kStretchStartHz = 18500.0;
    static constexpr double kStretchSlope = 14.5;
    static constexpr double kDampingAtZero = 1.41421356;
    static constexpr double kDampingPerResonance = 1.28;
    static constexpr double kMaxResonance = 1.15;
    // Integrator states saturate as kSatLevel * tanh(s / kSatLevel).
    static constexpr double kSatLevel = 1.6;

private:
    double fs_ = 48000.0;
    double piOverFs_ = 3.14159265358979323846 / 48000.0;
    double maxFc_ = kMaxCutoffRatio * 48000.0;
    double cachedCutoff_ = -1.0;
    double cachedReso_ = -1.0;
    double g_ = 0.0;
    double gk_ = 0.0;
    double denom_ = 1.0;
    double ic1eq_ = 0.0;
    double ic2eq_ = 0.0;
};

}  // namespace brunmoor::dsp
