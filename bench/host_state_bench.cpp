/*
 * Times saving, loading, undo and redo, and preset loading on one plug-in instance that the
 * benchmarks share, so each starts from the state that earlier ones left in it. Buffers are sized
 * and filled before the timed loops.
 */
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/host_state_record.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace brunmoor::plugin;

namespace {

// Built on the first call and kept until the program exits; callers fetch it before their loop, so
// construction isn't timed.
BrunmoorPluginInstance& sharedInstance() {
    static auto inst = std::make_unique<BrunmoorPluginInstance>();
    return *inst;
}

void BM_SaveState(benchmark::State& state) {
    auto& inst = sharedInstance();
    std::vector<std::uint8_t> buf(kHostStateRecordSize);
    for (auto _ : state) benchmark::DoNotOptimize(inst.saveState(buf.data(), buf.size()));
}
BENCHMARK(BM_SaveState);

// A current record, and one whose own checksum fails so every older layout
// is tried before it loads as a bare parameter blob.
void BM_LoadState(benchmark::State& state) {
    auto& inst = sharedInstance();
    std::vector<std::uint8_t> buf(kHostStateRecordSize);
    inst.saveState(buf.data(), buf.size());
    // Flipped once, outside the loop, so each pass loads the same damaged bytes.
    if (state.range(0) != 0) buf[476] ^= 0xFF;
    for (auto _ : state) benchmark::DoNotOptimize(inst.loadState(buf.data(), buf.size()));
}
BENCHMARK(BM_LoadState)->Arg(0)->Arg(1);

void BM_UndoRedo(benchmark::State& state) {
    auto& inst = sharedInstance();
    inst.pushUndoSnapshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(inst.undo());
        benchmark::DoNotOptimize(inst.redo());
    }
}
BENCHMARK(BM_UndoRedo);

void BM_LoadFactoryPresetWithUndo(benchmark::State& state) {
    auto& inst = sharedInstance();
    int i = 0;
    // The index cycles through 0 to 71: pass 72 loads preset 0 again.
    for (auto _ : state) inst.loadPreset(i++ % 72, true);
}
BENCHMARK(BM_LoadFactoryPresetWithUndo);

}  // namespace
