/*
 * Checks how two modulation sources, each aimed at a target index, bend the six controls and fill
 * the array of net values. The tests start from known controls and call applyModulationMatrix,
 * which changes both the controls and the array in place and returns whether a source was active.
 * They cover the inactive path, the swing and limits of the controls, and the clamping of the
 * sums.
 */
#include "dsp/modulation/modulation_matrix.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brunmoor::dsp;

namespace {

ModulatedControls base() { return ModulatedControls{1000.0, 2.0, 18.0, 0.25, 0.3, 0.4}; }

}  // namespace

TEST(ModulationMatrix, ZeroDepthsLeaveEveryControlAndTheNetValuesAlone) {
    ModulatedControls c = base();
    double net[kModTargetCount] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    // Amounts as small as 1e-6 count as zero: the call returns false and leaves the earlier
    // contents of net in place instead of clearing them.
    const ModulationSources s{1.0, 1e-6, 0, 1.0, -1e-6, 3};
    EXPECT_FALSE(applyModulationMatrix(s, 0.4, 20500.0, true, c, net));
    EXPECT_EQ(c.cutoffHz, 1000.0);
    EXPECT_EQ(c.driveGain, 2.0);
    EXPECT_EQ(c.wetGain, 0.4);
    EXPECT_EQ(net[5], 0.6);
}

TEST(ModulationMatrix, EachTargetBendsItsControl) {
    struct Case {
        const char* what;
        ModulationSources s;
        bool reverbPath;
        double ModulatedControls::*field;
        double expected;
        // Rows that give no start use base(); the two floor rows need lower settings to reach
        // their limit.
        ModulatedControls start = base();
    };
    const double up26 = 1000.0 * std::exp2(2.6);
    // Limits act on the result, e.g. two full sources on the drive give +30 dB, 2.0 * 31.6 = 63,
    // cut to 45. The cutoff swing uses the unclamped sum: -2 * 2.6 = -5.2 octaves, held at -4.5.
    const Case cases[] = {
        {"cutoff up 2.6 octaves", {1.0, 1.0, 0, 0.0, 0.0, 0}, true, &ModulatedControls::cutoffHz, up26},
        {"cutoff down 2.6 octaves", {1.0, -1.0, 0, 0.0, 0.0, 0}, true, &ModulatedControls::cutoffHz, 1000.0 / std::exp2(2.6)},
        {"cutoff swing limited to 4.5 octaves", {1.0, -1.0, 0, 1.0, -1.0, 0}, true, &ModulatedControls::cutoffHz, 1000.0 / std::exp2(4.5)},
        {"cutoff ceiling", {1.0, 1.0, 0, 1.0, 1.0, 0}, true, &ModulatedControls::cutoffHz, 20500.0},
        {"drive +15 dB", {1.0, 1.0, 1, 0.0, 0.0, 0}, true, &ModulatedControls::driveGain, 2.0 * std::pow(10.0, 0.75)},
        {"drive cap 45", {1.0, 1.0, 1, 1.0, 1.0, 1}, true, &ModulatedControls::driveGain, 45.0},
        {"shimmer", {0.5, 1.0, 2, 0.0, 0.0, 0}, true, &ModulatedControls::tension, 18.0 + 42.5},
        {"feedback", {1.0, 1.0, 3, 0.0, 0.0, 0}, true, &ModulatedControls::feedback, 0.95},
        {"feedback, pure circuit", {1.0, 1.0, 3, 0.0, 0.0, 0}, false, &ModulatedControls::feedback, 0.25},
        {"morph", {1.0, 0.5, 4, 0.0, 0.0, 0}, true, &ModulatedControls::morph, 0.725},
        {"wet raised", {1.0, 0.5, 5, 0.0, 0.0, 0}, true, &ModulatedControls::wetGain, 0.7},
        {"wet silenced", {1.0, -1.0, 5, 0.0, 0.0, 0}, true, &ModulatedControls::wetGain, 0.0},
        {"both sources on one target", {0.5, 0.4, 4, -1.0, 0.2, 4}, true, &ModulatedControls::morph, 0.3},
        {"target index past the end acts as the mix", {1.0, 1.0, 9, 0.0, 0.0, 0}, true, &ModulatedControls::wetGain,
         1.0},
        {"drive floor", {1.0, -1.0, 1, 0.0, 0.0, 0}, true, &ModulatedControls::driveGain, 0.15,
         {1000.0, 0.2, 18.0, 0.25, 0.3, 0.4}},
        {"cutoff floor 40 Hz", {1.0, -1.0, 0, 0.0, 0.0, 0}, true, &ModulatedControls::cutoffHz, 40.0,
         {100.0, 1.0, 0.0, 0.0, 0.0, 1.0}},
    };
    for (const auto& c : cases) {
        ModulatedControls ctl = c.start;
        double net[kModTargetCount] = {};
        // True is expected even where nothing moves: 0.5 * 0.4 - 1.0 * 0.2 cancels on the morph,
        // and the pure circuit ignores feedback.
        EXPECT_TRUE(applyModulationMatrix(c.s, 0.4, 20500.0, c.reverbPath, ctl, net));
        // The tolerance is relative above 1 and absolute below it, so hertz and gains share one
        // check.
        EXPECT_NEAR(ctl.*c.field, c.expected, 1e-4 * std::max(1.0, std::fabs(c.expected))) << c.what;
    }
}

TEST(ModulationMatrix, NetValuesAreThePerTargetSumsClamped) {
    ModulatedControls c = base();
    double net[kModTargetCount] = {};
    // 1.0 + 0.7 exceeds the range, so the net value stops at 1.0.
    const ModulationSources s{1.0, 1.0, 2, 1.0, 0.7, 2};
    applyModulationMatrix(s, 0.4, 20500.0, true, c, net);
    EXPECT_EQ(net[2], 1.0);
    EXPECT_EQ(net[0], 0.0);
    // The same array is passed again: net[2] must fall from 1.0 to 0.0, so an active call rewrites
    // all slots and does not accumulate.
    const ModulationSources t{0.5, -0.6, 0, -0.5, 0.4, 5};
    applyModulationMatrix(t, 0.4, 20500.0, true, c, net);
    EXPECT_NEAR(net[0], -0.3, 1e-12);
    EXPECT_NEAR(net[5], -0.2, 1e-12);
    EXPECT_EQ(net[2], 0.0);
    // A target index past the end counts as the mix.
    applyModulationMatrix(ModulationSources{1.0, 1.0, 9, 0.0, 0.0, 0}, 0.4, 20500.0, true, c, net);
    EXPECT_EQ(net[5], 1.0);
}
