// Cost of the plug-in instance's 32-bit entry point on the default preset:
// CPU time per second of stereo audio at 48 kHz. One iteration processes one
// second of audio, so the reported time per iteration (ms) is the cost per
// second of audio.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "plugin/brunmoor_plugin_instance.h"

namespace {

void BM_InstanceProcessAudio32(benchmark::State& state) {
    constexpr double kRate = 48000.0;
    const int block = static_cast<int>(state.range(0));
    auto inst = std::make_unique<brunmoor::plugin::BrunmoorPluginInstance>();
    inst->prepare(kRate);

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    const int total = static_cast<int>(kRate);  // one second
    std::vector<float> inL(total), inR(total), outL(total), outR(total);
    for (int i = 0; i < total; ++i) {
        inL[i] = d(rng);
        inR[i] = d(rng);
    }
    for (auto _ : state) {
        for (int pos = 0; pos < total; pos += block) {
            const int m = std::min(block, total - pos);
            inst->processAudio32(inL.data() + pos, inR.data() + pos, outL.data() + pos, outR.data() + pos, 2, 2, m);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_InstanceProcessAudio32)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
