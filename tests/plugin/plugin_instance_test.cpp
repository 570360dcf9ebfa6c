/*
 * Tests how a plugin instance stores parameter values and turns them into the set the engine uses.
 * Values enter as normalised host writes, as plain writes or as a whole engine set, and
 * buildEngineParams reads them back out in engine units, with percentages as fractions. The tests
 * also look directly at internal state, such as the edit flag, the undo ring and the bypass
 * smoother, to check what each route changes. Each test makes its own instance, so none depends on
 * another having run.
 */
#include <gtest/gtest.h>

#include <limits>

#include "dsp/state/factory_presets.h"

#include "instance_fixture.h"

namespace {

using namespace instance_test;
using brunmoor::dsp::BrunmoorParams;
using brunmoor::plugin::kNumParams;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PluginInstance, StartsOnFactoryPresetZeroEverywhere) {
    auto inst = makeInstance();
    // The table's defaults are factory preset 0.
    const auto& t = getParameterMetadata();
    // A tolerance is used because the preset is held in engine units, and scaling fractions such
    // as 0.15 to percent can round in the last bits.
    for (unsigned id = 0; id < kNumParams; ++id) EXPECT_NEAR(inst->plainValue(id), t[id].defaultValue, 1e-12) << t[id].name;
    const BrunmoorParams p = inst->buildEngineParams();
    EXPECT_EQ(p, brunmoor::dsp::getFactoryPresets()[0].params);
    EXPECT_EQ(p.topology, brunmoor::dsp::kRoutingPlate);
    EXPECT_EQ(p.driveCircuit, brunmoor::dsp::kCircuitPentode);
    EXPECT_EQ(p.tubeDriveDb, 7.5);
    EXPECT_EQ(p.ironSaturation, 0.48);
    EXPECT_EQ(p.filterCutoffHz, 5800.0);
    EXPECT_DOUBLE_EQ(p.feedbackAmount, 0.15);
    EXPECT_DOUBLE_EQ(p.dryWetMix, 0.38);
    EXPECT_DOUBLE_EQ(p.stereoWidth, 1.0);
    EXPECT_TRUE(p.autoGainEnabled);
    EXPECT_FALSE(p.zeroLatencyLiveMode);
    EXPECT_EQ(p.envAttackMs, 14.0);
    EXPECT_EQ(p.lfoRateHz, 0.45);
    // Both comparison slots and the first undo entry have to hold the starting set, with all undo
    // positions at 0, so there is nothing to undo yet.
    EXPECT_EQ(inst->slotA_, p);
    EXPECT_EQ(inst->slotB_, p);
    EXPECT_EQ(inst->undoRing_[0], p);
    EXPECT_EQ(inst->undoBase_, 0);
    EXPECT_EQ(inst->undoTop_, 0);
    EXPECT_EQ(inst->undoIndex_, 0);
    EXPECT_FALSE(inst->presetDirty_.load());
    EXPECT_TRUE(inst->snapPending_.load());
    EXPECT_EQ(inst->currentPreset_.load(), 0);
}

TEST(PluginInstance, EngineSetRoundsClampsAndFallsBack) {
    auto inst = makeInstance();
    // Writing to the array directly skips the clean-up that storePlainValue does, so the bad
    // values really reach buildEngineParams.
    auto& v = inst->plainValues_;
    v[param::kRoutingMode] = 1.5;  // half away from zero
    v[param::kCircuit] = -0.4;
    v[param::kLevelMatch] = kNaN;
    v[param::kZeroLatency] = kNaN;
    v[param::kFreeze] = 0.5;
    v[param::kDrive] = 99.0;
    v[param::kCutoff] = kNaN;
    v[param::kMix] = kNaN;
    v[param::kEnvDepth] = -250.0;
    v[param::kPreDelaySync] = 7.6;
    BrunmoorParams p = inst->buildEngineParams();
    EXPECT_EQ(p.topology, brunmoor::dsp::kRoutingPlate);
    EXPECT_EQ(p.driveCircuit, brunmoor::dsp::kCircuitPentode);
    // The two switches set to NaN end up different because each takes its own table default: level
    // match is on and zero latency is off.
    EXPECT_TRUE(p.autoGainEnabled);
    EXPECT_FALSE(p.zeroLatencyLiveMode);
    EXPECT_TRUE(p.magneticFreeze);
    EXPECT_EQ(p.tubeDriveDb, 30.0);
    EXPECT_EQ(p.filterCutoffHz, 5800.0);
    EXPECT_DOUBLE_EQ(p.dryWetMix, 0.38);
    // -250 % is first clamped to -100 % and then scaled to the engine's -1.0.
    EXPECT_EQ(p.envDepth, -1.0);
    EXPECT_EQ(p.preDelaySyncDiv, 8);
    v[param::kFreeze] = kNaN;
    v[param::kRoutingMode] = -0.5;
    p = inst->buildEngineParams();
    EXPECT_FALSE(p.magneticFreeze);
    EXPECT_EQ(p.topology, brunmoor::dsp::kRoutingPureCircuit);  // -0.5 rounds to -1, clamped to 0
}

