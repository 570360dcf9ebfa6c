// The window layer: showing a frame on a private X server (shared memory and
// the XPutImage path, at scale 1 and 2), the idle frame tick, and routing an
// event through a view tree to its handler.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/graphics/canvas.h"
#include "platform/support/xvfb_server.h"
#include "platform/window/headless_window.h"
#include "platform/window/x11_window.h"

namespace {

namespace platform = brunmoor::platform;

// One X server for all window benchmarks of the run.
platform::testing::XvfbServer& server() {
    static platform::testing::XvfbServer s("2400x1600x24");
    return s;
}

// Draws one fill: the frame cost measured is the window's, not the panel's.
class FlatView : public platform::View {
public:
    void draw(platform::Canvas& canvas) override { canvas.fillRect({0, 0, frame().w, frame().h}, {0.1, 0.2, 0.3, 1}); }
    bool isOpaque() const override { return true; }
};

struct BenchWindow {
    platform::ManualRunLoop loop;
    FlatView view;
    std::unique_ptr<platform::X11Window> window;

    BenchWindow(int w, int h, bool shm) {
        if (server().display().empty()) {
            return;
        }
        platform::WindowOptions o;
        o.displayName = server().display();
        o.width = w;
        o.height = h;
        o.useSharedMemory = shm;
        window = platform::X11Window::create(loop, o);
        if (window) {
            view.setFrame({0, 0, float(w), float(h)});
            window->setContentView(&view);
            for (int i = 0; i < 10; ++i) {
                window->tick();  // mapped and first frame shown
            }
        }
    }
};

// args: scale x 100, shared memory (1) or XPutImage (0).
void BM_WindowPresent(benchmark::State& state) {
    const double scale = double(state.range(0)) / 100.0;
    BenchWindow b(int(1080 * scale), int(720 * scale), state.range(1) != 0);
    if (!b.window) {
        state.SkipWithError("no X server");
        return;
    }
    state.SetLabel(b.window->usesSharedMemory() ? "shm" : "XPutImage");
    for (auto _ : state) {
        b.view.setNeedsDisplay();
        b.window->renderIfNeeded();
    }
}
BENCHMARK(BM_WindowPresent)->Args({100, 1})->Args({200, 1})->Args({100, 0})->Args({200, 0})->Unit(benchmark::kMicrosecond);

// A frame tick with nothing to do: drain the connection, find nothing dirty.
void BM_WindowIdleTick(benchmark::State& state) {
    BenchWindow b(1080, 720, true);
    if (!b.window) {
        state.SkipWithError("no X server");
        return;
    }
    for (auto _ : state) {
        b.window->tick();
    }
}
BENCHMARK(BM_WindowIdleTick)->Unit(benchmark::kMicrosecond);

// Event to handler: a drag through a root with a dozen children, and a move
// over tracking views, as the editor's tree has them.
class Counter : public platform::View {
public:
    void mouseDragged(const platform::MouseEvent& e) override { sum += e.delta.y; }
    void mouseMoved(const platform::MouseEvent& e) override { sum += e.position.x; }
    float sum = 0;
};

void BM_EventDispatch(benchmark::State& state) {
    platform::HeadlessWindow window(1080, 720);
    Counter root;
    root.setFrame({0, 0, 1080, 720});
    root.setTracksPointer(true);
    for (int i = 0; i < 12; ++i) {
        auto child = std::make_unique<Counter>();
        child->setFrame({float(i * 80), 100, 70, 300});
        root.addSubview(std::move(child));
    }
    window.setContentView(&root);
    platform::MouseEvent e;
    e.windowPosition = {500, 200};
    window.router()->mouseDown(e);
    const bool drag = state.range(0) != 0;
    for (auto _ : state) {
        e.delta.y = 1.0f;
        if (drag) {
            window.router()->mouseDragged(e);
        } else {
            window.router()->mouseMoved(e);
        }
    }
    benchmark::DoNotOptimize(root.sum);
    state.SetLabel(drag ? "drag" : "move");
}
BENCHMARK(BM_EventDispatch)->Arg(1)->Arg(0);

}  // namespace
