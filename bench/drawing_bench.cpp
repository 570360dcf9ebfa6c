// Cost of the editor's drawing: text lines (cached and laid out afresh),
// the backdrop picture (decode and pre-scale once, then every frame) and
// encoding a 2x screenshot as PNG.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image_codec.h"
#include "platform/graphics/scaled_image_cache.h"
#include "ui/editor_art.h"
#include "ui/pbr_art.h"

using namespace brunmoor;
using platform::CairoCanvas;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using platform::TextAlign;

namespace {

const char* sampleText(int script) {
    return script == 0 ? "MODE A2: 1,024-MODE PLATE" : "리버브 잔향 노브 · 스프링";
}

// One label the panel draws each frame: its layout is in the cache.
void BM_TextLineCached(benchmark::State& state) {
    auto canvas = CairoCanvas::create(400, 60);
    const Font font{FontFamily::System, 9.5, FontWeight::Bold};
    const char* text = sampleText(static_cast<int>(state.range(0)));
    canvas->drawTextLine(text, {10, 10, 300, 20}, font, {1, 1, 1, 1}, TextAlign::Center);
    for (auto _ : state) canvas->drawTextLine(text, {10, 10, 300, 20}, font, {1, 1, 1, 1}, TextAlign::Center);
    state.SetLabel(state.range(0) == 0 ? "latin" : "korean");
}
BENCHMARK(BM_TextLineCached)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A text seen for the first time (a new value readout): laid out, then drawn.
void BM_TextLineUncached(benchmark::State& state) {
    auto canvas = CairoCanvas::create(400, 60);
    const Font font{FontFamily::System, 9.5, FontWeight::Bold};
    const std::string base = sampleText(static_cast<int>(state.range(0)));
    long counter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = base + " " + std::to_string(++counter);
        state.ResumeTiming();
        canvas->drawTextLine(text, {10, 10, 300, 20}, font, {1, 1, 1, 1}, TextAlign::Center);
    }
    state.SetLabel(state.range(0) == 0 ? "latin" : "korean");
}
BENCHMARK(BM_TextLineUncached)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Opening the first editor: the backdrop decoded and scaled for the zoom.
void BM_BackdropDecodeAndPrescale(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const auto image = platform::decodePng(ui::pbr::kChassisBackdropPng);
        benchmark::DoNotOptimize(platform::resampleImage(*image, 1080 * scale, 720 * scale));
    }
    state.SetLabel("scale " + std::to_string(scale));
}
BENCHMARK(BM_BackdropDecodeAndPrescale)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Every frame: the backdrop painted from the shared scaled copy. The counter
// gives the bytes all shared pictures hold (originals and scaled copies).
void BM_BackdropPaint(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const ui::EditorArt& art = ui::sharedEditorArt();
    auto canvas = CairoCanvas::create(1080 * scale, 720 * scale);
    canvas->scale(scale, scale);
    canvas->drawImage(*art.chassis, {0, 0, 1080, 720});
    for (auto _ : state) {
        canvas->drawImage(*art.chassis, {0, 0, 1080, 720});
        canvas->flush();
    }
    const double shared = static_cast<double>(platform::ScaledImageCache::shared().bytesHeld() +
                                              art.chassis->byteSize() + art.knobCap->byteSize() +
                                              art.tubeEmblem->byteSize());
    state.counters["shared_MB"] = shared / (1024.0 * 1024.0);
    state.SetLabel("scale " + std::to_string(scale));
}
BENCHMARK(BM_BackdropPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The 2x screenshot: 2160 x 1440 written as PNG.
void BM_PngEncodeScreenshot(benchmark::State& state) {
    auto canvas = CairoCanvas::create(2160, 1440);
    canvas->scale(2, 2);
    canvas->drawImage(*ui::sharedEditorArt().chassis, {0, 0, 1080, 720});
    for (int i = 0; i < 40; ++i)
        canvas->drawTextLine("Tube 238V | Match +0.0dB | 2.4ms", {20.0, 20.0 + 16 * i, 400, 16},
                             {FontFamily::Monospaced, 9.1, FontWeight::Semibold}, {0.24, 0.86, 1.0, 0.95},
                             TextAlign::Left);
    const auto image = canvas->snapshot();
    for (auto _ : state) benchmark::DoNotOptimize(platform::encodePng(*image, platform::PngChannels::Rgb));
}
BENCHMARK(BM_PngEncodeScreenshot)->Unit(benchmark::kMillisecond);

}  // namespace
