#pragma once
// Fills the visualiser's uniform record for one frame.

#include <functional>

#include "dsp/metal_visual_telemetry.h"
#include "ui/visualiser/gpu_uniforms.h"
#include "ui/visualiser/peak_hold.h"

namespace brunmoor::ui {

// Reads a parameter's plain value by id; may be empty (no instance).
using PlainParamReader = std::function<double(unsigned id)>;

// Hold offsets (dB over the live level) of the off-screen showcase images, so
// that each hold marker stands a little above its bar.
inline constexpr float kShowcaseHoldOffsetDb[kMeterChannelCount] = {2.4f, 2.1f, 2.2f, 2.5f};

// Zeroes `out` and fills it from the (already sanitised) telemetry, the
// routing mode, circuit and freeze parameters, the holds and the clock.
// Parameter values pass the parameter table (clamped, a non-finite value is
// the default) before they are rounded to integers. Without a reader the
// record shows the plate, circuit 0, not frozen.
void fillGpuUniforms(GPUUniforms& out, const dsp::MetalVisualTelemetry& t, const PlainParamReader& getPlainParam,
                     const PeakHoldState& holds, bool offscreenShowcase, float timeSec) noexcept;

}  // namespace brunmoor::ui
