// Whole-set loads of the instance: factory presets, the Init set, stored
// presets, the undo ring, the A/B slots and revert snapshots, and the names
// of the active preset.
//
// stateMutex_ is held only while the ring, the slots or the names are read or
// written; the plain values and flags are written after it is released, and
// the snap request is raised last so the audio thread jumps to the whole set.

#include "plugin/brunmoor_plugin_instance.h"

#include "dsp/state/factory_presets.h"
#include "plugin/init_preset.h"
#include "dsp/tank/pickup_defaults.h"

#include <algorithm>

namespace brunmoor::plugin {

namespace {

// Any int maps to a valid row: -1 gives 0, an index past the end gives the last row. loadState
// stores a record's index without this clamp, so it is applied again wherever the table is
// indexed.
int clampPresetIndex(int index) { return std::clamp(index, 0, dsp::kFactoryPresetCount - 1); }

}  // namespace

bool BrunmoorPluginInstance::bypassOn() const { return plainValue(param::kBypass) >= 0.5; }

// With the lock on, mix, level match, pre-delay, its sync division and output trim come from the
// live plain values. Callers run this before loadFromEngineParams, while those values still belong
// to the outgoing set.
dsp::BrunmoorParams BrunmoorPluginInstance::applyMixLock(const dsp::BrunmoorParams& set) const {
    if (!mixLocked_.load()) return set;
    const ParamTable& table = getParameterMetadata();
    // Sanitised through the table, so a stray value can never reach the set.
    const auto plain = [&](unsigned id) { return sanitizePlainValue(table[id], plainValue(id)); };
    dsp::BrunmoorParams p = set;
    p.dryWetMix = plain(param::kMix) * table[param::kMix].engineScale;
    p.autoGainEnabled = plain(param::kLevelMatch) >= 0.5;
    p.preDelayMs = plain(param::kPreDelay);
    // The cast drops any fraction, then the clamp keeps the division within 0 to
    // kPreDelaySyncDivCount - 1.
    p.preDelaySyncDiv = std::clamp(static_cast<int>(plain(param::kPreDelaySync)), 0,
                                   dsp::kPreDelaySyncDivCount - 1);
    p.outputTrimDb = plain(param::kOutputTrim);
    return p;
}

// Call this before changing any values, as it records the outgoing set. The set goes into the
// current entry and the next one, which stands in for the coming set until undo() overwrites it
// with the live values. From a reset ring, a push fills entries 0 and 1 and leaves the index at 1;
// undo() then returns entry 0.
void BrunmoorPluginInstance::pushUndoSnapshot() {
    const dsp::BrunmoorParams c = buildEngineParams();
    std::lock_guard<std::mutex> lock(stateMutex_);
    undoRing_[undoIndex_] = c;  // keeps edits made since the last step
    undoIndex_ = (undoIndex_ + 1) % kUndoDepth;
    undoTop_ = undoIndex_;  // drops any redo history
    // When the index catches up with the base, the oldest entry is given up. With a depth of 4,
    // base 0 and index 3, a push moves the index to 0 and the base to 1, so at most three steps
    // back remain.
    if (undoIndex_ == undoBase_) undoBase_ = (undoIndex_ + 1) % kUndoDepth;
    undoRing_[undoIndex_] = c;
}

bool BrunmoorPluginInstance::undo() {
    dsp::BrunmoorParams entry;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (undoIndex_ == undoBase_) return false;
        // buildEngineParams runs with stateMutex_ held here, so it must not lock that mutex
        // itself: std::mutex is not recursive.
        undoRing_[undoIndex_] = buildEngineParams();  // so redo returns here
        // Adding kUndoDepth - 1 steps back without a negative operand: at depth 4, index 0 becomes
        // 3.
        undoIndex_ = (undoIndex_ + kUndoDepth - 1) % kUndoDepth;
        entry = undoRing_[undoIndex_];
    }
    loadFromEngineParams(entry, bypassOn());
    snapPending_.store(true);
    return true;
}

bool BrunmoorPluginInstance::redo() {
    dsp::BrunmoorParams entry;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (undoIndex_ == undoTop_) return false;
        undoIndex_ = (undoIndex_ + 1) % kUndoDepth;
        entry = undoRing_[undoIndex_];
    }
    loadFromEngineParams(entry, bypassOn());
    snapPending_.store(true);
    return true;
}

void BrunmoorPluginInstance::resetUndoHistory() {
    const dsp::BrunmoorParams c = buildEngineParams();
    std::lock_guard<std::mutex> lock(stateMutex_);
    undoRing_[0] = c;
    // With base, top and index equal, undo() and redo() both return false.
    undoBase_ = undoTop_ = undoIndex_ = 0;
}

