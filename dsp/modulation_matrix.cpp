/*
 * Sums two depth-scaled sources into one slot per target, then bends each control whose slot is
 * non-zero. Cutoff and drive are scaled exponentially, tension, feedback and morph are offset, and
 * the wet share moves towards full or zero.
 */
#include "dsp/modulation_matrix.h"

#include "dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace brunmoor::dsp {

bool applyModulationMatrix(const ModulationSources& src, const ModulationLimits& limits, double mix,
                           ModulatedControls& c, double (&netOut)[kModTargetCount]) {
    if (std::abs(src.envDepth) <= kModDepthThreshold && std::abs(src.lfoDepth) <= kModDepthThreshold) {
        c.wetGain = mix;
        return false;
    }
    double m[kModTargetCount] = {};
    m[std::clamp(src.envTarget, 0, kModTargetCount - 1)] += src.envelope * src.envDepth;
    // Adds rather than assigns, because both sources may have picked the same slot.
    m[std::clamp(src.lfoTarget, 0, kModTargetCount - 1)] += src.lfo * src.lfoDepth;

    auto octaves = [](double units, double perUnit) {
        // Two full sources on the cutoff sum to 2, and 2.6 * 2 = 5.2 is cut to 4.5.
        return fastExp2(std::clamp(perUnit * units, -kMaxModExponent, kMaxModExponent));
    };
    if (m[0] != 0.0) {
        const double cut = c.cutoffHz * octaves(m[0], kCutoffOctavesPerUnit);
        // The upper limit is applied last, so it wins even when it lies below the minimum.
        c.cutoffHz = std::min(std::max(cut, kMinModCutoffHz), limits.maxCutoffHz);
    }
    if (m[1] != 0.0) {
        const double g = c.driveGain * octaves(m[1], kDriveOctavesPerUnit);
        c.driveGain = std::min(std::max(g, kMinModDriveGain), kMaxModDriveGain);
    }
    if (m[2] != 0.0) {
        c.tension = std::clamp(c.tension + kTensionPerUnit * m[2], 0.0, kMaxTension);
    }
    if (m[3] != 0.0 && limits.feedbackActive) {
        c.feedback = std::clamp(c.feedback + kFeedbackPerUnit * m[3], 0.0, kMaxFeedback);
    }
    if (m[4] != 0.0) {
        c.morph = std::clamp(c.morph + kMorphPerUnit * m[4], 0.0, 1.0);
    }
    c.wetGain = mix;
    if (m[5] != 0.0) {
        const double u = std::clamp(m[5], -1.0, 1.0);
        // With mix 0.4, u = 0.5 gives 0.7 and u = -0.5 gives 0.2.
        const double w = u > 0.0 ? mix + u * (1.0 - mix) : (1.0 + u) * mix;
        c.wetGain = std::clamp(w, 0.0, 1.0);
    }
    for (int k = 0; k < kModTargetCount; ++k) {
        // Slot 3 is reported even when feedbackActive is false and the feedback stayed put.
        netOut[k] = std::clamp(m[k], -1.0, 1.0);
    }
    return true;
}

}  // namespace brunmoor::dsp
