// Cost of publishing a telemetry snapshot on the audio thread (wave field,
// band energies over the 1,024 modes, histories, hand-over into the slot),
// of the wave field alone, and of the editor's copy. At 48 kHz the engine
// publishes at most 60 times a second.
#include "dsp/brunmoor_engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace brunmoor::dsp;

namespace {

// An engine at 48 kHz with the tank ringing, in the given topology.
std::unique_ptr<BrunmoorEngine> ringingEngine(int topology) {
    auto e = BrunmoorEngine::tryCreate(48000.0);
    BrunmoorParams p;
    p.topology = topology;
    e->applyParams(p, true);
    std::vector<float> in(4800), out(4800);
    for (int i = 0; i < 4800; ++i) in[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.05f * i);
    e->processBlock(in.data(), in.data(), out.data(), out.data(), 4800);
    return e;
}

// arg: topology (1 spring, 2 plate).
void BM_TelemetryPublish(benchmark::State& state) {
    auto e = ringingEngine(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        e->publishTelemetrySnapshotOnAudioThread();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TelemetryPublish)->Arg(1)->Arg(2);

void BM_TelemetryWaveField(benchmark::State& state) {
    auto e = ringingEngine(static_cast<int>(state.range(0)));
    float grid[256];
    for (auto _ : state) {
        e->tank().sampleWaveFieldGrid256(grid);
        benchmark::DoNotOptimize(grid);
    }
}
BENCHMARK(BM_TelemetryWaveField)->Arg(1)->Arg(2);

void BM_TelemetryEditorCopy(benchmark::State& state) {
    auto e = ringingEngine(kRoutingPlate);
    MetalVisualTelemetry t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e->copyPublishedTelemetry(t));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TelemetryEditorCopy);

}  // namespace
