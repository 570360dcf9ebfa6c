// Eight instances in eight threads against one alone: how the engine scales
// when a host runs an instance per track on its worker threads. Each thread
// owns one engine (plate, triode, 30 dB of drive, 48 kHz, the heaviest
// setting) and processes the same stretch of audio in 512-sample blocks.
//
// Names: EngineThreads/<instances>. `Time` is the wall time for every thread
// to finish its stretch; with linear scaling it stays the same as the
// instances grow (`scaling` = wall time of one instance / wall time of this
// many, 1.0 is linear). `wall_ms_per_s` is the wall time per second of audio (each instance has its own core).
// On a machine whose cores are busy with other work the wall time measures the
// scheduler; `cpu_ms_per_s` (each thread's own CPU time per second of audio,
// averaged over the instances) and `cpu_scaling` (one instance's CPU time over
// the average of this many) measure only what the instances cost each other:
// shared caches, memory and the cores' sibling threads.

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "dsp/brunmoor_engine.h"
#include "dsp/brunmoor_params.h"

namespace {

namespace dsp = brunmoor::dsp;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSamples = 24576;  // half a second, a whole number of blocks
constexpr int kMaxInstances = 8;

const std::vector<float>& programme() {
    static const std::vector<float> x = [] {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        std::vector<float> v(kSamples);
        for (int i = 0; i < kSamples; ++i) v[static_cast<std::size_t>(i)] = ((i / 2400) % 2 ? 0.2f : 1.0f) * noise(rng);
        return v;
    }();
    return x;
}

// Preparing fits the tank's reference damping, far longer than a measurement:
// the engines are made once.
dsp::BrunmoorEngine& engine(int i) {
    static std::unique_ptr<dsp::BrunmoorEngine> engines[kMaxInstances];
    auto& e = engines[i];
    if (!e) {
        e = dsp::BrunmoorEngine::tryCreate(kRate);
        dsp::BrunmoorParams p;
        p.topology = dsp::kRoutingPlate;
        p.driveCircuit = dsp::kCircuitTriode;
        p.tubeDriveDb = 30.0;
        e->applyParams(p, true);
    }
    return *e;
}

void run(dsp::BrunmoorEngine& e) {
    const std::vector<float>& in = programme();
    std::vector<float> outL(kBlock), outR(kBlock);
    for (int i = 0; i < kSamples; i += kBlock)
        e.processBlock(in.data() + i, in.data() + i, outL.data(), outR.data(), kBlock);
    benchmark::DoNotOptimize(outL.data());
}

double g_oneInstanceSeconds = 0.0;
double g_oneInstanceCpuSeconds = 0.0;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void engineThreads(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) run(engine(i));  // warm: the tank rings
    double wall = 0.0, cpu = 0.0;
    for (auto _ : state) {
        std::vector<double> threadCpu(static_cast<std::size_t>(n), 0.0);
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
                const double before = threadCpuSeconds();
                run(engine(i));
                threadCpu[static_cast<std::size_t>(i)] = threadCpuSeconds() - before;
            });
        while (ready.load() < n) std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        go.store(true, std::memory_order_release);
        for (auto& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        wall += seconds;
        for (double c : threadCpu) cpu += c / n;
    }
    const double perIteration = wall / static_cast<double>(state.iterations());
    if (n == 1) g_oneInstanceSeconds = perIteration;
    state.counters["wall_ms_per_s"] = 1000.0 * perIteration / (kSamples / kRate);
    if (g_oneInstanceSeconds > 0.0) state.counters["scaling"] = g_oneInstanceSeconds / perIteration;
    const double cpuPerIteration = cpu / static_cast<double>(state.iterations());
    if (n == 1) g_oneInstanceCpuSeconds = cpuPerIteration;
    state.counters["cpu_ms_per_s"] = 1000.0 * cpuPerIteration / (kSamples / kRate);
    if (g_oneInstanceCpuSeconds > 0.0) state.counters["cpu_scaling"] = g_oneInstanceCpuSeconds / cpuPerIteration;
}

BENCHMARK(engineThreads)->Name("EngineThreads")->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
