#include "dsp/brunmoor_params.h"

#include <algorithm>
#include <cmath>

namespace brunmoor::dsp {

namespace {

template <int N>
const char* lookup(const char* const (&names)[N], int index) {
    return names[std::clamp(index, 0, N - 1)];
}

}  // namespace

const char* modTargetName(ModTarget t) {
    static const char* const kNames[] = {"ZDF Cutoff",   "Circuit Drive", "4-Band Shimmer",
                                         "Mag Feedback", "Filter Morph",  "Dry / Wet Mix"};
    return lookup(kNames, static_cast<int>(t));
}

const char* lfoWaveformName(LfoWaveform w) {
    static const char* const kNames[] = {"Sine", "Triangle", "Saw Rise", "Smooth S&H", "Organic Drift"};
    return lookup(kNames, static_cast<int>(w));
}

const char* preDelaySyncName(int div) {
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
    const int index = std::clamp(div, 0, kPreDelaySyncDivCount - 1);
    return std::clamp(quarterMs * kQuarterMult[index], 0.0, 1000.0);
}

}  // namespace brunmoor::dsp
