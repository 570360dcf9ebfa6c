// Whole-set loads of the instance: factory presets, Init, stored presets,
// undo and redo, the A/B slots, revert snapshots, Mix Lock, the snap request
// and the active preset's names.

#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/init_preset.h"

#include "dsp/state/factory_presets.h"
#include "host_state_bytes.h"
#include "params_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace brunmoor::plugin;
using brunmoor::dsp::BrunmoorParams;
using brunmoor::dsp::getFactoryPresets;

namespace {

// The tests lean on the state of a new instance: the values and name of factory preset 0, no
// edited mark, Mix Lock off, slot A active and nothing to undo.
std::unique_ptr<BrunmoorPluginInstance> makeInstance() { return std::make_unique<BrunmoorPluginInstance>(); }

// Takes plain units and sets the edited mark only if storePlainValue returns true. It pushes no
// undo step, so a test that wants one calls pushUndoSnapshot first.
void edit(BrunmoorPluginInstance& inst, unsigned id, double plain) {
    if (inst.storePlainValue(id, plain)) inst.presetDirty_.store(true);
}

const std::string kPreset0Name = "01. 1957 Broadcast Vocal Steel Plate";

}  // namespace

// Before the load, the names, mark and bypass are moved off the values a factory load must give
// them, and the pickups and undo history are given values it must leave alone.
TEST(InstancePresets, FactoryLoadClampsTheIndexSwitchesBypassOffAndClearsTheMark) {
    struct Case {
        int index, row;
    };
    // Valid rows are 0 to 71: -5 becomes 0, 100 becomes 71 and 9 stays.
    for (const Case c : {Case{-5, 0}, Case{100, 71}, Case{9, 9}}) {
        SCOPED_TRACE(c.index);
        auto inst = makeInstance();
        inst->loadPreset(30, false);
        inst->customUserPresetName_ = "Imported";
        inst->activeUserPresetStem_ = "imported";
        edit(*inst, param::kDrive, 1);
        inst->storePlainValue(param::kBypass, 1.0);
        inst->setPickupPositions(0.1, 0.1, 0.1, 0.1);
        inst->pushUndoSnapshot();
        const int undoIndex = inst->undoIndex_;

        inst->loadPreset(c.index, false);
        EXPECT_EQ(inst->currentPreset_.load(), c.row);
        EXPECT_TRUE(sameSet(inst->buildEngineParams(), getFactoryPresets()[c.row].params));
        EXPECT_EQ(inst->plainValue(param::kBypass), 0.0);
        EXPECT_FALSE(inst->presetDirty_.load());
        EXPECT_EQ(inst->activePresetDisplayName(), getFactoryPresets()[c.row].name);
        EXPECT_EQ(inst->activeUserPresetStem(), "");
        EXPECT_FLOAT_EQ(inst->requestedPickups().xL, 0.1f) << "pickups are not part of a factory load";
        EXPECT_EQ(inst->undoIndex_, undoIndex) << "no undo step without pushUndo";
    }
}

TEST(InstancePresets, InitKeepsLiveModeAndBypassAndNamesItself) {
    auto inst = makeInstance();
    inst->loadPreset(16, false);
    edit(*inst, param::kZeroLatency, 1);
    inst->storePlainValue(param::kBypass, 1.0);
    inst->setPickupPositions(0.1, 0.2, 0.3, 0.4);
    // Cleared after the pickups are moved, so the true expected below can only come from the Init
    // load.
    inst->pickupsDirty_.store(false);

    inst->loadInitPreset(false);
    // The argument true stands for the live mode switched on above, which Init carries over.
    // Unlike a factory load, Init also leaves the bypass on.
    EXPECT_TRUE(sameSet(inst->buildEngineParams(), initPresetParams(true)));
    EXPECT_EQ(inst->plainValue(param::kBypass), 1.0);
    const PickupPositions pk = inst->requestedPickups();
    EXPECT_FLOAT_EQ(pk.xL, 0.68f);
    EXPECT_FLOAT_EQ(pk.yL, 0.34f);
    EXPECT_FLOAT_EQ(pk.xR, 0.32f);
    EXPECT_FLOAT_EQ(pk.yR, 0.71f);
    EXPECT_TRUE(inst->pickupsDirty_.load());
    EXPECT_EQ(inst->activePresetDisplayName(), "Init \xE2\x80\x94 Clean Studio Slate");
    EXPECT_EQ(inst->activeUserPresetStem(), "");
    // Init is not a row of the factory table, so the index still points to the preset loaded
    // before it.
    EXPECT_EQ(inst->currentPreset_.load(), 16);
    EXPECT_FALSE(inst->presetDirty_.load());
}

