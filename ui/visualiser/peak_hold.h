#pragma once
// Peak-hold markers of the four level meters: each hold stays 1.15 s after
// the last peak, then falls at 18 dB per second, never below the live level.

#include <array>

#include "dsp/metal_visual_telemetry.h"

namespace brunmoor::ui {

enum class MeterChannel { InputLeft = 0, InputRight = 1, OutputLeft = 2, OutputRight = 3 };
inline constexpr int kMeterChannelCount = 4;

inline constexpr float kPeakHoldRestDb = -90.0f;
inline constexpr float kPeakHoldSeconds = 1.15f;
inline constexpr float kPeakHoldFallDbPerSecond = 18.0f;
// Frame intervals outside this range (a stalled, jumping or backwards clock)
// count as its nearest end.
inline constexpr double kPeakHoldMinFrameSeconds = 0.001;
inline constexpr double kPeakHoldMaxFrameSeconds = 0.1;

struct PeakHoldState {
    std::array<float, kMeterChannelCount> holdDb{kPeakHoldRestDb, kPeakHoldRestDb, kPeakHoldRestDb, kPeakHoldRestDb};
    std::array<float, kMeterChannelCount> ageSec{};
    double lastFrameTimeSec = 0.0;  // clock seconds of the last update
};

// The live level of a meter channel in the telemetry.
float meterLevelDb(const dsp::MetalVisualTelemetry& t, MeterChannel c) noexcept;

// Replaces every non-finite telemetry value: the six peak levels become the
// meter floor (-100 dB), every other field 0. Runs before the holds and the
// uniform record see the frame.
void sanitizeTelemetryForDisplay(dsp::MetalVisualTelemetry& t) noexcept;

// Advances the four holds to clock time nowSec (seconds).
void updatePeakHoldBallistics(PeakHoldState& s, const dsp::MetalVisualTelemetry& t, double nowSec) noexcept;

}  // namespace brunmoor::ui
