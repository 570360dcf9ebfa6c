// The editor's panel: a warm frame drawn with the real text and image layers
// at scale 1 and 2, the first frame of a new editor (first in the process and
// later ones), the idle tick (nothing changed, nothing drawn), and the memory
// one more editor takes with its back buffer.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/graphics/cairo_canvas.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/editor_host_callbacks.h"
#include "ui/preset_browser_view.h"
#include "ui/root_editor_view.h"
#include "ui/visualiser_canvas_view.h"

namespace {

using brunmoor::plugin::BrunmoorPluginInstance;
using brunmoor::ui::BrunmoorMacEditor;
using brunmoor::ui::RootEditorView;
namespace platform = brunmoor::platform;

BrunmoorPluginInstance& sharedInstance() {
    static BrunmoorPluginInstance instance;
    return instance;
}

std::unique_ptr<platform::CairoCanvas> backBufferFor(const RootEditorView& view) {
    return platform::CairoCanvas::create(static_cast<int>(view.frame().w), static_cast<int>(view.frame().h));
}

// The first editor of the process: fonts found, the private font set built,
// the art decoded and scaled. Meaningful when run alone
// (--benchmark_filter=firstEditor).
void BM_EditorPanelFirstEditor(benchmark::State& state) {
    sharedInstance();  // the instance is the owner's, made before any editor
    for (auto _ : state) {
        BrunmoorMacEditor* editor =
            BrunmoorMacEditor::create(brunmoor::ui::makeDefaultCallbacks(sharedInstance()), 1.0f);
        auto canvas = backBufferFor(*editor->rootView());
        editor->rootView()->draw(*canvas);
        canvas->flush();
        benchmark::DoNotOptimize(canvas->pixels());
        BrunmoorMacEditor::destroy(editor);
    }
}
BENCHMARK(BM_EditorPanelFirstEditor)
    ->Name("EditorPanelFrame/firstEditor")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A frame in which one knob moves (its picture is redrawn), as while a knob
// is dragged or automated. arg: scale x 100.
void BM_EditorPanelFrameKnobMoving(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    BrunmoorPluginInstance& inst = sharedInstance();
    RootEditorView view(brunmoor::ui::makeDefaultCallbacks(inst), scale, brunmoor::ui::EditorFlavor::Plugin);
    view.viewDidMoveToWindow(true);
    auto canvas = backBufferFor(view);
    view.draw(*canvas);
    double drive = 0.0;
    for (auto _ : state) {
        drive = drive >= 20.0 ? 0.0 : drive + 0.25;
        inst.storePlainValue(brunmoor::plugin::param::kDrive, drive);
        view.tick();
        view.draw(*canvas);
        view.clearNeedsDisplay();  // as the window does after a frame
        canvas->flush();
        benchmark::DoNotOptimize(canvas->pixels());
    }
}
BENCHMARK(BM_EditorPanelFrameKnobMoving)
    ->Name("EditorPanelFrame/oneKnobMoving/scale")
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);

// Warm frame: everything cached, the whole panel drawn into the back buffer.
// arg: scale x 100.
void BM_EditorPanelFrame(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    RootEditorView view(brunmoor::ui::makeDefaultCallbacks(sharedInstance()), scale,
                        brunmoor::ui::EditorFlavor::Plugin);
    view.viewDidMoveToWindow(true);
    auto canvas = backBufferFor(view);
    view.draw(*canvas);
    for (auto _ : state) {
        view.tick();
        view.draw(*canvas);
        canvas->flush();
        benchmark::DoNotOptimize(canvas->pixels());
    }
}
BENCHMARK(BM_EditorPanelFrame)->Name("EditorPanelFrame/scale")->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// A whole frame as a musician sees it while auditioning presets: audio
// playing (a 1,024-frame block of noise into the instance between frames, not
// timed), the visualiser on its worker pool, the language menu open in the
// overlay and the preset browser open over the panel. arg: scale x 100.
void BM_EditorWholeFrameBrowserOpen(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    BrunmoorPluginInstance& inst = sharedInstance();
    inst.prepare(48000.0);
    constexpr int kBlock = 1024;
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    std::uint32_t noise = 0x2545F491u;
    for (int i = 0; i < kBlock; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        inL[i] = inR[i] = 0.25f * (static_cast<float>(noise) / 2147483648.0f - 1.0f);
    }
    RootEditorView view(brunmoor::ui::makeDefaultCallbacks(inst), scale, brunmoor::ui::EditorFlavor::Plugin);
    view.viewDidMoveToWindow(true);
    view.setMenusOpen(false, true, false);
    view.browserView().setHidden(false);
    view.browserView().openBrowserWithSaveDrawer(false, scale, 0, &inst);
    auto canvas = backBufferFor(view);
    view.draw(*canvas);
    for (auto _ : state) {
        state.PauseTiming();
        inst.processAudio(inL.data(), inR.data(), outL.data(), outR.data(), 2, 2, kBlock);
        state.ResumeTiming();
        view.tick();
        view.draw(*canvas);
        canvas->flush();
        benchmark::DoNotOptimize(canvas->pixels());
    }
    view.setMenusOpen(false, false, false);
}
BENCHMARK(BM_EditorWholeFrameBrowserOpen)
    ->Name("EditorPanelFrame/wholeFrameBrowserOpen/scale")
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// From create to the first drawn frame. The first iteration pays the
// process-wide caches (fonts, decoded and scaled art); the mean is what every
// later editor costs.
void BM_EditorPanelCreateToFirstFrame(benchmark::State& state) {
    sharedInstance();
    for (auto _ : state) {
        BrunmoorMacEditor* editor =
            BrunmoorMacEditor::create(brunmoor::ui::makeDefaultCallbacks(sharedInstance()), 1.0f);
        auto canvas = backBufferFor(*editor->rootView());
        editor->rootView()->draw(*canvas);
        canvas->flush();
        benchmark::DoNotOptimize(canvas->pixels());
        BrunmoorMacEditor::destroy(editor);
    }
}
BENCHMARK(BM_EditorPanelCreateToFirstFrame)
    ->Name("EditorPanelFrame/createToFirstFrame")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A frame tick with nothing new: telemetry copied, snapshot compared, no redraw.
