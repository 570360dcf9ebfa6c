// Cost of the editor's input path: one pointer event through the window's
// event router and the root view to the owner's parameter call and the
// redraw request, and the same event followed by the redraw into a pixel
// buffer at scale 1 and 2. Also one step of a corner-resize drag at scale 2,
// and, on a private X server, a real pointer motion (XTEST) during a knob
// drag until the window has shown the changed frame.

#include <benchmark/benchmark.h>

#include "private_home.h"

#include <array>
#include <memory>
#include <string>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/graphics/cairo_canvas.h"
#include "platform/support/xvfb_server.h"
#include "platform/window/x11_window.h"
#include "platform/window/view.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/parameter_table.h"
#include "plugin/ui_prefs.h"
#include "ui/editor_host_callbacks.h"
#include "ui/root_editor_view.h"

namespace {

namespace platform = brunmoor::platform;
namespace plugin = brunmoor::plugin;
namespace ui = brunmoor::ui;

constexpr float kDriveX = 50.0f, kDriveY = 465.0f;  // DRIVE's rotor in design units

// A window that only counts redraw requests.
class CountingWindow : public platform::WindowServices {
public:
    void viewsNeedDisplay() override { ++redraws; }
    bool lockPointer() override { return true; }
    void unlockPointer() override {}
    bool isPointerLocked() const override { return false; }
    bool isFocused() const override { return false; }
    long redraws = 0;
};

// The editor on a plain value table, attached to a counting window.
struct Editor {
    explicit Editor(float scale, plugin::BrunmoorPluginInstance* instance = nullptr) {
        plugin::globalUiLanguageCache() = 0;
        plugin::globalUiLanguageExplicitCache() = 1;
        for (unsigned id = 0; id < plugin::kNumParams; ++id) values[id] = plugin::getParameterMetadata()[id].defaultValue;
        ui::EditorHostCallbacks cb;
        cb.getPlainParam = [this](unsigned id) { return id < plugin::kNumParams ? values[id] : 0.0; };
        cb.beginEdit = [](unsigned) {};
        cb.setPlainParam = [this](unsigned id, double v) {
            if (id < plugin::kNumParams) values[id] = v;
            ++sets;
        };
        cb.endEdit = [](unsigned) {};
        cb.requestHostResize = [this](int, int, float) { ++resizes; };
        cb.pluginInstance = instance;
        ui::RootEditorServices services;
        services.clock = [this] { return clock; };
        view = std::make_unique<ui::RootEditorView>(cb, scale, ui::EditorFlavor::Plugin, services);
        router = std::make_unique<platform::EventRouter>(*view, &window);
        view->viewDidMoveToWindow(true);
    }
    ~Editor() {
        view->prepareForTeardown();
        router.reset();
    }
    platform::MouseEvent at(float x, float y) const {
        platform::MouseEvent e;
        e.windowPosition = {x * view->uiScale(), y * view->uiScale()};
        e.screenPosition = e.windowPosition;
        e.clickCount = 1;
        return e;
    }

    // Per event, so a benchmark that silently stopped reaching the owner shows.
    void report(benchmark::State& state) const {
        const auto perEvent = [](long n) { return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations); };
        state.counters["sets"] = perEvent(sets);
        state.counters["redraws"] = perEvent(window.redraws);
        state.counters["resizes"] = perEvent(resizes);
    }

    std::array<double, plugin::kNumParams> values{};
    long sets = 0;
    long resizes = 0;
    double clock = 10.0;
    CountingWindow window;
    std::unique_ptr<ui::RootEditorView> view;
    std::unique_ptr<platform::EventRouter> router;
};

// A knob drag, one motion event at a time, alternating one point up and down.
void BM_EditorInputDragEvent(benchmark::State& state) {
    const orvalis_bench::PrivateHome home;
    Editor ed(1.0f);
    ed.router->mouseDown(ed.at(kDriveX, kDriveY));
    platform::MouseEvent move = ed.at(kDriveX, kDriveY);
    move.clickCount = 0;
    float dy = -1.0f;
    for (auto _ : state) {
        move.delta.y = dy;
        dy = -dy;
        ed.router->mouseDragged(move);
    }
    ed.report(state);
    ed.router->mouseUp(move);
}
BENCHMARK(BM_EditorInputDragEvent)->Unit(benchmark::kMicrosecond);

// A wheel step on a knob (the edit group stays open: the clock stands still).
void BM_EditorInputScrollEvent(benchmark::State& state) {
    const orvalis_bench::PrivateHome home;
    Editor ed(1.0f);
    platform::WheelEvent wheel;
    wheel.windowPosition = {kDriveX, kDriveY};
    float delta = 1.0f;
    for (auto _ : state) {
        wheel.deltaY = delta;
        delta = -delta;
        ed.router->scrollWheel(wheel);
    }
    ed.report(state);
}
BENCHMARK(BM_EditorInputScrollEvent)->Unit(benchmark::kMicrosecond);