void BrunmoorPluginInstance::loadPreset(int index, bool pushUndo) {
    if (pushUndo) pushUndoSnapshot();
    const int row = clampPresetIndex(index);
    currentPreset_.store(row);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        customUserPresetName_.clear();
        activeUserPresetStem_.clear();
    }
    // Bypass is passed as false, where the other loads hand on the current or the recorded state.
    loadFromEngineParams(applyMixLock(dsp::getFactoryPresets()[row].params), false);
    presetDirty_.store(false);
    snapPending_.store(true);
}

void BrunmoorPluginInstance::loadInitPreset(bool pushUndo) {
    if (pushUndo) pushUndoSnapshot();
    // The zero-latency switch and the locked mix values are both read before loadFromEngineParams
    // replaces the plain values.
    const dsp::BrunmoorParams set =
        applyMixLock(initPresetParams(plainValue(param::kZeroLatency) >= 0.5));
    setPickupPositions(dsp::kDefaultPickXL, dsp::kDefaultPickYL, dsp::kDefaultPickXR,
                       dsp::kDefaultPickYR);
    loadFromEngineParams(set, bypassOn());
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        customUserPresetName_ = kInitPresetName;
        activeUserPresetStem_.clear();
    }
    presetDirty_.store(false);
    snapPending_.store(true);
}

// Shared by user preset files and clipboard imports. An empty userStem marks a set with no file in
// the presets folder.
void BrunmoorPluginInstance::loadStoredPreset(const dsp::BrunmoorParams& set, double xL, double yL,
                                              double xR, double yR, const std::string& customName,
                                              const std::string& userStem) {
    pushUndoSnapshot();
    const dsp::BrunmoorParams locked = applyMixLock(set);
    setPickupPositions(xL, yL, xR, yR);
    loadFromEngineParams(locked, bypassOn());
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        customUserPresetName_ = customName;
        activeUserPresetStem_ = userStem;
    }
    presetDirty_.store(false);
    snapPending_.store(true);
}

// The live values are the active slot's real content; its stored copy is brought up to date on
// leaving. With A active, the live set goes to slotA_, slotB_ becomes the set to load and the flag
// turns true.
void BrunmoorPluginInstance::toggleABSlot() {
    dsp::BrunmoorParams next;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (activeSlotB_.load()) {
            slotB_ = buildEngineParams();
            next = slotA_;
            activeSlotB_.store(false);
        } else {
            slotA_ = buildEngineParams();
            next = slotB_;
            activeSlotB_.store(true);
        }
    }
    loadFromEngineParams(next, bypassOn());
    snapPending_.store(true);
}

// Only the inactive slot is written, so the sound does not change and no snap is requested.
void BrunmoorPluginInstance::copyCurrentToOtherSlot() {
    const dsp::BrunmoorParams c = buildEngineParams();
    std::lock_guard<std::mutex> lock(stateMutex_);
    (activeSlotB_.load() ? slotA_ : slotB_) = c;
}

PresetRevertSnapshot BrunmoorPluginInstance::captureRevertSnapshot() const {
    PresetRevertSnapshot s;
    s.valid = true;
    s.params = buildEngineParams();
    const PickupPositions pk = requestedPickups();
    s.xL = pk.xL;
    s.yL = pk.yL;
    s.xR = pk.xR;
    s.yR = pk.yR;
    s.factoryPresetIdx = clampPresetIndex(currentPreset_.load());
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        s.customName = customUserPresetName_;
        s.userStem = activeUserPresetStem_;
    }
    s.dirty = presetDirty_.load();
    s.bypassed = bypassOn();
    return s;
}

// The push lets a revert be undone. The mix lock is not applied: the set, bypass state and dirty
// flag come back as captured.
void BrunmoorPluginInstance::restoreRevertSnapshot(const PresetRevertSnapshot& s) {
    if (!s.valid) return;
    pushUndoSnapshot();
    currentPreset_.store(clampPresetIndex(s.factoryPresetIdx));
    setPickupPositions(s.xL, s.yL, s.xR, s.yR);
    loadFromEngineParams(s.params, s.bypassed);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        customUserPresetName_ = s.customName;
        activeUserPresetStem_ = s.userStem;
    }
    presetDirty_.store(s.dirty);
    snapPending_.store(true);
}

// A custom name, as set by stored and Init loads, wins over the factory name.
std::string BrunmoorPluginInstance::activePresetCleanName() const {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        name = customUserPresetName_;
    }
    if (name.empty()) name = dsp::getFactoryPresets()[clampPresetIndex(currentPreset_.load())].name;
    return name;
}

std::string BrunmoorPluginInstance::activePresetDisplayName() const {
    std::string name = activePresetCleanName();
    if (presetDirty_.load()) name += " *";
    return name;
}

std::string BrunmoorPluginInstance::activeUserPresetStem() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return activeUserPresetStem_;
}

}  // namespace brunmoor::plugin
