// Cost of drawing the overlay into a pixel back buffer: a hover card follows
// every pointer move, and a menu is redrawn while it is open. Arg: scale x 100.
#include "ui/hud_overlay_view.h"

#include "platform/graphics/cairo_canvas.h"
#include "plugin/parameter_table.h"
#include "plugin/ui_prefs.h"

#include <benchmark/benchmark.h>

using namespace brunmoor;

namespace {

void useEnglish() {
    plugin::globalPopoverHintsCache() = 1;
    plugin::globalUiLanguageExplicitCache() = 1;
    plugin::globalUiLanguageCache() = 0;
}

struct DefaultReader {
    double operator()(std::uint32_t id) const { return plugin::getParameterMetadata()[id].defaultValue; }
};

void drawOverlay(benchmark::State& state, const ui::HudOverlayState& menus, bool withCard) {
    useEnglish();
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    ui::HudOverlayView view(ui::EditorFlavor::Plugin);
    view.setFrame({0, 0, 1080 * scale, 720 * scale});
    ui::HudOverlayState s = menus;
    s.uiScale = scale;
    view.setState(s);
    if (withCard) view.setPopover(ui::findHoverCard(0, 222, 592, DefaultReader{}, 0.0f, false), true);
    auto canvas = platform::CairoCanvas::create(static_cast<int>(1080 * scale), static_cast<int>(720 * scale));
    for (auto _ : state) {
        view.draw(*canvas);
        canvas->flush();
    }
}

void BM_HudOverlayCard(benchmark::State& state) { drawOverlay(state, {}, true); }
BENCHMARK(BM_HudOverlayCard)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The tallest menu: seven language rows and the automatic row.
void BM_HudOverlayLanguageMenu(benchmark::State& state) { drawOverlay(state, {1.0f, false, true, false}, false); }
BENCHMARK(BM_HudOverlayLanguageMenu)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