// Pointer motion along the knob row: hover texts and cards follow it.
void BM_EditorInputMoveEvent(benchmark::State& state) {
    const orvalis_bench::PrivateHome home;
    Editor ed(1.0f);
    float x = 20.0f;
    for (auto _ : state) {
        x = x > 1040.0f ? 20.0f : x + 7.0f;
        ed.router->mouseMoved(ed.at(x, kDriveY));
    }
    ed.report(state);
}
BENCHMARK(BM_EditorInputMoveEvent)->Unit(benchmark::kMicrosecond);

// A drag event and the redraw it asks for, into a buffer at the zoom.
void BM_EditorInputDragToFrame(benchmark::State& state) {
    const orvalis_bench::PrivateHome home;
    const float scale = static_cast<float>(state.range(0));
    Editor ed(scale);
    auto canvas = platform::CairoCanvas::create(static_cast<int>(1080 * scale), static_cast<int>(720 * scale));
    ed.router->mouseDown(ed.at(kDriveX, kDriveY));
    platform::MouseEvent move = ed.at(kDriveX, kDriveY);
    move.clickCount = 0;
    float dy = -1.0f;
    for (auto _ : state) {
        move.delta.y = dy;
        dy = -dy;
        ed.router->mouseDragged(move);
        ed.view->draw(*canvas);
        canvas->flush();
    }
    ed.router->mouseUp(move);
}
BENCHMARK(BM_EditorInputDragToFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One step of a corner-resize drag around scale 2 with 100 user presets (the
// size, the subviews' layout and the host request; the folder is read once,
// when the drag ends).
void BM_EditorInputCornerResizeStep(benchmark::State& state) {
    const orvalis_bench::PrivateHome home;
    plugin::BrunmoorPluginInstance instance;
    for (int i = 0; i < 100; ++i) instance.saveUserPreset(("Resize Preset " + std::to_string(i)).c_str(), "Drums");
    Editor ed(2.0f, &instance);
    ed.router->mouseDown(ed.at(1070.0f, 710.0f));
    platform::MouseEvent move = ed.at(1070.0f, 710.0f);
    move.clickCount = 0;
    const platform::PointF start = move.screenPosition;
    float step = 1.0f;
    for (auto _ : state) {
        step = step > 30.0f ? -30.0f : step + 1.0f;
        move.screenPosition = {start.x + 3.0f * step, start.y + 2.0f * step};
        ed.router->mouseDragged(move);
    }
    ed.report(state);
    ed.router->mouseUp(move);
}
BENCHMARK(BM_EditorInputCornerResizeStep)->Unit(benchmark::kMicrosecond);

// XTEST motion during a DRIVE drag, one point up or down, to the frame that
// shows it: the window reads the motion, the owner gets the value and the
// changed panel is drawn and shown (wall time; the X server's share
// included).
void BM_EditorInputXtestMotionToShownFrame(benchmark::State& state) {
    const orvalis_bench::PrivateHome home;
    platform::testing::XvfbServer server("1280x800x24");
    if (server.display().empty()) {
        state.SkipWithError("no X server");
        return;
    }
    Editor ed(1.0f);
    ed.router.reset();  // the window routes the events from here on
    platform::ManualRunLoop loop;
    platform::WindowOptions o;
    o.displayName = server.display();
    o.width = 1080;
    o.height = 720;
    auto window = platform::X11Window::create(loop, o);
    Display* client = XOpenDisplay(server.display().c_str());
    if (!window || !client) {
        if (client) XCloseDisplay(client);
        state.SkipWithError("no window");
        return;
    }
    window->setContentView(ed.view.get());
    ed.view->viewDidMoveToWindow(true);
    for (int i = 0; i < 20; ++i) window->tick();  // mapped, first frame shown
    XSetInputFocus(client, static_cast<::Window>(window->windowId()), RevertToParent, CurrentTime);
    XTestFakeMotionEvent(client, -1, static_cast<int>(kDriveX), static_cast<int>(kDriveY), CurrentTime);
    XTestFakeButtonEvent(client, 1, True, CurrentTime);
    XSync(client, False);
    for (int i = 0; i < 20; ++i) window->tick();
    int dy = -1;
    long missed = 0;
    for (auto _ : state) {
        const long before = ed.sets;
        // Absolute, one point either side of where the drag holds the
        // pointer: a delta whether or not the window's warp back has landed.
        XTestFakeMotionEvent(client, -1, static_cast<int>(kDriveX), static_cast<int>(kDriveY) + dy, CurrentTime);
        XFlush(client);
        dy = -dy;
        int ticks = 0;
        do window->tick();
        while (ed.sets == before && ++ticks < 2000);
        if (ed.sets == before) ++missed;
    }
    XTestFakeButtonEvent(client, 1, False, CurrentTime);
    XSync(client, False);
    for (int i = 0; i < 5; ++i) window->tick();
    // Motions that brought no change within 2,000 ticks (each adds about 2 ms
    // of idle ticks to the figure, so the figure is an upper bound).
    state.counters["missed"] = static_cast<double>(missed);
    window->setContentView(nullptr);
    window.reset();
    XCloseDisplay(client);
}
BENCHMARK(BM_EditorInputXtestMotionToShownFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
