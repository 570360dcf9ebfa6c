/*
 * Prints a whole parameter set as one line of named fields and compares two sets field by field.
 * The comparison checks the exact fields first, then walks two parallel arrays of doubles, and on
 * a mismatch uses the printer to put both sets into the failure message. A field added to the
 * struct has to be added by hand to the printer and to the comparison, or a difference in it goes
 * unnoticed.
 */
#pragma once
// BrunmoorParams in tests: readable failure output (found by GoogleTest
// through argument-dependent lookup) and a comparison that allows for the
// rounding of the percent fields on their way through the plain values.

#include "dsp/brunmoor_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <ostream>
#include <sstream>

namespace brunmoor::dsp {

inline void PrintTo(const BrunmoorParams& p, std::ostream* os) {
    *os << "{topology " << p.topology << ", circuit " << p.driveCircuit << ", drive " << p.tubeDriveDb
        << ", iron " << p.ironSaturation << ", tension " << p.nonLinearTension << ", decay " << p.decaySeconds
        << ", cutoff " << p.filterCutoffHz << ", res " << p.filterResonance << ", morph " << p.filterMorph
        << ", feedback " << p.feedbackAmount << ", lowcut " << p.lowCutHz << ", mix " << p.dryWetMix
        << ", autogain " << p.autoGainEnabled << ", zerolat " << p.zeroLatencyLiveMode << ", att "
        << p.envAttackMs << ", rel " << p.envReleaseMs << ", envdepth " << p.envDepth << ", envtarget "
        << p.envTarget << ", lforate " << p.lfoRateHz << ", lfoshape " << p.lfoShape << ", lfodepth "
        << p.lfoDepth << ", lfotarget " << p.lfoTarget << ", predelay " << p.preDelayMs << ", sync "
        << p.preDelaySyncDiv << ", width " << p.stereoWidth << ", freeze " << p.magneticFreeze << ", tilt "
        << p.hfDampingTilt << ", trim " << p.outputTrimDb << "}";
}

// Integer and switch fields equal, every double within 1e-12 relative.
inline testing::AssertionResult sameSet(const BrunmoorParams& a, const BrunmoorParams& b) {
    // Entries are paired with the second array by index alone, so both lists must name the same
    // fields in the same order.
    const double da[] = {a.tubeDriveDb, a.ironSaturation, a.nonLinearTension, a.decaySeconds, a.filterCutoffHz,
                         a.filterResonance, a.filterMorph, a.feedbackAmount, a.lowCutHz, a.dryWetMix,
                         a.envAttackMs, a.envReleaseMs, a.envDepth, a.lfoRateHz, a.lfoDepth, a.preDelayMs,
                         a.stereoWidth, a.hfDampingTilt, a.outputTrimDb};
    const double db[] = {b.tubeDriveDb, b.ironSaturation, b.nonLinearTension, b.decaySeconds, b.filterCutoffHz,
                         b.filterResonance, b.filterMorph, b.feedbackAmount, b.lowCutHz, b.dryWetMix,
                         b.envAttackMs, b.envReleaseMs, b.envDepth, b.lfoRateHz, b.lfoDepth, b.preDelayMs,
                         b.stereoWidth, b.hfDampingTilt, b.outputTrimDb};
    bool same = a.topology == b.topology && a.driveCircuit == b.driveCircuit && a.envTarget == b.envTarget &&
                a.lfoShape == b.lfoShape && a.lfoTarget == b.lfoTarget && a.preDelaySyncDiv == b.preDelaySyncDiv &&
                a.autoGainEnabled == b.autoGainEnabled && a.zeroLatencyLiveMode == b.zeroLatencyLiveMode &&
                a.magneticFreeze == b.magneticFreeze;
    // The allowance scales with the value from b but not below 1: 5800 Hz may differ by 5.8e-9,
    // while 0.38 may differ by 1e-12. A NaN on either side makes the comparison false, so two sets
    // that both hold NaN in the same field count as different. The loop ends at the first
    // mismatch.
    for (std::size_t i = 0; same && i < std::size(da); ++i)
        same = std::fabs(da[i] - db[i]) <= 1e-12 * std::fmax(1.0, std::fabs(db[i]));
    if (same) return testing::AssertionSuccess();
    // The message shows both sets in full and does not say which field differed.
    std::ostringstream os;
    PrintTo(a, &os);
    os << "\n  differs from\n";
    PrintTo(b, &os);
    return testing::AssertionFailure() << os.str();
}

}  // namespace brunmoor::dsp
