#pragma once
// Envelope follower on the raw stereo input, the envelope modulation source.

namespace brunmoor::dsp {

class AudioEnvelopeFollower {
public:
    static constexpr double kMinRate = 8000.0;
    static constexpr double kInitialAttackMs = 12.0;
    static constexpr double kInitialReleaseMs = 180.0;
    static constexpr double kMinAttackMs = 0.5;
    static constexpr double kMaxAttackMs = 500.0;
    static constexpr double kMinReleaseMs = 5.0;
    static constexpr double kMaxReleaseMs = 4000.0;
    // A time change smaller than this (in ms) keeps its coefficient.
    static constexpr double kTimeTolerance = 1e-4;

    // Sets the rate, the coefficients for the initial times and clears the envelope.
    void prepare(double rateHz);
    // Clamps the times and recomputes a coefficient only when its time moved.
    void updateTimes(double attackMs, double releaseMs);
    void reset() {
        rawEnv_ = 0.0;
        shapedEnv_ = 0.0;
    }

    // One step on the input pair; returns the shaped envelope 0..1.
    double process(double xL, double xR);

    double rawEnvelope() const { return rawEnv_; }
    double value() const { return shapedEnv_; }
    double attackMs() const { return cachedAtkMs_; }
    double releaseMs() const { return cachedRelMs_; }
    double attackCoefficient() const { return alphaAtk_; }
    double releaseCoefficient() const { return alphaRel_; }

private:
    double coefficientFor(double ms) const;

    double fs_ = 48000.0;
    double cachedAtkMs_ = kInitialAttackMs;
    double cachedRelMs_ = kInitialReleaseMs;
    double alphaAtk_ = 0.0;
    double alphaRel_ = 0.0;
    double rawEnv_ = 0.0;
    double shapedEnv_ = 0.0;
};

}  // namespace brunmoor::dsp
