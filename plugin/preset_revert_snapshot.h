#pragma once
// Everything needed to go back to an instance's state after auditioning
// presets in the browser: the current set, the pickups, the active preset's
// identity, its edited flag and the Master Bypass.

#include "dsp/brunmoor_params.h"
#include "dsp/tank/pickup_defaults.h"

#include <string>

namespace brunmoor::plugin {

struct PresetRevertSnapshot {
    bool valid = false;
    dsp::BrunmoorParams params;
    double xL = dsp::kDefaultPickXL;
    double yL = dsp::kDefaultPickYL;
    double xR = dsp::kDefaultPickXR;
    double yR = dsp::kDefaultPickYR;
    int factoryPresetIdx = 0;
    std::string customName;
    std::string userStem;
    bool dirty = false;
    bool bypassed = false;
};

}  // namespace brunmoor::plugin
