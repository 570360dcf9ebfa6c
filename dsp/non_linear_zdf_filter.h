#pragma once
// Minimal stand-in; the full stage replaces this file.
// Saturating zero-delay-feedback state-variable tone filter (low-pass through
// band-pass to high-pass). This stand-in keeps the set-up fields and passes
// the signal through.

namespace brunmoor::dsp {

class NonLinearZdfFilter {
public:
    // Set-up for a running rate: clears the states and the coefficient cache.
    void prepare(double rate) noexcept {
        fs_ = rate;
        cachedCutoff_ = -1.0;
        cachedReso_ = -1.0;
        reset();
    }
    // Clears both integrator states; coefficients stay.
    void reset() noexcept {}

    // Brings the coefficients up to date for a cutoff (Hz) and resonance.
    void updateCoefficients(double cutoffHz, double resonance) noexcept {
        cachedCutoff_ = cutoffHz;
        cachedReso_ = resonance;
    }
    // Takes over the coefficients of the left filter of a pair.
    void copyCoefficientsFrom(const NonLinearZdfFilter& other) noexcept {
        cachedCutoff_ = other.cachedCutoff_;
        cachedReso_ = other.cachedReso_;
    }

    double processSamplePrecomputed(double x, double /*morph*/) noexcept { return x; }

private:
    double fs_ = 48000.0;
    double cachedCutoff_ = -1.0;
    double cachedReso_ = -1.0;
};

}  // namespace brunmoor::dsp
