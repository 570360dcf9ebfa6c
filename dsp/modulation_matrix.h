#pragma once
// The modulation matrix: adds the envelope and LFO contributions per target
// and bends this sample's smoothed control values.

#include "dsp/brunmoor_params.h"

namespace brunmoor::dsp {

// This sample's smoothed controls on entry; the modulated ones on return.
struct ModulatedControls {
    double cutoffHz = 0.0;
    double driveGain = 0.0;
    double tension = 0.0;
    double feedback = 0.0;
    double morph = 0.0;
    double wetGain = 0.0;  // enter with the smoothed dry/wet value
};

struct ModulationSources {
    double envelope = 0.0;   // shaped envelope 0..1
    double lfo = 0.0;        // LFO output -1..1
    double envDepth = 0.0;   // smoothed, -1..1
    double lfoDepth = 0.0;   // smoothed, -1..1
    int envTarget = 0;       // ModTarget, 0..5
    int lfoTarget = 0;       // ModTarget, 0..5
};

struct ModulationLimits {
    double maxCutoffHz = 20500.0;
    bool feedbackActive = true;  // false in the pure-circuit path
};

inline constexpr double kModDepthThreshold = 1e-6;
inline constexpr double kCutoffOctavesPerUnit = 2.6;
inline constexpr double kDriveOctavesPerUnit = 2.491446;  // +15 dB per unit
inline constexpr double kMaxModExponent = 4.5;
inline constexpr double kMinModCutoffHz = 40.0;
inline constexpr double kMinModDriveGain = 0.15;
inline constexpr double kMaxModDriveGain = 45.0;
inline constexpr double kTensionPerUnit = 85.0;
inline constexpr double kMaxTension = 120.0;
inline constexpr double kFeedbackPerUnit = 0.7;
inline constexpr double kMaxFeedback = 1.5;
inline constexpr double kMorphPerUnit = 0.85;

// Applies both sources. mix is the smoothed (unmodulated) dry/wet value.
// Returns false, touching neither controls nor netOut, when both depths are
// negligible; otherwise writes the six net values clamped to -1..1.
bool applyModulationMatrix(const ModulationSources& src, const ModulationLimits& limits, double mix,
                           ModulatedControls& controls, double (&netOut)[kModTargetCount]);

}  // namespace brunmoor::dsp
