// Cost of the whole effect as a host sees it: stereo audio through the
// instance's 32-bit entry point, for every routing (each also with
// Zero-Latency Live), every circuit, sample rate and block size; and the cost
// of the single operations that land on the audio thread between blocks.
//
// Names: Effect/<routing>/<circuit>/<rate>/<block>, e.g.
// Effect/plate-zll/triode/96000/512, so a filter picks any slice. A plain run
// registers the 48 kHz, 512-sample row only; ORVALIS_BENCH_FULL_MATRIX=1
// registers every rate and block size. See README.md.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio_cost_counter.h"
#include "dsp/state/factory_presets.h"
#include "plugin/brunmoor_plugin_instance.h"

namespace {

using brunmoor::plugin::BrunmoorPluginInstance;
namespace param = brunmoor::plugin::param;
namespace dsp = brunmoor::dsp;

struct Routing {
    const char* name;
    int mode;
    bool zeroLatency;
};
constexpr Routing kRoutings[] = {
    {"pure", dsp::kRoutingPureCircuit, false}, {"pure-zll", dsp::kRoutingPureCircuit, true},
    {"spring", dsp::kRoutingSpring, false},    {"spring-zll", dsp::kRoutingSpring, true},
    {"plate", dsp::kRoutingPlate, false},      {"plate-zll", dsp::kRoutingPlate, true},
};
constexpr const char* kCircuitNames[] = {"pentode", "triode", "diode"};
constexpr int kRates[] = {44100, 48000, 96000, 192000, 384000};
constexpr int kBlocks[] = {32, 128, 512, 2048};
constexpr int kDefaultRate = 48000;
constexpr int kDefaultBlock = 512;

// Audio per timed iteration: a whole number of blocks of every size.
constexpr int kSamplesPerIteration = 16384;

void setPlain(BrunmoorPluginInstance& inst, unsigned id, double plain) {
    using namespace brunmoor::plugin;
    inst.setNormalizedParam(id, plainToNormalized(getParameterMetadata()[id], plain));
}

// Preparing fits the tank's reference damping, which takes far longer than a
// measurement; every case at one rate shares one prepared instance.
BrunmoorPluginInstance& instanceAt(int rate) {
    static std::map<int, std::unique_ptr<BrunmoorPluginInstance>> instances;
    auto& slot = instances[rate];
    if (!slot) {
        slot = std::make_unique<BrunmoorPluginInstance>();
        slot->prepare(rate);
    }
    return *slot;
}

// Factory preset 0 with the case's routing and circuit, the envelope and the
// LFO both sweeping the tone cutoff (its coefficients are then recomputed on
// every sample, the costly and common way the effect is played), jumped to.
void configure(BrunmoorPluginInstance& inst, const Routing& r, int circuit) {
    inst.loadFromEngineParams(dsp::getFactoryPresets()[0].params, false);
    setPlain(inst, param::kRoutingMode, r.mode);
    setPlain(inst, param::kZeroLatency, r.zeroLatency ? 1.0 : 0.0);
    setPlain(inst, param::kCircuit, circuit);
    setPlain(inst, param::kEnvDepth, 30.0);
    setPlain(inst, param::kEnvTarget, 0.0);
    setPlain(inst, param::kLfoDepth, 20.0);
    setPlain(inst, param::kLfoTarget, 0.0);
    inst.snapPending_.store(true);
}

// A busy stereo programme: two detuned saws through a gate plus a little
// noise, around -8 dBFS.
const std::vector<float>& programme(int channel) {
    static const auto make = [](double freq, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        std::vector<float> x(kSamplesPerIteration);
        for (int i = 0; i < kSamplesPerIteration; ++i) {
            const double phase = std::fmod(freq * i / kDefaultRate, 1.0);
            const double gate = (i / 3000) % 4 == 3 ? 0.1 : 1.0;
            x[static_cast<std::size_t>(i)] = static_cast<float>(0.35 * gate * (2.0 * phase - 1.0)) + noise(rng);
        }
        return x;
    };
    static const std::vector<float> left = make(110.0, 1), right = make(110.7, 2);
    return channel == 0 ? left : right;
}

void runSamples(BrunmoorPluginInstance& inst, std::vector<float>& outL, std::vector<float>& outR, int block,
                int samples) {
    const auto& inL = programme(0);
    const auto& inR = programme(1);
    for (int done = 0; done < samples;) {
        const int pos = done % kSamplesPerIteration;
        const int m = std::min({block, samples - done, kSamplesPerIteration - pos});
        inst.processAudio(inL.data() + pos, inR.data() + pos, outL.data() + pos, outR.data() + pos, 2, 2, m);
        done += m;
    }
}

double minimum(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

void effect(benchmark::State& state, Routing r, int circuit, int rate, int block) {
    BrunmoorPluginInstance& inst = instanceAt(rate);
    configure(inst, r, circuit);
    std::vector<float> outL(kSamplesPerIteration), outR(kSamplesPerIteration);
    // A fifth of a second first: the smoothers settle, the tank rings and the
    // level matcher has a gain.
    runSamples(inst, outL, outR, block, rate / 5);
    orvalis::bench::CpuMsPerAudioSecond meter(state, static_cast<double>(kSamplesPerIteration) / rate);
    for (auto _ : state) {
        runSamples(inst, outL, outR, block, kSamplesPerIteration);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
}

bool fullMatrixRequested() {
    const char* v = std::getenv("ORVALIS_BENCH_FULL_MATRIX");
    return v != nullptr && *v != '\0' && std::string(v) != "0";
}

const bool kEffectCasesRegistered = [] {
    const bool full = fullMatrixRequested();
    for (const Routing& r : kRoutings)
        for (int circuit = 0; circuit < 3; ++circuit)
            for (int rate : kRates)
                for (int block : kBlocks) {
                    if (!full && (rate != kDefaultRate || block != kDefaultBlock)) continue;
                    const std::string name = std::string("Effect/") + r.name + "/" + kCircuitNames[circuit] + "/" +
                                             std::to_string(rate) + "/" + std::to_string(block);
                    benchmark::RegisterBenchmark(name.c_str(), effect, r, circuit, rate, block)
                        ->Unit(benchmark::kMillisecond)
                        ->MinTime(0.2)
                        ->ComputeStatistics("min", minimum);
                }
    return true;
}();

// ---------------------------------------------------------------------------
// Single operations on the audio thread, timed one at a time on a 48 kHz
// instance with the tank ringing.

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

BrunmoorPluginInstance& ringingInstance(int routing) {
    BrunmoorPluginInstance& inst = instanceAt(kDefaultRate);
    configure(inst, kRoutings[routing], dsp::kCircuitPentode);
    std::vector<float> outL(kSamplesPerIteration), outR(kSamplesPerIteration);
    runSamples(inst, outL, outR, kDefaultBlock, kDefaultRate / 5);
    return inst;
}

// One applyParams that changes the routing from `from` to `to` (kRoutings
// indices) and, to make it the worst case, the circuit and the latency mode
// with it. The change back is not timed.
void applyParamsRoutingChange(benchmark::State& state, int from, int to) {
    BrunmoorPluginInstance& inst = ringingInstance(from);
    dsp::BrunmoorParams a = inst.buildEngineParams();
    dsp::BrunmoorParams b = a;
    b.topology = kRoutings[to].mode;
    b.zeroLatencyLiveMode = !a.zeroLatencyLiveMode;
    b.driveCircuit = dsp::kCircuitDiodeBridge;
    for (auto _ : state) {
        inst.engine_.applyParams(a, false);
        const auto start = Clock::now();
        inst.engine_.applyParams(b, false);
        state.SetIterationTime(secondsSince(start));
        benchmark::ClobberMemory();
    }
}

// A factory preset chosen in the editor: the instance's whole-set load with
// its undo entry (non-audio thread), then the audio thread's part of it,
// building the engine set and applying it with a jump. The time is the sum;
// "audio_thread_us" is the second part alone. Presets are taken in a stride
// through the table so consecutive loads cross categories and routings.
void factoryPresetLoad(benchmark::State& state) {
    BrunmoorPluginInstance& inst = ringingInstance(4);
    int index = 0;
    double audioThreadSeconds = 0.0;
    for (auto _ : state) {
        index = (index + 37) % BrunmoorPluginInstance::kFactoryPresetCount;
        const auto start = Clock::now();
        inst.loadPreset(index, true);
        const auto loaded = Clock::now();
        inst.engine_.applyParams(inst.buildEngineParams(), inst.snapPending_.exchange(false));
        const auto applied = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(applied - start).count());
        audioThreadSeconds += std::chrono::duration<double>(applied - loaded).count();
        benchmark::ClobberMemory();
    }
    state.counters["audio_thread_us"] =
        benchmark::Counter(audioThreadSeconds * 1e6, benchmark::Counter::kAvgIterations);
}

const bool kOperationsRegistered = [] {
    // Indices into kRoutings of the three linear-phase routings.
    constexpr struct {
        const char* name;
        int index;
    } kModes[] = {{"pure", 0}, {"spring", 2}, {"plate", 4}};
    for (const auto& from : kModes)
        for (const auto& to : kModes) {
            if (from.index == to.index) continue;
            const std::string name = std::string("Effect/op/applyParamsRoutingChange/") + from.name + "->" + to.name;
            benchmark::RegisterBenchmark(name.c_str(), applyParamsRoutingChange, from.index, to.index)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->ComputeStatistics("min", minimum);
        }
    benchmark::RegisterBenchmark("Effect/op/factoryPresetLoad", factoryPresetLoad)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", minimum);
    return true;
}();

}  // namespace
