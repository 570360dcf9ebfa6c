// The preset browser: rebuilding its list with 0, 100 and 1,024 user preset
// files, a search keystroke at 1,024, and drawing it at scale 1 and 2.

#include <benchmark/benchmark.h>

#include "private_home.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/cairo_canvas.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "ui/preset_browser_view.h"

namespace {

namespace ui = brunmoor::ui;

using orvalis_bench::PrivateHome;

// Counting from 1000 keeps every name four digits long, up to 2023 for 1,024 presets, so text
// order matches the order of saving. Even and odd presets get different texts.
void savePresets(brunmoor::plugin::BrunmoorPluginInstance& inst, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string name = "Bench Preset " + std::to_string(1000 + i);
        inst.saveUserPreset(name.c_str(), i % 2 ? "Vocals | plate lead" : "Drums");
    }
    // Ends on preset 0 whatever the count, so the benchmarks open the browser from the same
    // selection.
    inst.loadPreset(0, false);
}

void BM_PresetBrowserRebuild(benchmark::State& state) {
    // Must come before the instance and the saves, or the presets would go to the user's own data
    // folder. Being declared first, it is also destroyed last, after the view and the instance.
    const PrivateHome home;
    brunmoor::plugin::BrunmoorPluginInstance inst;
    savePresets(inst, static_cast<int>(state.range(0)));
    ui::PresetBrowserView view(ui::EditorFlavor::Plugin);
    view.openBrowserWithSaveDrawer(false, 1.0f, 0, &inst);
    for (auto _ : state) view.rebuildFilterList();
}
BENCHMARK(BM_PresetBrowserRebuild)->Arg(0)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

// A search keystroke with 1,024 user presets: the list rebuilt and drawn.
void BM_PresetBrowserSearchKeystroke(benchmark::State& state) {
    const PrivateHome home;
    brunmoor::plugin::BrunmoorPluginInstance inst;
    savePresets(inst, 1024);
    ui::PresetBrowserView view(ui::EditorFlavor::Plugin);
    view.openBrowserWithSaveDrawer(false, 1.0f, 0, &inst);
    auto canvas = brunmoor::platform::CairoCanvas::create(920, 624);
    bool toggle = false;
    for (auto _ : state) {
        // The query alternates, starting with "plat", so each pass sets a text that differs from
        // the last. Both are prefixes of "plate" in the odd presets' text.
        view.setSearchQuery(toggle ? "pla" : "plat");
        toggle = !toggle;
        view.draw(*canvas);
    }
}
BENCHMARK(BM_PresetBrowserSearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_PresetBrowserDraw(benchmark::State& state) {
    const PrivateHome home;
    brunmoor::plugin::BrunmoorPluginInstance inst;
    savePresets(inst, 8);
    const float scale = static_cast<float>(state.range(0));
    ui::PresetBrowserView view(ui::EditorFlavor::Plugin);
    view.openBrowserWithSaveDrawer(false, scale, 0, &inst);
    // The canvas grows with the view's scale: scale 2 gives 1840 by 1248 pixels, four times the
    // area.
    auto canvas = brunmoor::platform::CairoCanvas::create(static_cast<int>(920 * scale), static_cast<int>(624 * scale));
    for (auto _ : state) view.draw(*canvas);
}
BENCHMARK(BM_PresetBrowserDraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
