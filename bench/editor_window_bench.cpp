// Editor frames as its window runs them (a headless window and the facade's
// frame tick: telemetry, visualiser, snapshot, drawing where it changed),
// with audio playing: only what changed is redrawn and shown, against the
// same frames repainting the whole editor as every frame did before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "platform/window/headless_window.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/editor_host_callbacks.h"
#include "ui/root_editor_view.h"
#include "ui/visualiser_canvas_view.h"

namespace {

using brunmoor::plugin::BrunmoorPluginInstance;
using brunmoor::ui::BrunmoorMacEditor;
namespace platform = brunmoor::platform;

// A block of quiet noise into the instance, as a host's audio thread gives
// it between two frames.
class NoiseFeed {
public:
    explicit NoiseFeed(BrunmoorPluginInstance& inst) : inst_(inst) {
        inst_.prepare(48000.0);
        std::uint32_t noise = 0x2545F491u;
        for (int i = 0; i < kBlock; ++i) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            in_[static_cast<std::size_t>(i)] = 0.25f * (static_cast<float>(noise) / 2147483648.0f - 1.0f);
        }
    }
    void block() { inst_.processAudio(in_.data(), in_.data(), outL_.data(), outR_.data(), 2, 2, kBlock); }

private:
    static constexpr int kBlock = 800;  // one 60 Hz frame at 48 kHz
    BrunmoorPluginInstance& inst_;
    std::vector<float> in_ = std::vector<float>(kBlock), outL_ = std::vector<float>(kBlock),
                       outR_ = std::vector<float>(kBlock);
};

// args: scale x 100; 1 = every frame repaints the whole editor.
void BM_EditorWindowFrameAudio(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    const bool whole = state.range(1) != 0;
    BrunmoorPluginInstance inst;
    NoiseFeed audio(inst);
    platform::HeadlessWindow window(1080, 720);
    BrunmoorMacEditor* editor = BrunmoorMacEditor::create(brunmoor::ui::makeDefaultCallbacks(inst), scale);
    editor->attachToWindow(window);
    for (int i = 0; i < 30; ++i) {  // warm: art scaled, knob pictures made, the visualiser running
        audio.block();
        editor->frameTick();
    }
    const std::uint64_t shownBefore = window.framesShown();
    double shownPixels = 0.0, panelPixels = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // A frame's worth of time: the audio moves on and the visualiser's
        // workers finish the next picture, as between two frames of a window.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        audio.block();
        state.ResumeTiming();
        if (whole) editor->rootView()->setNeedsDisplay();
        const std::uint64_t before = window.framesShown();
        editor->frameTick();
        if (window.framesShown() == before) continue;
        for (const platform::PixelRect& r : window.lastShownRects()) shownPixels += static_cast<double>(r.area());
        panelPixels += static_cast<double>(editor->rootView()->lastPanelPixelsRedrawn());
    }
    const double frames = static_cast<double>(window.framesShown() - shownBefore);
    const double framePixels = frames * double(window.width()) * double(window.height());
    state.counters["shown_share"] = frames > 0.0 ? shownPixels / framePixels : 0.0;
    state.counters["panel_redrawn_share"] = frames > 0.0 ? panelPixels / framePixels : 0.0;
    state.counters["frames_shown_share"] = frames / static_cast<double>(state.iterations());
    BrunmoorMacEditor::destroy(editor);
}
BENCHMARK(BM_EditorWindowFrameAudio)
    ->Name("EditorWindowFrame/audio")
    ->ArgNames({"scale", "whole"})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Iterations(150)
    ->Unit(benchmark::kMillisecond);

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Eight editors of eight instances in headless windows (no display server),
// ticked one after the other every 16.7 ms on one thread for two seconds,
// each instance fed by its own audio thread paced as a sound card. Counters:
// `pictures_per_s_slowest`, the visualiser pictures per second the slowest
// editor showed; `cores`, the process's processor time over wall time;
// `cores_audio`, the audio threads' share of it.
void BM_EditorWindowEightEditors(benchmark::State& state) {
    constexpr int kEditors = 8;
    struct Editor {
        BrunmoorPluginInstance inst;
        NoiseFeed audio{inst};
        platform::HeadlessWindow window{1080, 720};
        BrunmoorMacEditor* editor = nullptr;
        const platform::Image* shown = nullptr;
        long pictures = 0;
        std::atomic<bool> stop{false};
        std::atomic<double> audioCpu{0.0};
        std::thread feeder;
        void startAudio() {
            feeder = std::thread([this] {
                const double cpu0 = threadCpuSeconds();
                auto next = std::chrono::steady_clock::now();
                while (!stop.load()) {
                    audio.block();
                    audioCpu.store(threadCpuSeconds() - cpu0);
                    next += std::chrono::microseconds(16667);
                    std::this_thread::sleep_until(next);
                }
            });
        }
        ~Editor() {
            stop.store(true);
            if (feeder.joinable()) feeder.join();
            BrunmoorMacEditor::destroy(editor);
        }
    };
    std::vector<std::unique_ptr<Editor>> editors;
    for (int i = 0; i < kEditors; ++i) {
        auto e = std::make_unique<Editor>();
        e->editor = BrunmoorMacEditor::create(brunmoor::ui::makeDefaultCallbacks(e->inst), 1.0f);
        e->editor->attachToWindow(e->window);
        e->startAudio();
        editors.push_back(std::move(e));
    }
    using Clock = std::chrono::steady_clock;
    const auto runFor = [&](std::chrono::milliseconds duration) {
        const auto end = Clock::now() + duration;
        auto next = Clock::now();
        while (Clock::now() < end) {
            for (auto& e : editors) {
                e->editor->frameTick();
                const platform::Image* picture = e->editor->rootView()->canvasView().picture();
                if (picture != e->shown) {
                    e->shown = picture;
                    ++e->pictures;
                }
            }
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
    };
    runFor(std::chrono::milliseconds(500));  // warm
    double slowest = 0.0, cores = 0.0, audioCores = 0.0;
    for (auto _ : state) {
        for (auto& e : editors) e->pictures = 0;
        double audioBefore = 0.0;
        for (auto& e : editors) audioBefore += e->audioCpu.load();
        const double cpu0 = processCpuSeconds();
        const auto start = Clock::now();
        runFor(std::chrono::milliseconds(2000));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        double audioAfter = 0.0;
        for (auto& e : editors) audioAfter += e->audioCpu.load();
        long fewest = editors.front()->pictures;
        for (const auto& e : editors) fewest = std::min(fewest, e->pictures);
        slowest = static_cast<double>(fewest) / wall;
        cores = (processCpuSeconds() - cpu0) / wall;
        audioCores = (audioAfter - audioBefore) / wall;
    }
    state.counters["pictures_per_s_slowest"] = slowest;
    state.counters["cores"] = cores;
    state.counters["cores_audio"] = audioCores;
}
BENCHMARK(BM_EditorWindowEightEditors)
    ->Name("EditorWindowFrame/eightEditors/audio")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
