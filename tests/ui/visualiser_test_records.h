#pragma once
// Uniform records for the visualiser tests: live ones taken from a running
// engine (real wave fields, B-H loops and traces) and hand-made extremes.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dsp/brunmoor_engine.h"
#include "ui/visualiser/gpu_uniforms.h"
#include "ui/visualiser/peak_hold.h"
#include "ui/visualiser/uniform_fill.h"

namespace visualiser_test {

using brunmoor::ui::GPUUniforms;

struct Setting {
    int topology;
    int circuit;
    bool frozen;
};

// Telemetry of an engine that has played 0.4 s of a plucked, modulated tone in
// the given routing mode and circuit.
inline brunmoor::dsp::MetalVisualTelemetry liveTelemetry(int topology, int circuit) {
    static std::map<std::pair<int, int>, brunmoor::dsp::MetalVisualTelemetry> cache;
    const auto key = std::make_pair(topology, circuit);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    auto engine = brunmoor::dsp::BrunmoorEngine::tryCreate(48000.0);
    brunmoor::dsp::BrunmoorParams p;
    p.topology = topology;
    p.driveCircuit = circuit;
    p.tubeDriveDb = 18.0;
    p.envDepth = 0.6;
    p.lfoDepth = 0.5;
    p.lfoRateHz = 6.0;
    engine->applyParams(p, true);
    constexpr int kBlock = 480;
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    int n = 0;
    for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < kBlock; ++i, ++n) {
            const float env = std::exp(-static_cast<float>(n % 9600) / 1500.0f);
            inL[static_cast<std::size_t>(i)] = 0.7f * env * std::sin(0.0471f * static_cast<float>(n));
            inR[static_cast<std::size_t>(i)] = 0.5f * env * std::sin(0.0313f * static_cast<float>(n));
        }
        engine->processBlock(inL.data(), inR.data(), outL.data(), outR.data(), kBlock);
    }
    brunmoor::dsp::MetalVisualTelemetry t;
    engine->copyPublishedTelemetry(t);
    cache[key] = t;
    return t;
}

inline GPUUniforms liveRecord(Setting s, float timeSec = 1.25f) {
    auto t = liveTelemetry(s.topology == 1 || s.topology == 2 ? s.topology : 0, s.circuit);
    brunmoor::ui::sanitizeTelemetryForDisplay(t);
    brunmoor::ui::PeakHoldState holds;
    holds.holdDb = {t.inputPeakDbL + 3.0f, t.inputPeakDbR + 1.0f, t.outputPeakDbL + 4.0f, t.outputPeakDbR + 2.0f};
    const brunmoor::ui::PlainParamReader params = [s](unsigned id) -> double {
        if (id == 0) return s.topology;
        if (id == 1) return s.circuit;
        if (id == 26) return s.frozen ? 1.0 : 0.0;
        return 0.0;
    };
    GPUUniforms u;
    brunmoor::ui::fillGpuUniforms(u, t, params, holds, false, timeSec);
    // The record may carry modes the parameter table does not (3, -1): keep them.
    u.topology = s.topology;
    u.driveCircuit = s.circuit;
    return u;
}

// A record with every float field set to v (ints as given).
inline GPUUniforms uniformRecord(float v, int topology, int circuit) {
    GPUUniforms u;
    float* f = reinterpret_cast<float*>(&u);
    for (std::size_t i = 0; i < sizeof u / 4; ++i) f[i] = v;
    u.topology = topology;
    u.driveCircuit = circuit;
    u.frozen = 0;
    u.pad1 = 0;
    return u;
}

// A wide hysteresis loop over the scope, its last quarter at rest (zero-length
// segments), so the loop's distance search and its culling have work to do.
inline GPUUniforms withDrawnLoop(GPUUniforms u) {
    for (int i = 0; i < 128; ++i) {
        const float a = 6.2831853f * static_cast<float>(std::min(i, 96)) / 96.0f;
        u.bhH[i] = 1.05f * std::sin(a);
        u.bhB[i] = std::tanh(2.2f * std::sin(a - 0.6f));
    }
    return u;
}

struct NamedRecord {
    std::string name;
    GPUUniforms record;
};

// The table the fast renderer is checked on: every tank mode and circuit,
// frozen, and extremes.
inline std::vector<NamedRecord> recordTable() {
    std::vector<NamedRecord> table;
    table.push_back({"plate", liveRecord({2, 0, false})});
    table.push_back({"spring", liveRecord({1, 1, false})});
    table.push_back({"core_pentode", liveRecord({0, 0, false})});
    table.push_back({"core_triode", liveRecord({0, 1, false})});
    table.push_back({"core_diode", liveRecord({0, 2, false})});
    table.push_back({"frozen_plate", liveRecord({2, 2, true})});
    table.push_back({"frozen_spring", liveRecord({1, 0, true})});
    table.push_back({"extreme_high", uniformRecord(1e30f, 3, 7)});
    table.push_back({"extreme_nan", uniformRecord(std::nanf(""), 2, 0)});
    table.push_back({"extreme_negative", uniformRecord(-1e9f, -1, -5)});
    table.push_back({"all_zero", uniformRecord(0.0f, 2, 0)});
    table.push_back({"all_zero_spring", uniformRecord(0.0f, 1, 0)});
    table.push_back({"core_loop", withDrawnLoop(liveRecord({0, 1, false}))});
    GPUUniforms loud = liveRecord({1, 2, false});
    loud.inDbL = loud.inDbR = loud.outDbL = 12.0f;
    loud.autoGainDb = -30.0f;
    for (int i = 0; i < 128; ++i) loud.modEnv[i] = 3.0f * std::sin(0.2f * static_cast<float>(i));
    table.push_back({"clamped_traces", loud});
    return table;
}

}  // namespace visualiser_test