TEST(InstancePresets, StoredPresetLoadTakesItsPickupsAndNames) {
    auto inst = makeInstance();
    inst->storePlainValue(param::kBypass, 1.0);
    // Stores the index alone; the values stay those of row 0. That is why the undo at the end
    // expects row 0 and not row 12.
    inst->currentPreset_.store(12);
    const BrunmoorParams set = getFactoryPresets()[44].params;
    inst->loadStoredPreset(set, 0.2, 0.3, 0.99, 0.5, "Warm Room", "warm_room");
    EXPECT_TRUE(sameSet(inst->buildEngineParams(), set));
    EXPECT_EQ(inst->plainValue(param::kBypass), 1.0);
    // The 0.99 passed in lies above the upper pickup limit and is pulled back to 0.95.
    EXPECT_FLOAT_EQ(inst->requestedPickups().xR, 0.95f);
    EXPECT_EQ(inst->activePresetCleanName(), "Warm Room");
    EXPECT_EQ(inst->activeUserPresetStem(), "warm_room");
    EXPECT_EQ(inst->currentPreset_.load(), 12);
    EXPECT_FALSE(inst->presetDirty_.load());
    ASSERT_TRUE(inst->undo()) << "a stored-preset load is one undo step";
    EXPECT_TRUE(sameSet(inst->buildEngineParams(), getFactoryPresets()[0].params));
}

TEST(InstancePresets, NamesShowTheEditedMark) {
    auto inst = makeInstance();
    EXPECT_EQ(inst->activePresetDisplayName(), kPreset0Name);
    edit(*inst, param::kDecay, 5);
    EXPECT_EQ(inst->activePresetCleanName(), kPreset0Name);
    EXPECT_EQ(inst->activePresetDisplayName(), kPreset0Name + " *");
    inst->currentPreset_.store(500);  // an out-of-range index names the last row
    EXPECT_EQ(inst->activePresetCleanName(), getFactoryPresets()[71].name);
}

// Mix Lock keeps mix, level match, pre-delay, sync and trim on every preset
// load; the other loads restore what they stored.
TEST(InstancePresets, MixLockKeepsTheFiveMixValuesOnPresetLoads) {
    // The factory and Init loads are told to push an undo step and the stored load pushes one by
    // itself, so the undo in the loop below has a step to return to in all three cases.
    const std::vector<std::pair<const char*, std::function<void(BrunmoorPluginInstance&)>>> loads = {
        {"factory", [](BrunmoorPluginInstance& i) { i.loadPreset(9, true); }},
        {"init", [](BrunmoorPluginInstance& i) { i.loadInitPreset(true); }},
        {"stored",
         [](BrunmoorPluginInstance& i) {
             i.loadStoredPreset(getFactoryPresets()[9].params, 0.5, 0.5, 0.5, 0.5, "n", "");
         }},
    };
    for (const auto& [what, load] : loads) {
        SCOPED_TRACE(what);
        auto inst = makeInstance();
        inst->mixLocked_.store(true);
        edit(*inst, param::kMix, 70);
        edit(*inst, param::kLevelMatch, 0);
        edit(*inst, param::kPreDelay, 40);
        edit(*inst, param::kPreDelaySync, 3);
        edit(*inst, param::kOutputTrim, -2);
        load(*inst);
        EXPECT_DOUBLE_EQ(inst->plainValue(param::kMix), 70);
        EXPECT_EQ(inst->plainValue(param::kLevelMatch), 0);
        EXPECT_EQ(inst->plainValue(param::kPreDelay), 40);
        EXPECT_EQ(inst->plainValue(param::kPreDelaySync), 3);
        EXPECT_EQ(inst->plainValue(param::kOutputTrim), -2);
        const BrunmoorParams loaded = std::string(what) == "init" ? initPresetParams(false)
                                                                   : getFactoryPresets()[9].params;
        BrunmoorParams want = loaded;
        // Taken from the instance because the engine holds the mix as a fraction, not as the plain
        // 70, which is checked above. The other four values can be written down directly, with
        // level match 0 as false.
        want.dryWetMix = inst->buildEngineParams().dryWetMix;
        want.autoGainEnabled = false;
        want.preDelayMs = 40;
        want.preDelaySyncDiv = 3;
        want.outputTrimDb = -2;
        EXPECT_TRUE(sameSet(inst->buildEngineParams(), want)) << "everything else comes from the preset";

        // Undo ignores the lock: the values before the load come back.
        edit(*inst, param::kMix, 10);
        // The lock had left mix at 70, so it is moved to 10 first; otherwise undo would have
        // nothing to show. The lock is still on here, yet 70 must come back.
        ASSERT_TRUE(inst->undo());
        EXPECT_DOUBLE_EQ(inst->plainValue(param::kMix), 70);
    }
    // Unlocked, the preset's own values load.
    auto inst = makeInstance();
    edit(*inst, param::kMix, 70);
    inst->loadPreset(9, false);
    EXPECT_TRUE(sameSet(inst->buildEngineParams(), getFactoryPresets()[9].params));
}

