#pragma once
// The built-in Init set: a clean, neutral starting point that is not one of
// the factory rows.

#include "dsp/brunmoor_params.h"

namespace brunmoor::plugin {

inline constexpr const char* kInitPresetName = "Init \xE2\x80\x94 Clean Studio Slate";

// The Init set; Zero-Latency Live is not part of it and takes `zeroLatency`.
dsp::BrunmoorParams initPresetParams(bool zeroLatency);

}  // namespace brunmoor::plugin
