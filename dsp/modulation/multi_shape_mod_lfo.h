#pragma once
// Five-shape LFO, the second modulation source. One random target is drawn
// per cycle, at the wrap, from a 32-bit xorshift generator.

#include "dsp/brunmoor_params.h"

#include <cstdint>

namespace brunmoor::dsp {

class MultiShapeModLfo {
public:
    static constexpr double kMinRate = 8000.0;
    static constexpr double kMinRateHz = 0.02;
    static constexpr double kMaxRateHz = 25.0;
    static constexpr double kSawEdgeSeconds = 0.0035;
    static constexpr double kSampleHoldGlideSeconds = 0.018;
    static constexpr double kDriftRatio = 0.61803398875;
    static constexpr std::uint32_t kSeed = 680553096u;
    // The sample-and-hold value of the seed's low 16 bits (27272 / 32767.5 - 1).
    static constexpr double kInitialTarget = -0.16771190966659033;

    // Sets the rate and the slew coefficients, then restores the initial state.
    void prepare(double rateHz);
    // Restores the initial phases, generator state and output.
    void reset();

    // Advances one sample and returns the output in -1..1.
    double processSample(double rateHz, LfoWaveform shape);

    double lastOutput() const { return lastOut_; }
    double phase() const { return phase_; }
    double sampleHoldTarget() const { return shTarget_; }
    std::uint32_t generatorState() const { return rngState_; }

    // One step of the generator: xorshift 13, 17, 5.
    static std::uint32_t nextRandom(std::uint32_t x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

private:
    double fs_ = 48000.0;
    double invFs_ = 1.0 / 48000.0;
    double edgeSlewAlpha_ = 0.0;
    double shSlewAlpha_ = 0.0;
    double phase_ = 0.0;
    double driftPhase_ = 0.25;
    double slewState_ = kInitialTarget;
    double shTarget_ = kInitialTarget;
    std::uint32_t rngState_ = kSeed;
    double lastOut_ = 0.0;
};

}  // namespace brunmoor::dsp
