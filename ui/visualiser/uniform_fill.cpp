/*
 * Packs one frame's telemetry, parameters, peak holds and clock into the flat record the renderer
 * draws from. Telemetry is copied across as it stands, so it must be cleaned first. Parameters
 * pass through the table lookup here, which absorbs reader failures and keeps the filling
 * noexcept.
 */
#include "ui/visualiser/uniform_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/parameter_table.h"

namespace brunmoor::ui {

namespace {

constexpr std::int32_t kTopologyWithoutReader = 2;  // plate
constexpr std::int32_t kCircuitWithoutReader = 0;
constexpr double kFreezeOnThreshold = 0.5;

// The id indexes the metadata table directly, so it must be a valid row. If the read throws, v
// still holds the default.
double tableValue(const PlainParamReader& read, unsigned id) {
    const auto& row = plugin::getParameterMetadata()[id];
    double v = row.defaultValue;
    try {
        v = read(id);
    } catch (...) {
        // A failing reader counts as the default; nothing crosses into the frame.
    }
    return plugin::sanitizePlainValue(row, v);
}

// Sanitising comes first because lround has no defined result for NaN or infinity.
std::int32_t roundedTableValue(const PlainParamReader& read, unsigned id) {
    return static_cast<std::int32_t>(std::lround(tableValue(read, id)));
}

}  // namespace

void fillGpuUniforms(GPUUniforms& out, const dsp::MetalVisualTelemetry& t, const PlainParamReader& getPlainParam,
                     const PeakHoldState& holds, bool offscreenShowcase, float timeSec) noexcept {
    // The renderer compares records byte for byte, so bytes not written below must not carry
    // leftovers from an earlier use.
    std::memset(&out, 0, sizeof out);
    std::copy(std::begin(t.waveGrid256), std::end(t.waveGrid256), out.waveGrid256);
    std::copy(std::begin(t.bandEnergyDb), std::end(t.bandEnergyDb), out.bandEnergy);
    std::copy(std::begin(t.bhLoopH), std::end(t.bhLoopH), out.bhH);
    std::copy(std::begin(t.bhLoopB), std::end(t.bhLoopB), out.bhB);
    std::copy(std::begin(t.modTraceEnv), std::end(t.modTraceEnv), out.modEnv);
    std::copy(std::begin(t.modTraceLfo), std::end(t.modTraceLfo), out.modLfo);
    out.pickL_x = t.pickXL;
    out.pickL_y = t.pickYL;
    out.pickR_x = t.pickXR;
    out.pickR_y = t.pickYR;
    out.sagVolts = t.bPlusSagVolts;
    out.envNow = t.envValue;
    out.lfoNow = t.lfoValue;
    out.timeSec = std::isfinite(timeSec) ? timeSec : 0.0f;
    // An empty reader is tested here because calling it would throw and give the table's defaults
    // instead of the fixed values below.
    if (getPlainParam) {
        out.topology = roundedTableValue(getPlainParam, plugin::param::kRoutingMode);
        out.driveCircuit = roundedTableValue(getPlainParam, plugin::param::kCircuit);
        out.frozen = tableValue(getPlainParam, plugin::param::kFreeze) >= kFreezeOnThreshold ? 1 : 0;
    } else {
        out.topology = kTopologyWithoutReader;
        out.driveCircuit = kCircuitWithoutReader;
        out.frozen = 0;
    }
    out.inDbL = t.inputPeakDbL;
    out.inDbR = t.inputPeakDbR;
    out.outDbL = t.outputPeakDbL;
    out.outDbR = t.outputPeakDbR;
    // The order must match MeterChannel, the offsets and holdDb, which share the index c. A
    // showcase input-left level of -12 dB with a hold of -20 gives max(-9.6, -20) = -9.6; a hold
    // of -6 would win.
    float* holdFields[kMeterChannelCount] = {&out.inHoldL, &out.inHoldR, &out.outHoldL, &out.outHoldR};
    for (int c = 0; c < kMeterChannelCount; ++c) {
        const float offset = offscreenShowcase ? kShowcaseHoldOffsetDb[c] : 0.0f;
        *holdFields[c] = std::max(meterLevelDb(t, static_cast<MeterChannel>(c)) + offset,
                                  holds.holdDb[static_cast<std::size_t>(c)]);
    }
    out.autoGainDb = t.autoGainDb;
}

}  // namespace brunmoor::ui