TEST(PluginInstance, LoadingAnEngineSetRoundTripsAndTracksEdits) {
    auto inst = makeInstance();
    BrunmoorParams p;  // engine defaults, unlike the table defaults
    p.topology = 1;
    p.envTarget = 4;
    p.lfoShape = 3;
    p.envDepth = -0.45;
    p.preDelayMs = 37.5;
    p.outputTrimDb = -3.0;
    p.magneticFreeze = true;
    // The second argument is the bypass state, which is not part of the engine set and is passed
    // beside it.
    inst->loadFromEngineParams(p, false);
    EXPECT_TRUE(inst->presetDirty_.load());
    const BrunmoorParams back = inst->buildEngineParams();
    EXPECT_EQ(back.topology, 1);
    EXPECT_EQ(back.envTarget, 4);
    EXPECT_EQ(back.lfoShape, 3);
    // Percent fields are multiplied by 100 on the way in and divided on the way out, so they are
    // compared with a tolerance. Fields that keep their unit, such as the pre-delay, must come
    // back exactly.
    EXPECT_NEAR(back.envDepth, -0.45, 1e-12);
    EXPECT_NEAR(back.feedbackAmount, p.feedbackAmount, 1e-12);
    EXPECT_NEAR(back.dryWetMix, p.dryWetMix, 1e-12);
    EXPECT_EQ(back.preDelayMs, 37.5);
    EXPECT_EQ(back.outputTrimDb, -3.0);
    EXPECT_TRUE(back.magneticFreeze);
    EXPECT_EQ(back.decaySeconds, p.decaySeconds);

    // The same set again changes nothing; bypass alone never marks an edit.
    inst->presetDirty_ = false;
    inst->loadFromEngineParams(back, true);
    EXPECT_FALSE(inst->presetDirty_.load());
    EXPECT_EQ(inst->plainValue(param::kBypass), 1.0);

    // Non-finite and out-of-range fields take the table's fallback or limits.
    BrunmoorParams bad = back;
    bad.feedbackAmount = kNaN;
    // Infinity falls back to the default of 38 % and does not clamp to 100 %.
    bad.dryWetMix = std::numeric_limits<double>::infinity();
    bad.stereoWidth = kNaN;
    bad.filterMorph = -0.2;
    bad.preDelayMs = -5.0;
    bad.lfoTarget = 99;
    inst->loadFromEngineParams(bad, false);
    EXPECT_EQ(inst->plainValue(param::kFeedback), 15.0);
    EXPECT_EQ(inst->plainValue(param::kMix), 38.0);
    EXPECT_EQ(inst->plainValue(param::kWidth), 100.0);
    EXPECT_EQ(inst->plainValue(param::kMorph), 0.0);
    EXPECT_EQ(inst->plainValue(param::kPreDelay), 0.0);
    EXPECT_EQ(inst->plainValue(param::kLfoTarget), 5.0);
    EXPECT_EQ(inst->plainValue(param::kBypass), 0.0);
}

