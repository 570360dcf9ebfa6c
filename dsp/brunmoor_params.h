#pragma once
// The effect's complete setting in engine units, and the small enumerations
// that name its integer fields.

namespace brunmoor::dsp {

enum class ModTarget : int {
    Cutoff = 0,    // "ZDF Cutoff"
    Drive = 1,     // "Circuit Drive"
    Shimmer = 2,   // "4-Band Shimmer"
    Feedback = 3,  // "Mag Feedback"
    Morph = 4,     // "Filter Morph"
    Mix = 5,       // "Dry / Wet Mix"
};
inline constexpr int kModTargetCount = 6;

enum class LfoWaveform : int {
    Sine = 0,
    Triangle = 1,
    SawRise = 2,
    SmoothSampleHold = 3,
    OrganicDrift = 4,
};
inline constexpr int kLfoWaveformCount = 5;

enum class PresetCategory : int {
    Vocals = 0,
    DrumsPerc = 1,
    SynthsKeys = 2,
    GuitarsStrings = 3,
    CinematicFx = 4,
    MixBusIron = 5,
};
inline constexpr int kPresetCategoryCount = 6;

// Routing values of BrunmoorParams::topology (the field keeps the name the
// stored sets and host parameters use).
inline constexpr int kRoutingPureCircuit = 0;
inline constexpr int kRoutingSpring = 1;
inline constexpr int kRoutingPlate = 2;

// Drive circuit values of BrunmoorParams::driveCircuit.
inline constexpr int kCircuitPentode = 0;
inline constexpr int kCircuitTriode = 1;
inline constexpr int kCircuitDiodeBridge = 2;

// Pre-delay sync divisions: 0 is manual, 1..8 follow the host tempo.
inline constexpr int kPreDelaySyncDivCount = 9;
// Length of each division in quarter notes.
inline constexpr double kQuarterMult[kPreDelaySyncDivCount] = {
    0.0, 0.0625, 0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.5, 0.75, 1.0};

struct BrunmoorParams {
    int topology = kRoutingPlate;
    int driveCircuit = kCircuitPentode;
    double tubeDriveDb = 9.0;
    double ironSaturation = 0.55;
    double nonLinearTension = 18.0;
    double decaySeconds = 2.8;
    double filterCutoffHz = 3600.0;
    double filterResonance = 0.35;
    double filterMorph = 0.0;
    double feedbackAmount = 0.25;
    double lowCutHz = 85.0;
    double dryWetMix = 0.45;
    bool autoGainEnabled = true;
    bool zeroLatencyLiveMode = false;
    double envAttackMs = 12.0;
    double envReleaseMs = 220.0;
    double envDepth = 0.0;
    int envTarget = 0;
    double lfoRateHz = 0.65;
    int lfoShape = 0;
    double lfoDepth = 0.0;
    int lfoTarget = 0;
    double preDelayMs = 0.0;
    int preDelaySyncDiv = 0;
    double stereoWidth = 1.0;
    bool magneticFreeze = false;
    double hfDampingTilt = 0.0;
    double outputTrimDb = 0.0;

    bool operator==(const BrunmoorParams&) const = default;
};

// Name lookups clamp the index to the table; they never fail.
const char* modTargetName(ModTarget t);
const char* lfoWaveformName(LfoWaveform w);
const char* preDelaySyncName(int div);
const char* presetCategoryName(PresetCategory c);

// Pre-delay of a sync division at a tempo, in milliseconds, 0..1000.
double computeSyncedPreDelayMs(int div, double bpm);

// The set with every field inside its range: a non-finite value becomes the
// field's default (a default-constructed set), everything else is clamped.
BrunmoorParams sanitizeParams(const BrunmoorParams& p);

}  // namespace brunmoor::dsp
