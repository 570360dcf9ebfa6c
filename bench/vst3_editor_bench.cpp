// The VST3 editor through the loaded bundle, in a host window on a private X
// server, driven by the host's poll loop as a Linux DAW drives it: attached
// to the first frame on screen (the process's first editor, fonts set up, and
// later ones), removed, one frame tick with nothing changed and with audio
// playing, and eight editors of eight instances on one host thread.
#include <benchmark/benchmark.h>

#include <X11/Xutil.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/support/xvfb_server.h"
#include "vst3/x11_test_host.h"

namespace {

using namespace vst3test;
using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

// One X server and one loaded bundle for every benchmark here.
struct Session {
    brunmoor::platform::testing::XvfbServer server{"4400x1500x24"};
    std::unique_ptr<LoadedModule> mod;
    Session() {
        if (server.display().empty()) return;
        setenv("DISPLAY", server.display().c_str(), 1);
        // Kept loaded, as hosts keep it.
        if (dlopen(bundleBinary(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) == nullptr) return;
        mod = std::make_unique<LoadedModule>();
        if (!mod->ok()) mod.reset();
    }
    // The module's exit: frees the editors' shared fonts and caches, so the
    // next editor is set up as the process's first one is.
    void moduleExit() const {
        auto exitFn = reinterpret_cast<bool (*)()>(dlsym(mod->handle(), "ModuleExit"));
        if (exitFn != nullptr) exitFn();
    }
};

Session* session(benchmark::State& state) {
    static Session s;
    if (!s.mod) {
        state.SkipWithError("no X server or bundle");
        return nullptr;
    }
    return &s;
}

// One instance's editor in its own host window.
struct HostedEditor {
    HostWindow host;
    Plugin plug;
    PollRunLoop& loop;
    Frame frame;
    IPlugView* view = nullptr;

    HostedEditor(Session& s, PollRunLoop& runLoop, int x = 0, int y = 0)
        : host(s.server.display(), 1080, 720, x, y), plug(*s.mod), loop(runLoop) {
        frame.loop = &loop;
        if (host.dpy == nullptr || !plug.start()) return;
        view = plug.controller->createView(Vst::ViewType::kEditor);
        if (view != nullptr) view->setFrame(&frame);
    }
    ~HostedEditor() {
        if (view != nullptr) {
            view->removed();
            view->release();
        }
    }
    bool attach() { return view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID) == kResultOk; }
    // The centre of the host's window shows something other than its black.
    bool drawn() const {
        XImage* image = XGetImage(host.dpy, host.win, 540, 360, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        const bool lit = (XGetPixel(image, 0, 0) & 0xFFFFFFul) != 0;
        XDestroyImage(image);
        return lit;
    }
    // Runs the host's handlers with the timer due at once until the panel shows.
    bool runToFirstFrame() {
        const auto end = Clock::now() + 5s;
        while (Clock::now() < end) {
            for (auto& t : loop.timers) t.last = {};
            loop.runOnce(0);
            if (drawn()) return true;
        }
        return false;
    }
    void clearWindow() {
        XClearWindow(host.dpy, host.win);
        XSync(host.dpy, False);
    }
};

// args: 1 = the process's first editor (module exit before each), 0 = a later one.
void BM_Vst3EditorAttachedToFirstFrame(benchmark::State& state) {
    Session* s = session(state);
    if (s == nullptr) return;
    PollRunLoop loop;
    HostedEditor editor(*s, loop);
    if (editor.view == nullptr) return state.SkipWithError("no view");
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        editor.view->removed();
        editor.clearWindow();
        if (cold) s->moduleExit();
        state.ResumeTiming();
        if (!editor.attach() || !editor.runToFirstFrame()) return state.SkipWithError("no first frame");
    }
}
BENCHMARK(BM_Vst3EditorAttachedToFirstFrame)
    ->Name("Vst3Editor/attachedToFirstFrame/first")
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vst3EditorAttachedToFirstFrame)
    ->Name("Vst3Editor/attachedToFirstFrame/later")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

