// Cost of ORVALIS Vantry's command-line modes: the off-screen visualiser
// picture, the 2x panel PNG, the manual's screenshots, starting a headless
// session, advancing its audio and a window screenshot.
//
// Names: App/Offscreen/VisualiserPicture, App/Offscreen/UiScreenshotPng,
// App/Offscreen/ManualSet, App/Session/Start, App/Session/AdvanceAudio1s
// (reports "x_realtime"), App/Session/Screenshot.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/session_script.h"
#include "support/scratch_folder.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/editor_host_callbacks.h"
#include "ui/visualiser/visualiser_pipeline.h"

namespace {

namespace fs = std::filesystem;
using namespace brunmoor;

// The folder is made once, on the first call, and shared by the benchmarks that write files; later
// calls only copy its path.
fs::path benchFolder() {
    static const fs::path dir = orvalis::test::makeScratchFolderRemovedAtExit("orvalis_session_bench_");
    return dir;
}

// Opened once and shared by the runners, so their output is discarded and SessionStart doesn't
// time opening it on each pass.
std::FILE* nullSink() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

void BM_OffscreenVisualiserPicture(benchmark::State& state) {
    ui::VisualiserPipeline pipeline(0.0);
    dsp::MetalVisualTelemetry telemetry{};
    double t = 0.0;
    for (auto _ : state) {
        // The clock advances before each picture, so the first is drawn at 0.016 s and no two
        // share a time. The pipeline lives outside the loop, so creating it isn't timed.
        auto picture = pipeline.renderOffscreen(telemetry, {}, t += 0.016, true);
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_OffscreenVisualiserPicture)->Name("App/Offscreen/VisualiserPicture")->Unit(benchmark::kMillisecond);

// An editor over a prepared instance, as the screenshot mode makes it.
struct ScreenshotEditor {
    // Declared before the editor because the editor's callbacks are made from this instance, which
    // must outlive it.
    std::unique_ptr<plugin::BrunmoorPluginInstance> instance = std::make_unique<plugin::BrunmoorPluginInstance>();
    ui::BrunmoorMacEditor* editor = nullptr;
    ScreenshotEditor() {
        instance->prepare(48000.0);
        instance->loadPreset(0, false);
        editor = ui::BrunmoorMacEditor::create(ui::makeDefaultCallbacks(*instance), 1.0f,
                                               ui::EditorFlavor::Application);
    }
    // The editor goes first: the destructor body runs before the members are destroyed, so the
    // instance still exists while the editor shuts down.
    ~ScreenshotEditor() { ui::BrunmoorMacEditor::destroy(editor); }
};

void BM_UiScreenshotPng(benchmark::State& state) {
    ScreenshotEditor s;
    const std::string path = (benchFolder() / "ui.png").string();
    for (auto _ : state) {
        // The same path is written on each pass, so files don't pile up. A false return marks the
        // row as an error instead of letting it pass as a timing.
        if (!s.editor->renderOffscreenPng(path)) state.SkipWithError("the PNG was not written");
    }
}
BENCHMARK(BM_UiScreenshotPng)->Name("App/Offscreen/UiScreenshotPng")->Unit(benchmark::kMillisecond);

void BM_ManualSet(benchmark::State& state) {
    ScreenshotEditor s;
    const std::string folder = (benchFolder() / "manual").string();
    for (auto _ : state) {
        if (!s.editor->renderManualShowcasePngs(folder)) state.SkipWithError("the manual set was not written");
    }
}
BENCHMARK(BM_ManualSet)->Name("App/Offscreen/ManualSet")->Unit(benchmark::kMillisecond);

// The runner is created and destroyed inside the loop, so the time covers shutting the session
// down as well as starting it.
void BM_SessionStart(benchmark::State& state) {
    for (auto _ : state) {
        app::SessionScriptRunner runner(nullSink());
        if (!runner.ok()) state.SkipWithError("the session did not start");
    }
}
BENCHMARK(BM_SessionStart)->Name("App/Session/Start")->Unit(benchmark::kMillisecond);

void BM_AdvanceAudio1s(benchmark::State& state) {
    // One session serves all passes, so its start isn't timed and each pass carries on from the
    // audio position the last one reached.
    app::SessionScriptRunner runner(nullSink());
    int line = 0;
    for (auto _ : state) runner.runLine(++line, "advance_audio 1");
    // Each pass advances one second of audio, so the iteration count is the seconds processed. It
    // is read after the loop and divided by wall-clock time, as UseRealTime asks: 20 passes in 0.5
    // s report 40.
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdvanceAudio1s)->Name("App/Session/AdvanceAudio1s")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SessionScreenshot(benchmark::State& state) {
    app::SessionScriptRunner runner(nullSink());
    // Built once, so the loop times running the command and not joining the text; each pass names
    // the same picture file.
    const std::string line = "screenshot " + (benchFolder() / "window.png").string();
    int n = 0;
    for (auto _ : state) runner.runLine(++n, line);
}
BENCHMARK(BM_SessionScreenshot)->Name("App/Session/Screenshot")->Unit(benchmark::kMillisecond);

}  // namespace