// Sequences of history and A/B operations, checked after every step on the
// drive value (id 2; factory preset 0 has 7.5 dB).
TEST(InstancePresets, UndoRedoAndABSequences) {
    // Push stands for the start of a gesture: it saves the set before the change, which is what
    // undo returns to. Edit alone adds no step.
    enum Op { Push, Edit, Undo, Redo, Toggle, Copy };
    struct Step {
        Op op;
        double arg = 0;       // Edit: new drive
        bool ok = true;       // Undo/Redo: expected result
        double drive = NAN;   // expected drive afterwards (NaN: not checked)
        int repeat = 1;
    };
    // Starting from slot A, slotBAtEnd is true for an odd number of toggles. Undo and redo restore
    // values but do not switch the slot.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool slotBAtEnd = false;
    };
    // In the push, edit, undo, redo row, Push saves 7.5 and Edit makes the live drive 20. Undo
    // must keep that live 20 before it restores 7.5, or redo could not bring it back. The history
    // is bounded: after 35 pushes the 32nd undo fails. A failed undo or redo leaves the drive as
    // it was. Both slots start with the same set, so after Edit 20 in A the first toggle shows
    // 7.5; Edit 5 then stays in B while A still holds 20.
    const Case cases[] = {
        {"nothing to undo or redo after construction", {{Undo, 0, false, 7.5}, {Redo, 0, false, 7.5}}},
        {"35 pushes allow exactly 31 undos",
         {{Push, 0, true, NAN, 35}, {Undo, 0, true, NAN, 31}, {Undo, 0, false}}},
        {"push, edit, undo, redo brings the edit back",
         {{Push}, {Edit, 20}, {Undo, 0, true, 7.5}, {Redo, 0, true, 20}, {Redo, 0, false, 20}}},
        {"each gesture is one step",
         {{Push}, {Edit, 10}, {Push}, {Edit, 12}, {Push}, {Edit, 14},
          {Undo, 0, true, 12}, {Undo, 0, true, 10}, {Undo, 0, true, 7.5}, {Undo, 0, false, 7.5},
          {Redo, 0, true, 10}, {Redo, 0, true, 12}, {Redo, 0, true, 14}, {Redo, 0, false, 14}}},
        {"a push after undo drops the redo history",
         {{Push}, {Edit, 20}, {Undo, 0, true, 7.5}, {Push}, {Redo, 0, false, 7.5}}},
        {"toggling twice returns to the start", {{Toggle, 0, true, 7.5}, {Toggle, 0, true, 7.5}}},
        {"each slot keeps its own edit",
         {{Edit, 20}, {Toggle, 0, true, 7.5}, {Edit, 5}, {Toggle, 0, true, 20}, {Toggle, 0, true, 5}},
         true},
        {"copy to the other slot, then toggle to it",
         {{Edit, 20}, {Copy, 0, true, 20}, {Edit, 3}, {Toggle, 0, true, 20}, {Toggle, 0, true, 3}}},
        {"A/B is no undo step", {{Edit, 20}, {Toggle, 0, true, 7.5}, {Undo, 0, false, 7.5}}, true},
        {"undo after a toggle returns to the toggled-from set",
         {{Push}, {Toggle, 0, true, 7.5}, {Edit, 9}, {Undo, 0, true, 7.5}, {Redo, 0, true, 9}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto inst = makeInstance();
        inst->storePlainValue(param::kBypass, 1.0);
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            const Step& st = c.steps[s];
            for (int r = 0; r < st.repeat; ++r) {
                SCOPED_TRACE(testing::Message() << "step " << s << " repeat " << r);
                switch (st.op) {
                case Push: inst->pushUndoSnapshot(); break;
                case Edit: edit(*inst, param::kDrive, st.arg); break;
                case Undo: ASSERT_EQ(inst->undo(), st.ok); break;
                case Redo: ASSERT_EQ(inst->redo(), st.ok); break;
                case Toggle: inst->toggleABSlot(); break;
                case Copy: inst->copyCurrentToOtherSlot(); break;
                }
                // NaN compares unequal even to itself, so unchecked steps have to be found with
                // isnan.
                if (!std::isnan(st.drive)) {
                    EXPECT_DOUBLE_EQ(inst->plainValue(param::kDrive), st.drive);
                }
            }
        }
        EXPECT_EQ(inst->activeSlotB_.load(), c.slotBAtEnd);
        EXPECT_EQ(inst->plainValue(param::kBypass), 1.0) << "history and A/B keep the bypass";
        EXPECT_EQ(inst->currentPreset_.load(), 0);
        EXPECT_EQ(inst->activeUserPresetStem(), "");
    }
}

