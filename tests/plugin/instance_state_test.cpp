// Host state of the instance: save, load, the older layouts, refusal of
// damaged records, and the A/B switch kept with its slots.

#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/host_state_record.h"

#include "dsp/state/factory_presets.h"
#include "host_state_bytes.h"
#include "params_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

using namespace brunmoor::plugin;
using brunmoor::dsp::BrunmoorParams;
using brunmoor::dsp::getFactoryPresets;
using orvalis_test::Bytes;
using orvalis_test::recordBytes;
using orvalis_test::RecordFields;

namespace {

std::unique_ptr<BrunmoorPluginInstance> makeInstance() { return std::make_unique<BrunmoorPluginInstance>(); }

// An edit as the editor makes it: stored through the table, marks the preset.
void edit(BrunmoorPluginInstance& inst, unsigned id, double plain) {
    if (inst.storePlainValue(id, plain)) inst.presetDirty_.store(true);
}

Bytes save(const BrunmoorPluginInstance& inst) {
    Bytes b(kHostStateRecordSize);
    EXPECT_EQ(inst.saveState(b.data(), b.size()), kHostStateRecordSize);
    return b;
}

// Everything loadState may touch, for "nothing changed" checks.
struct Observed {
    Bytes record;
    bool dirty, snap;
    int undoBase, undoTop, undoIndex;
    std::string name, stem;
    bool pickupsDirty;

    static Observed of(BrunmoorPluginInstance& inst) {
        Observed o;
        o.record = save(inst);
        o.dirty = inst.presetDirty_.load();
        o.snap = inst.snapPending_.load();
        o.undoBase = inst.undoBase_;
        o.undoTop = inst.undoTop_;
        o.undoIndex = inst.undoIndex_;
        o.name = inst.customUserPresetName_;
        o.stem = inst.activeUserPresetStem_;
        o.pickupsDirty = inst.pickupsDirty_.load();
        return o;
    }
    bool operator==(const Observed&) const = default;
};

// An instance that differs from a fresh one in everything a record holds:
// an edited preset 17 with bypass and Mix Lock on, slot B active holding
// preset 30 while A holds the edit, scale 1.5 and moved pickups.
std::unique_ptr<BrunmoorPluginInstance> busyInstance() {
    auto inst = makeInstance();
    inst->loadPreset(30, false);
    inst->toggleABSlot();  // A = preset 30, B active (preset 0)
    inst->loadPreset(17, false);
    edit(*inst, param::kDecay, 6.5);
    edit(*inst, param::kMix, 64);
    inst->storePlainValue(param::kBypass, 1.0);
    inst->mixLocked_.store(true);
    inst->uiScale_.store(1.5f);
    inst->setPickupPositions(0.1, 0.2, 0.8, 0.9);
    inst->pushUndoSnapshot();
    return inst;
}

}  // namespace

TEST(InstanceState, SaveNeedsTheWholeRecord) {
    auto inst = makeInstance();
    Bytes b(479, 0xCD);
    EXPECT_EQ(inst->saveState(b.data(), b.size()), 0u);
    EXPECT_EQ(b, Bytes(479, 0xCD));
    EXPECT_EQ(inst->saveState(nullptr, 480), 0u);
}