TEST(PluginInstance, NormalisedHostWrites) {
    auto inst = makeInstance();
    // Ids run from 0 to 29, so 30 is the first one past the table.
    inst->setNormalizedParam(30, 0.5);  // ignored
    EXPECT_FALSE(inst->presetDirty_.load());

    inst->setNormalizedParam(param::kBypass, 1.0);
    EXPECT_EQ(inst->plainValue(param::kBypass), 1.0);
    EXPECT_FALSE(inst->presetDirty_.load());

    // Writing the stored value is not an edit.
    setPlain(*inst, param::kCutoff, 5800.0);
    EXPECT_FALSE(inst->presetDirty_.load());

    inst->setNormalizedParam(param::kCutoff, kNaN);  // NaN counts as 0
    // A normalised NaN lands on the minimum, 80 Hz, and not on the default of 5800 Hz. A NaN given
    // as a plain value below does take the default.
    EXPECT_EQ(inst->plainValue(param::kCutoff), 80.0);
    EXPECT_TRUE(inst->presetDirty_.load());

    inst->setNormalizedParam(param::kPreDelaySync, 0.49);
    // 0.49 * 8 is 3.92, which rounds to choice 4.
    EXPECT_EQ(inst->plainValue(param::kPreDelaySync), 4.0);
    inst->setNormalizedParam(param::kMix, 3.0);
    EXPECT_EQ(inst->plainValue(param::kMix), 100.0);

    // A plain write sanitises too: non-finite becomes the default.
    EXPECT_TRUE(inst->storePlainValue(param::kMix, kNaN));
    EXPECT_EQ(inst->plainValue(param::kMix), 38.0);
    EXPECT_TRUE(inst->storePlainValue(param::kLfoShape, 2.5));
    EXPECT_EQ(inst->plainValue(param::kLfoShape), 3.0);
    // The return value reports whether the id exists; nothing is stored for an unknown one.
    EXPECT_FALSE(inst->storePlainValue(30, 1.0));
}

TEST(PluginInstance, SpringCrashFiresOncePerRisingEdge) {
    auto inst = makeInstance();
    // Each call takes the pending gesture out, so calling it twice in a row also shows that a
    // crash is not delivered again.
    const auto crashes = [&] { return inst->collectPendingGestures().crash; };
    inst->setNormalizedParam(param::kSpringCrash, 1.0);
    auto c = crashes();
    ASSERT_TRUE(c.has_value());
    EXPECT_FLOAT_EQ(c->strength, 1.1f);
    EXPECT_FALSE(crashes().has_value());  // taken once

    inst->setNormalizedParam(param::kSpringCrash, 1.0);  // still high: no edge
    EXPECT_FALSE(crashes().has_value());
    inst->setNormalizedParam(param::kSpringCrash, 0.0);
    EXPECT_FALSE(crashes().has_value());
    // The value went back to 0 before this, so 0.7 counts as a new rise; full scale is not needed
    // to trigger.
    inst->setNormalizedParam(param::kSpringCrash, 0.7);
    EXPECT_TRUE(crashes().has_value());
    // The crash switch acts as a trigger, so using it must not mark the preset as edited.
    EXPECT_FALSE(inst->presetDirty_.load());
}

TEST(PluginInstance, PrepareSanitisesTheRate) {
    auto inst = makeInstance();
    // NaN has no nearest limit and falls back to 48000, while finite rates are clamped to between
    // 8000 and 384000.
    const struct {
        double requested, used;
    } cases[] = {{kNaN, 48000.0}, {4000.0, 8000.0}, {500000.0, 384000.0}, {96000.0, 96000.0}};
    for (const auto& c : cases) {
        inst->prepare(c.requested);
        EXPECT_EQ(inst->sampleRate_.load(), c.used);
        // The instance and its engine each keep a rate, and the two have to agree after prepare.
        EXPECT_EQ(inst->engine_.sampleRate(), c.used);
    }
}

TEST(PluginInstance, PrepareAppliesRequestedPickupsAndSnapsBypass) {
    auto inst = makeInstance();
    // Positions are posted before prepare, which has to pick them up itself because no audio call
    // runs in this test. The ends 0 and 1 are pulled in to 0.05 and 0.95.
    inst->setPickupPositions(0.0, 1.0, 0.5, 0.5);
    inst->setNormalizedParam(param::kBypass, 1.0);
    inst->prepare(44100.0);
    EXPECT_FLOAT_EQ(inst->engine_.pickXL(), 0.05f);
    EXPECT_FLOAT_EQ(inst->engine_.pickYL(), 0.95f);
    EXPECT_FLOAT_EQ(inst->engine_.pickXR(), 0.5f);
    EXPECT_TRUE(inst->pickupsDirty_.load());  // the mailbox itself is left alone
    EXPECT_EQ(inst->smBypass_.current(), 1.0);
    // The smoother is already at its target, so the first block after prepare starts fully
    // bypassed instead of fading.
    EXPECT_FALSE(inst->smBypass_.active());
}

}  // namespace
