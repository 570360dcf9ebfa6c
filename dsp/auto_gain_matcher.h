#pragma once
// Minimal stand-in; the full stage replaces this file.
// Loudness matching of the mixed output to the dry input. This stand-in
// applies unity gain.

namespace brunmoor::dsp {

class AutoGainMatcher {
public:
    void prepare(double /*fs*/) noexcept {}
    // Gains 1, counter 0, all filter states 0, mean squares at their floor.
    void reset() noexcept {}
    // One sample: tracks the dry pair and the mixed pair and returns the gain
    // to multiply the mixed pair by.
    double processSample(double /*dryL*/, double /*dryR*/, double /*mixL*/, double /*mixR*/) noexcept {
        return 1.0;
    }
    double currentGain() const noexcept { return 1.0; }
};

}  // namespace brunmoor::dsp