TEST(InstancePresets, RevertRestoresTheCapturedAuditionStart) {
    auto inst = makeInstance();
    inst->loadPreset(20, false);
    edit(*inst, param::kCutoff, 900);
    inst->customUserPresetName_ = "Kit Room";
    inst->activeUserPresetStem_ = "kit_room";
    inst->storePlainValue(param::kBypass, 1.0);
    inst->setPickupPositions(0.15, 0.25, 0.35, 0.45);

    // An invalid snapshot does nothing.
    inst->snapPending_.store(false);
    // A default-constructed snapshot counts as invalid, and restoring it must stop before the undo
    // push and the snap request that a real restore makes.
    const int undoIndex = inst->undoIndex_;
    inst->restoreRevertSnapshot(PresetRevertSnapshot{});
    EXPECT_EQ(inst->undoIndex_, undoIndex);
    EXPECT_FALSE(inst->snapPending_.load());
    EXPECT_EQ(inst->plainValue(param::kCutoff), 900);

    // The snapshot holds more than the parameters: pickups, preset index, name, stem, edited mark
    // and bypass must come back from it as well.
    const PresetRevertSnapshot snap = inst->captureRevertSnapshot();
    const BrunmoorParams before = inst->buildEngineParams();

    // Audition elsewhere.
    inst->loadPreset(60, true);
    inst->loadInitPreset(true);
    // Loaded last, so row 3 is what the undo after the revert finds. A factory load also switches
    // the bypass off and clears the mark, so the bypass and the star checked below were put back
    // by the revert.
    inst->loadPreset(3, true);

    inst->restoreRevertSnapshot(snap);
    EXPECT_TRUE(sameSet(inst->buildEngineParams(), before));
    const PickupPositions pk = inst->requestedPickups();
    EXPECT_FLOAT_EQ(pk.xL, 0.15f);
    EXPECT_FLOAT_EQ(pk.yR, 0.45f);
    EXPECT_EQ(inst->currentPreset_.load(), 20);
    EXPECT_EQ(inst->activePresetDisplayName(), "Kit Room *");
    EXPECT_EQ(inst->activeUserPresetStem(), "kit_room");
    EXPECT_EQ(inst->plainValue(param::kBypass), 1.0);
    // The revert is itself one step: undo goes back to the last audition.
    ASSERT_TRUE(inst->undo());
    EXPECT_TRUE(sameSet(inst->buildEngineParams(), getFactoryPresets()[3].params));
}

// Every load of a whole set asks the audio thread to jump, not glide.
TEST(InstancePresets, EveryWholeSetLoadRaisesTheSnapRequest) {
    const auto record = [] {
        auto other = makeInstance();
        orvalis_test::Bytes b(480);
        other->saveState(b.data(), b.size());
        return b;
    }();
    using Load = std::function<void(BrunmoorPluginInstance&)>;
    const std::vector<std::pair<const char*, Load>> loads = {
        {"factory", [](auto& i) { i.loadPreset(5, false); }},
        {"init", [](auto& i) { i.loadInitPreset(false); }},
        {"stored", [](auto& i) { i.loadStoredPreset(BrunmoorParams{}, 0.5, 0.5, 0.5, 0.5, "x", "x"); }},
        {"host state", [&](auto& i) { ASSERT_TRUE(i.loadState(record.data(), record.size())); }},
        {"undo", [](auto& i) { ASSERT_TRUE(i.undo()); }},
        {"redo",
         [](auto& i) {
             // Undo raises the request itself, so it is cleared before redo; otherwise the check
             // would pass even if redo raised nothing.
             ASSERT_TRUE(i.undo());
             i.snapPending_.store(false);
             ASSERT_TRUE(i.redo());
         }},
        {"A/B", [](auto& i) { i.toggleABSlot(); }},
        {"revert", [](auto& i) { i.restoreRevertSnapshot(i.captureRevertSnapshot()); }},
    };
    for (const auto& [what, load] : loads) {
        SCOPED_TRACE(what);
        auto inst = makeInstance();
        // Gives undo and redo a step to work with. Some loads in the table change no value, such
        // as A/B between equal slots or a revert to the present state, and must raise the request
        // all the same.
        inst->pushUndoSnapshot();
        inst->snapPending_.store(false);
        load(*inst);
        EXPECT_TRUE(inst->snapPending_.load());
    }
    auto inst = makeInstance();
    inst->snapPending_.store(false);
    // Copying writes the other slot and pushing writes the history. The live set stays as it is,
    // so the audio thread has nothing to jump to.
    inst->copyCurrentToOtherSlot();
    inst->pushUndoSnapshot();
    EXPECT_FALSE(inst->snapPending_.load()) << "nothing was loaded";
}
