// Editor frames as its window runs them (a headless window and the facade's
// frame tick: telemetry, visualiser, snapshot, drawing where it changed),
// with audio playing: only what changed is redrawn and shown, against the
// same frames repainting the whole editor as every frame did before.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/window/headless_window.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/editor_host_callbacks.h"
#include "ui/root_editor_view.h"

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

}  // namespace