void BM_Vst3EditorRemoved(benchmark::State& state) {
    Session* s = session(state);
    if (s == nullptr) return;
    PollRunLoop loop;
    HostedEditor editor(*s, loop);
    if (editor.view == nullptr) return state.SkipWithError("no view");
    for (auto _ : state) {
        state.PauseTiming();
        if (!editor.attach() || !editor.runToFirstFrame()) return state.SkipWithError("no first frame");
        state.ResumeTiming();
        editor.view->removed();
    }
}
BENCHMARK(BM_Vst3EditorRemoved)->Name("Vst3Editor/removed")->Unit(benchmark::kMillisecond);

// One frame tick of the host's timer on the host's thread. args: audio
// playing (1) or stopped (0, after the picture settled: nothing to draw).
void BM_Vst3EditorTick(benchmark::State& state) {
    Session* s = session(state);
    if (s == nullptr) return;
    PollRunLoop loop;
    HostedEditor editor(*s, loop);
    if (editor.view == nullptr || !editor.attach()) return state.SkipWithError("no view");
    std::unique_ptr<AudioThread> audio;
    if (state.range(0) != 0) audio = std::make_unique<AudioThread>(editor.plug);
    loop.run(state.range(0) != 0 ? 300ms : 1500ms);
    for (auto _ : state) {
        for (auto& t : loop.timers) t.last = {};
        loop.runOnce(0);
        if (audio) {  // the next block of audio arrives between frames, as it would
            state.PauseTiming();
            std::this_thread::sleep_for(6ms);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_Vst3EditorTick)->Name("Vst3Editor/tick/idle")->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vst3EditorTick)->Name("Vst3Editor/tick/audio")->Arg(1)->Unit(benchmark::kMicrosecond);

// Eight editors of eight instances on one host thread for two seconds, side
// by side. Counters: the slowest editor's frames per second, the processor
// cores the process used in all, and those without the audio threads. args:
// audio playing in all (1) or stopped (0).
void BM_Vst3EightEditors(benchmark::State& state) {
    Session* s = session(state);
    if (s == nullptr) return;
    constexpr int kEditors = 8;
    const bool playing = state.range(0) != 0;
    PollRunLoop loop;
    std::vector<std::unique_ptr<HostedEditor>> editors;
    for (int i = 0; i < kEditors; ++i) {
        editors.push_back(std::make_unique<HostedEditor>(*s, loop, 1090 * (i % 4), 730 * (i / 4)));
        if (editors.back()->view == nullptr || !editors.back()->attach()) return state.SkipWithError("no view");
    }
    std::vector<std::unique_ptr<AudioThread>> audio;
    if (playing)
        for (auto& e : editors) audio.push_back(std::make_unique<AudioThread>(e->plug));
    loop.run(playing ? 500ms : 4000ms);  // stopped: the pictures settle first

    double minFps = 0.0, cores = 0.0, editorCores = 0.0;
    for (auto _ : state) {
        for (auto& t : loop.timers) t.drawnTicks = 0;
        double audioBefore = 0.0;
        for (auto& a : audio) audioBefore += a->cpuSecondsNow();
        const double cpuBefore = processCpuSeconds();
        const auto start = Clock::now();
        loop.run(2s);
        const double wall = Seconds(Clock::now() - start).count();
        const double cpu = processCpuSeconds() - cpuBefore;
        double audioCpu = -audioBefore;
        for (auto& a : audio) audioCpu += a->cpuSecondsNow();
        long fewest = loop.timers.front().drawnTicks;
        for (const auto& t : loop.timers) fewest = std::min(fewest, t.drawnTicks);
        minFps = static_cast<double>(fewest) / wall;
        cores = cpu / wall;
        editorCores = (cpu - audioCpu) / wall;
    }
    state.counters["fps_slowest"] = minFps;
    state.counters["cores"] = cores;
    state.counters["cores_editors"] = editorCores;
}
BENCHMARK(BM_Vst3EightEditors)->Name("Vst3Editor/eightEditors/audio")->Arg(1)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Vst3EightEditors)->Name("Vst3Editor/eightEditors/stopped")->Arg(0)->Iterations(1)->UseRealTime();

}  // namespace
