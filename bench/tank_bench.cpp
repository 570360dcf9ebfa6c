// Cost of the resonator tank per second of stereo audio, for both
// topologies, at 48 and 192 kHz, on each kernel path; and the cost of a
// routing switch on the audio thread.
#include "dsp/tank/mechanical_resonator_tank.h"
#include "dsp/cpu_features.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <memory>

using brunmoor::dsp::MechanicalResonatorTank;
using brunmoor::dsp::TankSimdPath;

namespace {

// args: topology, sample rate, kernel path (0 scalar, 1 SSE2, 2 AVX2, 3 AVX-512),
// tension (the shimmer amount; 0 leaves the modes uncoupled).
// One iteration = one second of stereo audio, so the time per iteration is
// the CPU cost per second.
void BM_TankSecond(benchmark::State& state) {
    const int topology = static_cast<int>(state.range(0));
    const double fs = static_cast<double>(state.range(1));
    const auto path = static_cast<TankSimdPath>(state.range(2));
    const double tension = static_cast<double>(state.range(3));
    if (path == TankSimdPath::Avx2 && !brunmoor::dsp::cpuHasAvx2Fma()) {
        state.SkipWithError("no AVX2+FMA on this CPU");
        return;
    }
    if (path == TankSimdPath::Avx512 && !brunmoor::dsp::tankCpuHasAvx512()) {
        state.SkipWithError("no AVX-512F on this CPU");
        return;
    }
    const unsigned savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040);
    auto tank = std::make_unique<MechanicalResonatorTank>(fs);
    tank->configureRouting(topology, 2.8, false);
    tank->setSimdPath(path);
    const int n = static_cast<int>(fs);
    double l = 0.0, r = 0.0, sink = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            const double x = (i % 4800) < 32 ? 0.3 : 0.0;
            tank->processSampleMidSide(x, 0.2 * x, tension, l, r);
            sink += l;
        }
    }
    benchmark::DoNotOptimize(sink);
    _mm_setcsr(savedCsr);
}

void TankArgs(benchmark::internal::Benchmark* b) {
    for (int topology : {2, 1})
        for (int fs : {48000, 192000})
            for (int path : {0, 1, 2, 3})
                for (int tension : {18, 0}) b->Args({topology, fs, path, tension});
}
BENCHMARK(BM_TankSecond)->Apply(TankArgs)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The tank as the reverb routings drive it: a stereo programme, so the side
// drive acts on every sample (args: topology, tension; the fastest path).
void BM_TankSecondStereo(benchmark::State& state) {
    const int topology = static_cast<int>(state.range(0));
    const double tension = static_cast<double>(state.range(1));
    constexpr double kRate = 48000.0;
    const unsigned savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040);
    auto tank = std::make_unique<MechanicalResonatorTank>(kRate);
    tank->configureRouting(topology, 2.8, false);
    const int n = static_cast<int>(kRate);
    std::uint32_t seed = 0x2545F491u;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    double l = 0.0, r = 0.0, sink = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            const double burst = (i % 4800) < 1200 ? 0.3 : 0.02;
            tank->processSampleMidSide(burst * noise(), 0.3 * burst * noise(), tension, l, r);
            sink += l + r;
        }
    }
    benchmark::DoNotOptimize(sink);
    _mm_setcsr(savedCsr);
}
BENCHMARK(BM_TankSecondStereo)->Args({2, 18})->Args({1, 18})->Unit(benchmark::kMillisecond)->MinTime(0.5);

// A routing change as applyParams makes it: switch the mode set and decay.
void BM_TankRoutingSwitch(benchmark::State& state) {
    auto tank = std::make_unique<MechanicalResonatorTank>(48000.0);
    int topology = 2;
    for (auto _ : state) {
        topology = topology == 1 ? 2 : 1;
        tank->configureRouting(topology, 2.8, false);
        tank->updateDecayAndTilt(2.8, 0.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TankRoutingSwitch)->Unit(benchmark::kMicrosecond);

// The same when the pickups moved since the target set was last used, so
// its pickup weights are recomputed too (the worst case).
void BM_TankRoutingSwitchWithPickupMove(benchmark::State& state) {
    auto tank = std::make_unique<MechanicalResonatorTank>(48000.0);
    int topology = 2;
    double x = 0.3;
    for (auto _ : state) {
        x = x > 0.8 ? 0.3 : x + 0.01;
        tank->setPickups({x, 0.4, 0.6, 0.7});
        topology = topology == 1 ? 2 : 1;
        tank->configureRouting(topology, 2.8, false);
        tank->updateDecayAndTilt(2.8, 0.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TankRoutingSwitchWithPickupMove)->Unit(benchmark::kMicrosecond);

}  // namespace
