// Cost of finding and filling the hover card for a pointer position: runs on
// every pointer move over the editor, so it must stay far below a frame.
#include "ui/hover_help.h"

#include "plugin/parameter_table.h"
#include "plugin/ui_prefs.h"

#include <benchmark/benchmark.h>

#include <array>

using namespace brunmoor;

namespace {

struct DefaultReader {
    double operator()(std::uint32_t id) const { return plugin::getParameterMetadata()[id].defaultValue; }
};

void useLanguage(int lang) {
    plugin::globalPopoverHintsCache() = 1;
    plugin::globalUiLanguageExplicitCache() = 1;
    plugin::globalUiLanguageCache() = lang;
}

// A sweep over knobs, toolbar, selectors, canvas zones, modulation cells and gaps.
constexpr std::array<std::array<float, 2>, 16> kPoints = {{{222, 592},
                                                           {230, 20},
                                                           {530, 20},
                                                           {600, 20},
                                                           {1000, 20},
                                                           {100, 60},
                                                           {800, 60},
                                                           {620, 100},
                                                           {300, 100},
                                                           {900, 100},
                                                           {450, 580},
                                                           {460, 650},
                                                           {300, 610},
                                                           {1000, 580},
                                                           {700, 480},
                                                           {225, 20}}};

// arg: language
void BM_HoverCardSearch(benchmark::State& state) {
    useLanguage(static_cast<int>(state.range(0)));
    const DefaultReader reader;
    const dsp::MetalVisualTelemetry telemetry;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = kPoints[i++ % kPoints.size()];
        benchmark::DoNotOptimize(ui::queryHoverPopoverInfo(p[0], p[1], reader, telemetry, false));
    }
}
BENCHMARK(BM_HoverCardSearch)->Arg(0)->Arg(1)->Arg(6);

// The worst case: the last rule of the search (the LFO shape row).
void BM_HoverCardSearchLastRule(benchmark::State& state) {
    useLanguage(0);
    const DefaultReader reader;
    const dsp::MetalVisualTelemetry telemetry;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ui::queryHoverPopoverInfo(1000.0f, 580.0f, reader, telemetry, false));
    }
}
BENCHMARK(BM_HoverCardSearchLastRule);

}  // namespace
