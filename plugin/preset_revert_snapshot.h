#pragma once
// Everything needed to go back to an instance's state after auditioning
// presets in the browser: the current set, the pickups, the active preset's
// identity, its edited flag and the Master Bypass.

#include "dsp/brunmoor_params.h"

#include <string>

namespace brunmoor::plugin {

struct PresetRevertSnapshot {
    bool valid = false;
    dsp::BrunmoorParams params;
    double xL = 0.68;
    double yL = 0.34;
    double xR = 0.32;
    double yR = 0.71;
    int factoryPresetIdx = 0;
    std::string customName;
    std::string userStem;
    bool dirty = false;
    bool bypassed = false;
};

}  // namespace brunmoor::plugin