TEST(InstanceState, RoundTripRestoresEverythingTheRecordHolds) {
    auto src = busyInstance();
    const Bytes record = save(*src);

    auto dst = makeInstance();
    dst->snapPending_.store(false);
    ASSERT_TRUE(dst->loadState(record.data(), record.size()));

    for (unsigned id = 0; id < kNumParams; ++id) {
        if (id == param::kSpringCrash) continue;
        EXPECT_EQ(dst->plainValue(id), src->plainValue(id)) << getParameterMetadata()[id].name;
    }
    EXPECT_EQ(dst->plainValue(param::kBypass), 1.0);
    EXPECT_TRUE(dst->mixLocked_.load());
    EXPECT_TRUE(dst->activeSlotB_.load());
    EXPECT_EQ(dst->slotA_, src->slotA_);
    EXPECT_TRUE(sameSet(dst->slotA_, getFactoryPresets()[30].params));
    EXPECT_EQ(dst->slotB_, dst->buildEngineParams());
    EXPECT_EQ(dst->currentPreset_.load(), 17);
    EXPECT_EQ(dst->uiScale_.load(), 1.5f);
    const PickupPositions pk = dst->requestedPickups();
    EXPECT_FLOAT_EQ(pk.xL, 0.1f);
    EXPECT_FLOAT_EQ(pk.yL, 0.2f);
    EXPECT_FLOAT_EQ(pk.xR, 0.8f);
    EXPECT_FLOAT_EQ(pk.yR, 0.9f);
    EXPECT_TRUE(dst->pickupsDirty_.load());
    EXPECT_TRUE(dst->snapPending_.load());
    // One undo entry, the loaded set; nothing to undo.
    EXPECT_EQ(dst->undoIndex_, 0);
    EXPECT_EQ(dst->undoTop_, 0);
    EXPECT_EQ(dst->undoBase_, 0);
    EXPECT_EQ(dst->undoRing_[0], dst->buildEngineParams());
    EXPECT_FALSE(dst->undo());
    // The clone saves the very same record.
    EXPECT_EQ(save(*dst), record);
    // Toggling the clone brings back what slot A held.
    dst->toggleABSlot();
    EXPECT_TRUE(sameSet(dst->buildEngineParams(), getFactoryPresets()[30].params));
}

