#pragma once
// Minimal stand-in; the full stage replaces this file.
// Five-shape modulation LFO, output -1..1. This stand-in stays at 0.

#include "dsp/brunmoor_params.h"

namespace brunmoor::dsp {

class MultiShapeModLfo {
public:
    void prepare(double /*sampleRate*/) noexcept { reset(); }
    // Back to the initial state (phase, random generator, slew).
    void reset() noexcept {}
    double processSample(double /*rateHz*/, LfoWaveform /*shape*/) noexcept { return 0.0; }
};

}  // namespace brunmoor::dsp
