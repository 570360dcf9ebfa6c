#pragma once
// Minimal stand-in; the full stage replaces this file.
// The snapshot the engine publishes for the editor: 856 floats.

namespace brunmoor::dsp {

struct MetalVisualTelemetry {
    float waveGrid[64] = {};
    float waveGrid256[256] = {};
    float bandEnergyDb[4] = {};  // normalised level 0..1, not decibels
    float bhLoopH[128] = {};
    float bhLoopB[128] = {};
    float modTraceEnv[128] = {};
    float modTraceLfo[128] = {};
    float targetNetMod[6] = {};
    float envValue = 0.0f;
    float lfoValue = 0.0f;
    float bPlusSagVolts = 238.0f;
    float autoGainDb = 0.0f;
    float inputPeakDb = -90.0f;
    float outputPeakDb = -90.0f;
    float inputPeakDbL = -90.0f;
    float inputPeakDbR = -90.0f;
    float outputPeakDbL = -90.0f;
    float outputPeakDbR = -90.0f;
    float pickXL = 0.68f;
    float pickYL = 0.34f;
    float pickXR = 0.32f;
    float pickYR = 0.71f;
};

static_assert(sizeof(MetalVisualTelemetry) == 856 * sizeof(float));

}  // namespace brunmoor::dsp