// Each older layout loads what it holds; the rest of the instance stays.
TEST(InstanceState, OlderLayoutsLoadWhatTheyHoldAndKeepTheRest) {
    RecordFields f;
    f.current = getFactoryPresets()[40].params;
    f.current.hfDampingTilt = 0;  // not held by layouts before 480
    f.current.outputTrimDb = 0;
    f.bypass = true;
    f.mixLocked = false;
    f.activeSlotB = false;
    f.preset = 40;
    f.scale = 0.8f;
    f.inactive = getFactoryPresets()[50].params;
    f.inactive.hfDampingTilt = 0;
    f.inactive.outputTrimDb = 0;

    struct Case {
        std::size_t length;
        bool switchesAndHistory, preset, scale, bypass;
    };
    const Case cases[] = {
        {448, true, true, true, true},
        {212, false, true, true, true},
        {156, false, true, false, true},
        {144, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        auto inst = busyInstance();  // Mix Lock on, B active, scale 1.5, preset 17, undo possible
        const BrunmoorParams slotA = inst->slotA_, slotB = inst->slotB_;
        const Bytes b = recordBytes(c.length, f);
        inst->snapPending_.store(false);
        ASSERT_TRUE(inst->loadState(b.data(), b.size()));

        const BrunmoorParams now = inst->buildEngineParams();
        EXPECT_EQ(now.topology, f.current.topology);
        EXPECT_EQ(now.driveCircuit, f.current.driveCircuit);
        EXPECT_DOUBLE_EQ(now.decaySeconds, f.current.decaySeconds);
        EXPECT_DOUBLE_EQ(now.filterCutoffHz, f.current.filterCutoffHz);
        EXPECT_FLOAT_EQ(inst->requestedPickups().xL, 0.2f);
        EXPECT_EQ(inst->plainValue(param::kBypass), c.bypass ? 1.0 : 0.0);
        EXPECT_EQ(inst->currentPreset_.load(), c.preset ? 40 : 17);
        EXPECT_EQ(inst->uiScale_.load(), c.scale ? 0.8f : 1.5f);
        EXPECT_EQ(inst->mixLocked_.load(), !c.switchesAndHistory);
        EXPECT_EQ(inst->activeSlotB_.load(), !c.switchesAndHistory);
        if (c.switchesAndHistory) {
            EXPECT_EQ(inst->slotA_, f.current);
            EXPECT_EQ(inst->slotB_, f.inactive);
            EXPECT_FALSE(inst->undo());
        } else {
            EXPECT_EQ(inst->slotA_, slotA);
            EXPECT_EQ(inst->slotB_, slotB);
            EXPECT_TRUE(inst->undo());
        }
        EXPECT_TRUE(inst->snapPending_.load());
    }
}

TEST(InstanceState, DamagedOrShortRecordsChangeNothing) {
    const Bytes good = save(*busyInstance());
    auto flipped = [&](std::size_t byte) {
        Bytes b = good;
        b[byte] ^= 0x04;
        return b;
    };
    auto cut = [&](std::size_t len) { return Bytes(good.begin(), good.begin() + len); };
    const Bytes bad[] = {flipped(0), flipped(20), flipped(150), flipped(231), cut(231), cut(143),
                         Bytes(480, 0)};
    for (const Bytes& b : bad) {
        SCOPED_TRACE(b.size());
        auto inst = makeInstance();
        inst->loadPreset(9, false);
        edit(*inst, param::kDrive, 3);
        inst->pushUndoSnapshot();
        inst->snapPending_.store(false);
        const Observed before = Observed::of(*inst);
        EXPECT_FALSE(inst->loadState(b.data(), b.size()));
        EXPECT_TRUE(Observed::of(*inst) == before);
    }
    auto inst = makeInstance();
    EXPECT_FALSE(inst->loadState(nullptr, 480));
}

// A record whose own checksum fails but whose first set is intact loads
// only that set, with Master Bypass off.
TEST(InstanceState, BrokenRecordChecksumLoadsOnlyTheCurrentSet) {
    auto src = busyInstance();
    Bytes b = save(*src);
    b[476] ^= 0xFF;
    auto inst = makeInstance();
    inst->storePlainValue(param::kBypass, 1.0);
    ASSERT_TRUE(inst->loadState(b.data(), b.size()));
    EXPECT_TRUE(sameSet(inst->buildEngineParams(), src->buildEngineParams()));
    EXPECT_EQ(inst->plainValue(param::kBypass), 0.0);
    EXPECT_FALSE(inst->mixLocked_.load());
    EXPECT_FALSE(inst->activeSlotB_.load());
    EXPECT_EQ(inst->currentPreset_.load(), 0);
    EXPECT_EQ(inst->uiScale_.load(), 1.0f);
}

// A host-state load neither renames the preset nor clears its edited mark:
// the mark is set exactly when a value differed.
TEST(InstanceState, EditedMarkFollowsWhetherValuesChanged) {
    for (bool dirtyBefore : {false, true}) {
        for (bool sameValues : {true, false}) {
            SCOPED_TRACE(testing::Message() << "dirty " << dirtyBefore << " same " << sameValues);
            auto inst = makeInstance();
            inst->customUserPresetName_ = "My Take";
            inst->activeUserPresetStem_ = "my_take";
            auto other = makeInstance();
            if (!sameValues) edit(*other, param::kCutoff, 1200);
            const Bytes b = save(*other);
            inst->presetDirty_.store(dirtyBefore);
            ASSERT_TRUE(inst->loadState(b.data(), b.size()));
            EXPECT_EQ(inst->presetDirty_.load(), dirtyBefore || !sameValues);
            EXPECT_EQ(inst->customUserPresetName_, "My Take");
            EXPECT_EQ(inst->activeUserPresetStem_, "my_take");
        }
    }
}

// While the A/B switch is toggled on another thread, every saved record
// pairs the switch with the slot that really is inactive.
TEST(InstanceState, SavedSwitchAlwaysMatchesTheInactiveSlot) {
    auto inst = makeInstance();
    inst->loadPreset(25, false);
    const BrunmoorParams a = inst->buildEngineParams();
    inst->toggleABSlot();  // A = a, B active holding preset 0
    const BrunmoorParams b = inst->buildEngineParams();
    ASSERT_NE(a, b);

    std::atomic<bool> stop{false};
    std::thread toggler([&] {
        while (!stop.load()) inst->toggleABSlot();
    });
    Bytes rec(kHostStateRecordSize);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(inst->saveState(rec.data(), rec.size()), kHostStateRecordSize);
        HostStateRecord r;
        ASSERT_TRUE(parseHostStateRecord(rec.data(), rec.size(), r));
        ASSERT_TRUE(r.hasInactiveSlot);
        ASSERT_EQ(r.inactiveSlot, r.activeSlotB ? a : b) << "save " << i;
    }
    stop.store(true);
    toggler.join();
}
