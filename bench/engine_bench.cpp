/*
 * Measures the CPU cost of the engine by itself for five pairings of topology and latency mode.
 * Thin wrappers pass each pairing to one runner, which creates an engine, applies its parameters
 * once and then processes the same input block repeatedly. Engine state carries over from one
 * iteration to the next.
 */
#include "dsp/brunmoor_engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

using namespace brunmoor::dsp;

namespace {

// Counts only the calling thread's processor time, so waits and work on other threads are
// excluded.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// One second of stereo audio at 48 kHz per iteration, in 512-sample blocks,
// reported as milliseconds of CPU time per second of audio.
void runEngine(benchmark::State& state, int topology, bool zeroLatency) {
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr int kSeconds = 1;
    auto engine = BrunmoorEngine::tryCreate(kRate);
    // SkipWithError does not leave the function, so the return keeps the null engine from being
    // used.
    if (!engine) {
        state.SkipWithError("engine allocation failed");
        return;
    }
    BrunmoorParams p;
    p.topology = topology;
    p.zeroLatencyLiveMode = zeroLatency;
    p.envDepth = 0.3;
    p.lfoDepth = 0.2;
    engine->applyParams(p, true);

    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    // The channels differ: about 382 Hz left (0.05 * 48000 / 2π) and 237 Hz right. Replaying this
    // block restarts the phase at every block boundary.
    for (int i = 0; i < kBlock; ++i) {
        inL[i] = 0.5f * static_cast<float>(std::sin(0.05 * i));
        inR[i] = 0.5f * static_cast<float>(std::sin(0.031 * i));
    }
    // Integer division keeps whole blocks only: 48000 / 512 gives 93.
    const int blocksPerIteration = static_cast<int>(kRate) * kSeconds / kBlock;
    double cpuMs = 0.0;
    for (auto _ : state) {
        const double start = threadCpuMs();
        for (int b = 0; b < blocksPerIteration; ++b) {
            engine->processBlock(inL.data(), inR.data(), outL.data(), outR.data(), kBlock);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        cpuMs += threadCpuMs() - start;
    }
    // kAvgIterations divides the sum by the iteration count: 50 ms over 10 iterations reports 5.
    state.counters["cpu_ms_per_s_audio"] = benchmark::Counter(cpuMs / kSeconds, benchmark::Counter::kAvgIterations);
}

void BM_EnginePureCircuit(benchmark::State& s) { runEngine(s, kTopologyPureCircuit, false); }
void BM_EngineSpring(benchmark::State& s) { runEngine(s, kTopologySpring, false); }
void BM_EnginePlate(benchmark::State& s) { runEngine(s, kTopologyPlate, false); }
void BM_EnginePlateZeroLatency(benchmark::State& s) { runEngine(s, kTopologyPlate, true); }
void BM_EnginePureCircuitZeroLatency(benchmark::State& s) { runEngine(s, kTopologyPureCircuit, true); }

}  // namespace

BENCHMARK(BM_EnginePureCircuit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineSpring)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnginePlate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnginePlateZeroLatency)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnginePureCircuitZeroLatency)->Unit(benchmark::kMillisecond);