void BM_EditorPanelIdleTick(benchmark::State& state) {
    RootEditorView view(brunmoor::ui::makeDefaultCallbacks(sharedInstance()), 1.0f,
                        brunmoor::ui::EditorFlavor::Plugin);
    view.viewDidMoveToWindow(true);
    auto canvas = backBufferFor(view);
    // Idle means after the picture settled: the visualiser's pictures come
    // from its workers a few frames late, and the meters' holds fall back to
    // rest over a few seconds (holding still for 1.15 s first).
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    auto lastChange = Clock::now();
    const platform::Image* shown = nullptr;
    while (Clock::now() - lastChange < std::chrono::milliseconds(1500) && Clock::now() < deadline) {
        view.tick();
        if (view.canvasView().picture() != shown) {
            shown = view.canvasView().picture();
            lastChange = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    view.tick();
    view.draw(*canvas);
    view.clearNeedsDisplay();
    for (auto _ : state) {
        view.tick();
        benchmark::DoNotOptimize(view.needsDisplay());
    }
    if (view.needsDisplay()) state.SkipWithError("an idle tick asked for a redraw");
}
BENCHMARK(BM_EditorPanelIdleTick)->Name("EditorPanelFrame/idleTick")->Unit(benchmark::kMicrosecond);

// Heap taken by one more editor at scale 1 with its back buffer, after the
// first editor warmed the shared caches.
void BM_EditorPanelMemory(benchmark::State& state) {
    auto warm = std::unique_ptr<BrunmoorMacEditor, void (*)(BrunmoorMacEditor*)>(
        BrunmoorMacEditor::create(brunmoor::ui::makeDefaultCallbacks(sharedInstance()), 1.0f),
        BrunmoorMacEditor::destroy);
    auto warmCanvas = backBufferFor(*warm->rootView());
    warm->rootView()->draw(*warmCanvas);
    double bytes = 0.0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
        BrunmoorMacEditor* editor =
            BrunmoorMacEditor::create(brunmoor::ui::makeDefaultCallbacks(sharedInstance()), 1.0f);
        auto canvas = backBufferFor(*editor->rootView());
        editor->rootView()->draw(*canvas);
        const std::size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
        bytes = static_cast<double>(after) - static_cast<double>(before);
        canvas.reset();
        BrunmoorMacEditor::destroy(editor);
    }
    state.counters["MB_per_editor"] = bytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_EditorPanelMemory)->Name("EditorPanelFrame/memoryPerEditor")->Iterations(3);

// Resident memory over 200 editor open/close cycles (each to its first frame
// and a few ticks): `MB_growth` is the resident size after the last cycle
// minus that after the first, which a leak or a cache without bound shows;
// `MB_heap_growth` is the same for the bytes in use on the heap.
long residentKb() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    long pages = 0, resident = 0;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}
void BM_EditorOpenCloseResident(benchmark::State& state) {
    auto cycle = [] {
        BrunmoorMacEditor* editor =
            BrunmoorMacEditor::create(brunmoor::ui::makeDefaultCallbacks(sharedInstance()), 1.0f);
        auto canvas = backBufferFor(*editor->rootView());
        for (int i = 0; i < 3; ++i) {
            editor->rootView()->tick();
            editor->rootView()->draw(*canvas);
        }
        canvas.reset();
        BrunmoorMacEditor::destroy(editor);
    };
    auto heapBytes = [] { return static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd); };
    double growthMb = 0.0, heapGrowthMb = 0.0;
    for (auto _ : state) {
        cycle();
        malloc_trim(0);  // what the allocator keeps for reuse is not growth
        const long residentAfterFirst = residentKb();
        const double heapAfterFirst = heapBytes();
        for (int i = 1; i < 200; ++i) cycle();
        malloc_trim(0);
        growthMb = static_cast<double>(residentKb() - residentAfterFirst) / 1024.0;
        heapGrowthMb = (heapBytes() - heapAfterFirst) / (1024.0 * 1024.0);
    }
    state.counters["MB_growth"] = growthMb;
    state.counters["MB_heap_growth"] = heapGrowthMb;
}
BENCHMARK(BM_EditorOpenCloseResident)
    ->Name("EditorPanelFrame/openClose200/resident")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
