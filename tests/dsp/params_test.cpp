#include "dsp/brunmoor_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace brunmoor::dsp;

TEST(NameLookups, ClampOutOfRangeIndicesToTheTableEnds) {
    EXPECT_STREQ(presetCategoryName(static_cast<PresetCategory>(-1)), "Vocals");
    EXPECT_STREQ(presetCategoryName(static_cast<PresetCategory>(7)), "Mix Bus & Iron");
    EXPECT_STREQ(modTargetName(static_cast<ModTarget>(9)), "Dry / Wet Mix");
    EXPECT_STREQ(lfoWaveformName(static_cast<LfoWaveform>(-3)), "Sine");
    EXPECT_STREQ(preDelaySyncName(0), "Manual ms");
    EXPECT_STREQ(preDelaySyncName(3), "1/16T");
    EXPECT_STREQ(preDelaySyncName(99), "1/4");
    EXPECT_STREQ(preDelaySyncName(-5), "Manual ms");
}

TEST(SyncedPreDelay, FollowsTempoWithCapsAndClamp) {
    struct Case { int div; double bpm; double ms; };
    const Case cases[] = {
        {8, 120.0, 500.0}, {6, 120.0, 250.0}, {3, 120.0, 250.0 / 3.0},
        {1, 400.0, 12.5},     // tempo capped at 300 BPM
        {4, 29.9, 500.0},     // below 30 BPM a quarter counts 2000 ms
        {8, 25.0, 1000.0},    // 2000 ms before the clamp
        {12, 120.0, 500.0},   // division clamped to the last entry
        {-4, 120.0, 0.0},     // negative division reads the manual entry, never before the table
        {8, std::nan(""), 1000.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(computeSyncedPreDelayMs(c.div, c.bpm), c.ms, 1e-9) << "div " << c.div << " bpm " << c.bpm;
    }
}

// The default set is what a non-finite field falls back to, so it must lie
// inside every range: cleaning it changes nothing.
TEST(BrunmoorParamsDefaults, LieInsideEveryRange) {
    const BrunmoorParams defaults;
    EXPECT_EQ(sanitizeParams(defaults), defaults);
    EXPECT_EQ(defaults.topology, kRoutingPlate);
    EXPECT_EQ(defaults.driveCircuit, kCircuitPentode);
}
