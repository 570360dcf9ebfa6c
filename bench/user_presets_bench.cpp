// Cost of the preset browser's file and text work: listing a folder of user
// presets (afresh, and again through a kept listing), reading one preset
// file, and the clipboard text both ways.

#include "plugin/clipboard_preset_text.h"
#include "plugin/user_preset_listing.h"
#include "plugin/user_presets.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace brunmoor::plugin;

// A private folder of `count` preset files, removed when the benchmark ends.
struct PresetFolder {
    explicit PresetFolder(int count) {
        std::string pattern = (fs::temp_directory_path() / "orvalis-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        UserPresetRecord r;
        r.category = "Drums | tight room";
        for (int i = 0; i < count; ++i) {
            r.name = "Preset " + std::to_string(count - i);
            writeUserPresetFile(dir, "p" + std::to_string(i), encodeUserPresetRecord(r));
        }
    }
    ~PresetFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

void BM_ListUserPresets(benchmark::State& state) {
    const PresetFolder folder(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(listUserPresetsIn(folder.dir, nullptr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListUserPresets)->Arg(0)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

// The same folder through a kept listing that already saw it: one directory
// pass and a stat per file, no file read again.
void BM_ListUserPresetsKept(benchmark::State& state) {
    const PresetFolder folder(static_cast<int>(state.range(0)));
    UserPresetListing listing;
    benchmark::DoNotOptimize(listing.list(folder.dir, nullptr));
    for (auto _ : state) benchmark::DoNotOptimize(listing.list(folder.dir, nullptr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListUserPresetsKept)->Arg(0)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_ReadUserPresetFile(benchmark::State& state) {
    const PresetFolder folder(1);
    UserPresetRecord r;
    for (auto _ : state) benchmark::DoNotOptimize(readUserPresetFile(folder.dir / "p0.ovxpreset", r));
}
BENCHMARK(BM_ReadUserPresetFile)->Unit(benchmark::kMicrosecond);

void BM_ClipboardTextRoundTrip(benchmark::State& state) {
    brunmoor::dsp::BrunmoorParams p;
    p.decaySeconds = 5.0;
    ClipboardPreset out;
    for (auto _ : state) {
        const std::string text = buildClipboardPresetText("Big Plate *", p, 0.2, 0.3, 0.6, 0.9);
        benchmark::DoNotOptimize(parseClipboardPresetText(text, out));
    }
}
BENCHMARK(BM_ClipboardTextRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
