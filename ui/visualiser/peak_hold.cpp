/*
 * Keeps the meters' peak markers. Non-finite telemetry is replaced first; then, once a frame, the
 * clock step is bounded and each channel's hold either jumps up to the live level or ages and
 * falls towards it. The caller owns the state, which carries holds, ages and the last clock time
 * from call to call.
 */
#include "ui/visualiser/peak_hold.h"

#include <algorithm>
#include <cmath>

namespace brunmoor::ui {

float meterLevelDb(const dsp::MetalVisualTelemetry& t, MeterChannel c) noexcept {
    switch (c) {
        case MeterChannel::InputLeft: return t.inputPeakDbL;
        case MeterChannel::InputRight: return t.inputPeakDbR;
        case MeterChannel::OutputLeft: return t.outputPeakDbL;
        case MeterChannel::OutputRight: return t.outputPeakDbR;
    }
    return dsp::kTelemetryFloorPeakDb;
}

void sanitizeTelemetryForDisplay(dsp::MetalVisualTelemetry& t) noexcept {
    // A broken level reads as silence, not as 0 dB.
    for (float* level : {&t.inputPeakDb, &t.outputPeakDb, &t.inputPeakDbL, &t.inputPeakDbR, &t.outputPeakDbL,
                         &t.outputPeakDbR})
        if (!std::isfinite(*level)) *level = dsp::kTelemetryFloorPeakDb;
    // The visitor ignores its second pointer, so this record only fills the parameter. The levels
    // come first because this pass would turn a NaN level into 0 dB.
    dsp::MetalVisualTelemetry unused;
    dsp::forEachTelemetryField(t, unused, [](float* field, float*, int count) {
        for (int i = 0; i < count; ++i)
            if (!std::isfinite(field[i])) field[i] = 0.0f;
    });
}

void updatePeakHoldBallistics(PeakHoldState& s, const dsp::MetalVisualTelemetry& t, double nowSec) noexcept {
    double dt = nowSec - s.lastFrameTimeSec;
    if (!(dt >= kPeakHoldMinFrameSeconds)) dt = kPeakHoldMinFrameSeconds;  // also NaN
    if (dt > kPeakHoldMaxFrameSeconds) dt = kPeakHoldMaxFrameSeconds;
    // A non-finite clock is not stored, or the next difference would be NaN too.
    if (std::isfinite(nowSec)) s.lastFrameTimeSec = nowSec;
    const auto step = static_cast<float>(dt);

    for (int c = 0; c < kMeterChannelCount; ++c) {
        float level = meterLevelDb(t, static_cast<MeterChannel>(c));
        if (!std::isfinite(level)) level = dsp::kTelemetryFloorPeakDb;
        float& hold = s.holdDb[static_cast<std::size_t>(c)];
        float& age = s.ageSec[static_cast<std::size_t>(c)];
        if (!std::isfinite(hold)) hold = dsp::kTelemetryFloorPeakDb;
        if (!std::isfinite(age)) age = 0.0f;
        if (level >= hold) {
            hold = level;
            age = 0.0f;
            continue;
        }
        age += step;
        // At a step of 0.016 s the hold falls 18 * 0.016 = 0.288 dB.
        if (age > kPeakHoldSeconds) hold = std::max(hold - kPeakHoldFallDbPerSecond * step, level);
    }
}

}  // namespace brunmoor::ui
