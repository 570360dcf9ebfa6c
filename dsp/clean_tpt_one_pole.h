#pragma once
// Minimal stand-in; the full stage replaces this file.
// Topology-preserving one-pole filter, used as high-pass (wet low cut, side
// high-pass of the width stage) and as low-pass (drive channel). This stand-in
// passes the signal through.

namespace brunmoor::dsp {

class CleanTptOnePole {
public:
    // Set-up for a rate: clears the state and the coefficient cache.
    void prepare(double rate) noexcept {
        fs_ = rate;
        cachedCutoff_ = -1.0;
        reset();
    }
    void reset() noexcept {}

    // Brings the coefficient up to date for a corner frequency in Hz.
    void updateCutoff(double cornerHz) noexcept { cachedCutoff_ = cornerHz; }

    double processHighPass(double x) noexcept { return x; }
    double processLowPass(double x) noexcept { return x; }

private:
    double fs_ = 48000.0;
    double cachedCutoff_ = -1.0;
};

}  // namespace brunmoor::dsp
