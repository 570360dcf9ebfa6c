// Cost of dense host automation through the loaded VST3 bundle: one second of
// stereo audio at 48 kHz in 512-sample blocks, driven through the component's
// interfaces as a host does. The same audio runs
//   - with no parameter changes (the reference),
//   - with one change per block on each automated parameter,
//   - with a change point every 16 samples on each automated parameter, which
//     splits every block into 32 sample-accurate slices.
// Each case sweeps the same parameter curves, so the dense case differs from
// the once-per-block case only by where the values land. Time per iteration is
// CPU time per second of audio; compare the dense case with the reference.

#ifdef ORVALIS_VST3_BINARY

#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "vst3/vst3_test_host.h"

namespace {

using namespace vst3test;

constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;
constexpr int32 kFrames = 48000;
constexpr int32 kBlocks = (kFrames + kBlock - 1) / kBlock;

// The automated controls: Drive, Cutoff, Mix and Output Trim; with decay, also
// Reverb Decay and Tail Brightness, which reshape the tank's 1,024 modes.
const std::vector<Vst::ParamID> kKnobs = {2, 6, 11, 29};
const std::vector<Vst::ParamID> kKnobsAndTank = {2, 6, 11, 29, 5, 28};

// A slow sweep of normalised values around the middle, one curve per parameter.
double sweep(std::size_t param, int32 frame) {
    return 0.5 + 0.3 * std::sin(2.0 * 3.14159265358979 * (0.7 + 0.2 * static_cast<double>(param)) * frame / kRate);
}

struct Session {
    LoadedModule mod;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;

    Session() {
        component = mod.create<Vst::IComponent>();
        if (component == nullptr) return;
        processor = queryAs<Vst::IAudioProcessor>(component);
        component->initialize(nullptr);
        Vst::SpeakerArrangement st = Vst::SpeakerArr::kStereo;
        processor->setBusArrangements(&st, 1, &st, 1);
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlock, kRate};
        processor->setupProcessing(setup);
        component->setActive(true);
        processor->setProcessing(true);
    }
    ~Session() {
        if (component == nullptr) return;
        processor->setProcessing(false);
        component->setActive(false);
        component->terminate();
        processor->release();
        component->release();
    }
};

// spacing 0: no automation; otherwise a point every `spacing` samples
// (spacing >= kBlock: one point per block, at its start).
void runAutomation(benchmark::State& state, const std::vector<Vst::ParamID>& params, int32 spacing) {
    Session s;
    if (s.processor == nullptr) {
        state.SkipWithError(s.mod.error().empty() ? "component not created" : s.mod.error().c_str());
        return;
    }
    // All queues for the second are built up front: nothing allocates while timed.
    std::deque<ValueQueue> queues;
    std::vector<ParamChanges> changes(static_cast<std::size_t>(kBlocks));
    for (int32 b = 0; spacing > 0 && b < kBlocks; ++b) {
        for (std::size_t k = 0; k < params.size(); ++k) {
            std::vector<std::pair<int32, double>> points;
            for (int32 off = 0; off < kBlock; off += std::min(spacing, kBlock))
                points.emplace_back(off, sweep(k, b * kBlock + off));
            queues.emplace_back(params[k], std::move(points));
            changes[static_cast<std::size_t>(b)].add(&queues.back());
        }
    }
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    for (int32 i = 0; i < kFrames; ++i) {
        inL[i] = static_cast<float>(0.4 * std::sin(0.031 * i) + 0.1 * std::sin(0.173 * i));
        inR[i] = static_cast<float>(0.4 * std::sin(0.029 * i + 1.0) + 0.1 * std::sin(0.191 * i));
    }

    Vst::AudioBusBuffers inBus{}, outBus{};
    float* inPtrs[2] = {};
    float* outPtrs[2] = {};
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = inPtrs;
    outBus.channelBuffers32 = outPtrs;
    Vst::ProcessData data{};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;

    for (auto _ : state) {
        for (int32 b = 0; b < kBlocks; ++b) {
            const int32 pos = b * kBlock;
            inPtrs[0] = inL.data() + pos;
            inPtrs[1] = inR.data() + pos;
            outPtrs[0] = outL.data() + pos;
            outPtrs[1] = outR.data() + pos;
            data.numSamples = std::min(kBlock, kFrames - pos);
            data.inputParameterChanges = spacing > 0 ? &changes[static_cast<std::size_t>(b)] : nullptr;
            s.processor->process(data);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_Vst3NoAutomation(benchmark::State& state) { runAutomation(state, kKnobs, 0); }
void BM_Vst3KnobsOncePerBlock(benchmark::State& state) { runAutomation(state, kKnobs, kBlock); }
void BM_Vst3KnobsEvery16(benchmark::State& state) { runAutomation(state, kKnobs, 16); }
void BM_Vst3KnobsAndTankOncePerBlock(benchmark::State& state) { runAutomation(state, kKnobsAndTank, kBlock); }
void BM_Vst3KnobsAndTankEvery16(benchmark::State& state) { runAutomation(state, kKnobsAndTank, 16); }

BENCHMARK(BM_Vst3NoAutomation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vst3KnobsOncePerBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vst3KnobsEvery16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vst3KnobsAndTankOncePerBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vst3KnobsAndTankEvery16)->Unit(benchmark::kMillisecond);

}  // namespace

#endif  // ORVALIS_VST3_BINARY
