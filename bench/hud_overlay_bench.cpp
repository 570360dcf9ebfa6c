// Cost of drawing the overlay into a pixel back buffer: a hover card follows
// every pointer move, and a menu is redrawn while it is open. Arg: scale x 100.
#include "ui/hud_overlay_view.h"

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/text_engine.h"
#include "plugin/parameter_table.h"
#include "plugin/ui_prefs.h"
#include "ui/editor_host_callbacks.h"
#include "ui/root_editor_view.h"

#include <benchmark/benchmark.h>

#include "private_home.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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

// What the root view does for the overlay on each pointer move: the gate,
// the card search and handing the card over.
void BM_HudOverlayCardPerMove(benchmark::State& state) {
    useEnglish();
    ui::HudOverlayView view(ui::EditorFlavor::Plugin);
    const DefaultReader reader;
    const dsp::MetalVisualTelemetry telemetry;
    ui::HoverCardGate gate;
    gate.hasHoverPoint = true;
    float x = 60.0f;
    for (auto _ : state) {
        x = x > 1000.0f ? 60.0f : x + 7.0f;  // a sweep along the knob row
        ui::HoverPopoverCardInfo card = ui::hudOverlayCard(gate, x, 592.0f, reader, telemetry, false);
        const bool visible = card.valid;
        view.setPopover(std::move(card), visible);
    }
}
BENCHMARK(BM_HudOverlayCardPerMove)->Unit(benchmark::kMicrosecond);

using orvalis_bench::PrivateHome;

// A language row chosen: preferences saved, texts switched, the panel and the
// overlay drawn again at scale 1.
void BM_HudOverlayLanguageSwitch(benchmark::State& state) {
    const PrivateHome home;
    plugin::globalPopoverHintsCache() = -1;
    plugin::globalUiLanguageCache() = -1;
    plugin::globalUiLanguageExplicitCache() = -1;
    ui::RootEditorView root(ui::EditorHostCallbacks{}, 1.0f, ui::EditorFlavor::Plugin);
    auto canvas = platform::CairoCanvas::create(1080, 720);
    int lang = 0;
    for (auto _ : state) {
        lang = lang == 1 ? 0 : 1;
        root.setMenusOpen(false, true, false);
        root.overlayView().onSelectLanguage(lang);
        root.draw(*canvas);
        root.overlayView().draw(*canvas);
        canvas->flush();
    }
    platform::setTextLanguage("en");
    plugin::globalUiLanguageCache() = -1;
    plugin::globalUiLanguageExplicitCache() = -1;
    plugin::globalPopoverHintsCache() = -1;
}
BENCHMARK(BM_HudOverlayLanguageSwitch)->Unit(benchmark::kMillisecond);

}  // namespace
