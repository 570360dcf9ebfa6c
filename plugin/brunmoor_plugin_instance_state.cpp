// The instance's host state: saving to and loading from a host-state record.
// A record is parsed and validated completely before anything is applied, so
// a rejected record leaves the instance as it was.

#include "plugin/brunmoor_plugin_instance.h"

#include "plugin/host_state_record.h"

namespace brunmoor::plugin {

std::size_t BrunmoorPluginInstance::saveState(std::uint8_t* buf, std::size_t len) const {
    if (buf == nullptr || len < kHostStateRecordSize) return 0;
    HostStateRecord r;
    r.current = buildEngineParams();
    const PickupPositions pk = requestedPickups();
    r.pickXL = pk.xL;
    r.pickYL = pk.yL;
    r.pickXR = pk.xR;
    r.pickYR = pk.yR;
    r.bypass = bypassOn();
    r.mixLocked = mixLocked_.load();
    r.presetIndex = currentPreset_.load();
    r.uiScale = uiScale_.load();
    {
        // The switch and the slots are read together, so a concurrent A/B
        // toggle can never store the active set as the inactive one.
        std::lock_guard<std::mutex> lock(stateMutex_);
        r.activeSlotB = activeSlotB_.load();
        r.inactiveSlot = r.activeSlotB ? slotA_ : slotB_;
    }
    return serializeHostStateRecord(r, buf, len);
}

bool BrunmoorPluginInstance::loadState(const std::uint8_t* buf, std::size_t len) {
    HostStateRecord r;
    if (!parseHostStateRecord(buf, len, r)) return false;

    if (r.holdsPresetIndex()) currentPreset_.store(r.presetIndex);
    if (r.holdsSwitches()) mixLocked_.store(r.mixLocked);
    if (r.holdsScale()) uiScale_.store(r.uiScale);
    if (r.holdsSwitches()) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        activeSlotB_.store(r.activeSlotB);
        if (r.hasInactiveSlot) {
            (r.activeSlotB ? slotB_ : slotA_) = r.current;
            (r.activeSlotB ? slotA_ : slotB_) = r.inactiveSlot;
        }
    }
    setPickupPositions(r.pickXL, r.pickYL, r.pickXR, r.pickYR);
    loadFromEngineParams(r.current, r.bypass);
    if (r.holdsSwitches()) resetUndoHistory();
    snapPending_.store(true);
    return true;
}

}  // namespace brunmoor::plugin
