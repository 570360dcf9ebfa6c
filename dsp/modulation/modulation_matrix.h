#pragma once
// Per-sample modulation of the engine's controls by the envelope follower and
// the LFO: each source adds depth x value to its target, and each target bends
// its smoothed control.

#include "dsp/brunmoor_params.h"
#include "dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace brunmoor::dsp {

struct ModulatedControls {
    double cutoffHz = 0.0;
    double driveGain = 0.0;
    double tension = 0.0;
    double feedback = 0.0;
    double morph = 0.0;
    double wetGain = 0.0;  // starts as the smoothed dry/wet value
};

struct ModulationSources {
    double env = 0.0;  // shaped envelope 0..1
    double envDepth = 0.0;
    int envTarget = 0;  // 0..5
    double lfo = 0.0;  // -1..1
    double lfoDepth = 0.0;
    int lfoTarget = 0;  // 0..5
};

// Bends c in place. Returns false, leaving c and netMod alone, when both depths
// are at most 1e-6; otherwise fills netMod with the per-target sums clamped to
// -1..1. mix is the smoothed (unmodulated) dry/wet value; feedback is moved
// only on the reverb path.
inline bool applyModulationMatrix(const ModulationSources& s, double mix, double maxCutoffHz, bool reverbPath,
                                  ModulatedControls& c, double (&netMod)[kModTargetCount]) noexcept {
    if (std::fabs(s.envDepth) <= 1e-6 && std::fabs(s.lfoDepth) <= 1e-6) return false;
    double m[kModTargetCount] = {};
    m[std::clamp(s.envTarget, 0, kModTargetCount - 1)] += s.env * s.envDepth;
    m[std::clamp(s.lfoTarget, 0, kModTargetCount - 1)] += s.lfo * s.lfoDepth;

    if (m[0] != 0.0) {  // one unit is 2.6 octaves
        c.cutoffHz *= fastExp2(std::clamp(2.6 * m[0], -4.5, 4.5));
        c.cutoffHz = std::min(std::max(c.cutoffHz, 40.0), maxCutoffHz);
    }
    if (m[1] != 0.0) {  // one unit is +15 dB
        c.driveGain *= fastExp2(std::clamp(2.491446 * m[1], -4.5, 4.5));
        c.driveGain = std::min(std::max(c.driveGain, 0.15), 45.0);
    }
    if (m[2] != 0.0) c.tension = std::clamp(c.tension + 85.0 * m[2], 0.0, 120.0);
    if (m[3] != 0.0 && reverbPath) c.feedback = std::clamp(c.feedback + 0.7 * m[3], 0.0, 1.5);
    if (m[4] != 0.0) c.morph = std::clamp(c.morph + 0.85 * m[4], 0.0, 1.0);
    if (m[5] != 0.0) {  // positive raises the wet share towards full, negative ducks it
        const double u = std::clamp(m[5], -1.0, 1.0);
        c.wetGain = std::clamp(u > 0.0 ? mix + u * (1.0 - mix) : (1.0 + u) * mix, 0.0, 1.0);
    }
    for (int k = 0; k < kModTargetCount; ++k) netMod[k] = std::clamp(m[k], -1.0, 1.0);
    return true;
}

}  // namespace brunmoor::dsp
