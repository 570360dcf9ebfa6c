/*
 * Turns raw settings into usable values: display names for integer choices, a tempo-synced
 * pre-delay time, and a copy of a parameter set with its numeric fields in range. The functions
 * share no mutable state and call for no order. Bad input is corrected silently, so a caller gets
 * no sign that a value was changed.
 */
#include "dsp/brunmoor_params.h"

#include <algorithm>
#include <cmath>

namespace brunmoor::dsp {

namespace {

// N is deduced from the table, so adding a name widens the accepted range by itself. Index -1
// gives the first name and N the last. The returned pointer refers to static storage and must not
// be freed.
template <int N>
const char* lookup(const char* const (&names)[N], int index) {
    return names[std::clamp(index, 0, N - 1)];
}

}  // namespace

const char* modTargetName(ModTarget t) {
    // Entries must stay in the enum's numeric order, since the value is used directly as the
    // index.
    static const char* const kNames[] = {"ZDF Cutoff",   "Circuit Drive", "4-Band Shimmer",
                                         "Mag Feedback", "Filter Morph",  "Dry / Wet Mix"};
    return lookup(kNames, static_cast<int>(t));
}

const char* lfoWaveformName(LfoWaveform w) {
    static const char* const kNames[] = {"Sine", "Triangle", "Saw Rise", "Smooth S&H", "Organic Drift"};
    return lookup(kNames, static_cast<int>(w));
}

const char* preDelaySyncName(int div) {
    // Shares its order with kQuarterMult: index 3 is "1/16T" here and 1/6 of a quarter there.
    static const char* const kDivNames[] = {"Manual ms", "1/64", "1/32", "1/16T", "1/16",
                                            "1/8T",      "1/8",  "1/8D", "1/4"};
    return lookup(kDivNames, div);
}

const char* presetCategoryName(PresetCategory c) {
    static const char* const kNames[] = {"Vocals",            "Drums & Perc",   "Synths & Keys",
                                         "Guitars & Strings", "Cinematic & FX", "Mix Bus & Iron"};
    return lookup(kNames, static_cast<int>(c));
}

double computeSyncedPreDelayMs(int div, double bpm) {
    // A non-finite tempo is treated like a missing one (below 30 BPM).
    const double quarterMs = (!(bpm >= 30.0)) ? 2000.0 : 60000.0 / std::min(bpm, 300.0);
    // Keeps the table read in bounds; division 0 has multiplier 0.0 and so yields 0 ms at any
    // tempo.
    const int index = std::clamp(div, 0, kPreDelaySyncDivCount - 1);
    // At 120 BPM a quarter is 500 ms, so division 7 (0.75) gives 375 ms. At 40 BPM division 8
    // would give 1500 ms and is cut to 1000.
    return std::clamp(quarterMs * kQuarterMult[index], 0.0, 1000.0);
}

namespace {

// The finite test has to come first, because std::clamp passes NaN through. Infinity also yields
// the fallback, not the nearer limit. The fallback is returned unclamped, so defaults must lie
// within their ranges.
double sane(double v, double fallback, double lo, double hi) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

}  // namespace

BrunmoorParams sanitizeParams(const BrunmoorParams& p) {
    const BrunmoorParams d;
    // Starting from a copy carries the three bool fields over unchanged; a new numeric field stays
    // unchecked until it gets its own line below.
    BrunmoorParams s = p;
    s.topology = std::clamp(p.topology, kRoutingPureCircuit, kRoutingPlate);
    s.driveCircuit = std::clamp(p.driveCircuit, kCircuitPentode, kCircuitDiodeBridge);
    s.tubeDriveDb = sane(p.tubeDriveDb, d.tubeDriveDb, 0.0, 30.0);
    s.ironSaturation = sane(p.ironSaturation, d.ironSaturation, 0.1, 1.5);
    s.nonLinearTension = sane(p.nonLinearTension, d.nonLinearTension, 0.0, 120.0);
    s.decaySeconds = sane(p.decaySeconds, d.decaySeconds, 0.3, 10.0);
    // For example, 25000 becomes 20000, while NaN becomes the default 3600.
    s.filterCutoffHz = sane(p.filterCutoffHz, d.filterCutoffHz, 80.0, 20000.0);
    s.filterResonance = sane(p.filterResonance, d.filterResonance, 0.0, 1.12);
    s.filterMorph = sane(p.filterMorph, d.filterMorph, 0.0, 1.0);
    s.feedbackAmount = sane(p.feedbackAmount, d.feedbackAmount, 0.0, 1.5);
    s.lowCutHz = sane(p.lowCutHz, d.lowCutHz, 20.0, 600.0);
    s.dryWetMix = sane(p.dryWetMix, d.dryWetMix, 0.0, 1.0);
    s.envAttackMs = sane(p.envAttackMs, d.envAttackMs, 1.0, 250.0);
    s.envReleaseMs = sane(p.envReleaseMs, d.envReleaseMs, 10.0, 2000.0);
    s.envDepth = sane(p.envDepth, d.envDepth, -1.0, 1.0);
    s.envTarget = std::clamp(p.envTarget, 0, kModTargetCount - 1);
    s.lfoRateHz = sane(p.lfoRateHz, d.lfoRateHz, 0.05, 20.0);
    s.lfoShape = std::clamp(p.lfoShape, 0, kLfoWaveformCount - 1);
    s.lfoDepth = sane(p.lfoDepth, d.lfoDepth, -1.0, 1.0);
    s.lfoTarget = std::clamp(p.lfoTarget, 0, kModTargetCount - 1);
    s.preDelayMs = sane(p.preDelayMs, d.preDelayMs, 0.0, 250.0);
    s.preDelaySyncDiv = std::clamp(p.preDelaySyncDiv, 0, kPreDelaySyncDivCount - 1);
    s.stereoWidth = sane(p.stereoWidth, d.stereoWidth, 0.0, 1.6);
    s.hfDampingTilt = sane(p.hfDampingTilt, d.hfDampingTilt, -1.0, 1.0);
    s.outputTrimDb = sane(p.outputTrimDb, d.outputTrimDb, -24.0, 24.0);
    return s;
}

}  // namespace brunmoor::dsp
