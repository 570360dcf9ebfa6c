// The visualiser's picture per frame: wall time from hand-over to finished
// picture, with the workers' summed CPU time as a counter, at editor scale 1
// (1044 x 322) and 2 (2088 x 644), on 1, 2 and 4 workers, AVX2 and SSE2; and
// the UI thread's share of a frame (clean, holds, fill, hand-over), with and
// without a change to render.
//
// Names: VisualiserFrame/<mode>/<scale>/<workers>/<isa 1 = AVX2, 0 = SSE2>,
// mode 0 circuit core, 1 spring, 2 plate.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/brunmoor_engine.h"
#include "ui/visualiser/tile_renderer.h"
#include "ui/visualiser/visualiser_pipeline.h"
#include "ui/visualiser/visualiser_renderer.h"
#include "ui/visualiser/visualiser_shader.h"

using namespace brunmoor;
using namespace brunmoor::ui;

namespace {

// Telemetry of an engine that played half a second of a decaying tone, with a
// wide B-H loop drawn in so the scope's distance search has work to do.
dsp::MetalVisualTelemetry playedTelemetry(int topology) {
    auto engine = dsp::BrunmoorEngine::tryCreate(48000.0);
    dsp::BrunmoorParams p;
    p.topology = topology;
    p.envDepth = 0.6;
    p.lfoDepth = 0.5;
    engine->applyParams(p, true);
    std::vector<float> in(480), outL(480), outR(480);
    for (int block = 0, n = 0; block < 50; ++block) {
        for (float& s : in) {
            s = 0.7f * std::exp(-static_cast<float>(n % 9600) / 1500.0f) * std::sin(0.0471f * static_cast<float>(n));
            ++n;
        }
        engine->processBlock(in.data(), in.data(), outL.data(), outR.data(), 480);
    }
    dsp::MetalVisualTelemetry t;
    engine->copyPublishedTelemetry(t);
    for (int i = 0; i < 128; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / 127.0f;
        t.bhLoopH[i] = 1.05f * std::sin(a);
        t.bhLoopB[i] = std::tanh(2.2f * std::sin(a - 0.6f));
    }
    return t;
}

GPUUniforms recordFor(int topology, float timeSec) {
    static dsp::MetalVisualTelemetry played[3] = {playedTelemetry(0), playedTelemetry(1), playedTelemetry(2)};
    const PlainParamReader params = [topology](unsigned id) { return id == 0 ? static_cast<double>(topology) : 0.0; };
    GPUUniforms u;
    fillGpuUniforms(u, played[topology], params, PeakHoldState{}, false, timeSec);
    return u;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// args: mode, scale, workers, isa.
void BM_VisualiserFrame(benchmark::State& state) {
    const int topology = static_cast<int>(state.range(0));
    const VisualiserCanvasSize canvas = visualiserCanvasSize(static_cast<double>(state.range(1)));
    const VisualiserIsa isa = state.range(3) != 0 ? VisualiserIsa::Avx2Fma : VisualiserIsa::Sse2;
    if (isa == VisualiserIsa::Avx2Fma && bestVisualiserIsa() != VisualiserIsa::Avx2Fma) {
        state.SkipWithError("no AVX2 + FMA here");
        return;
    }
    VisualiserRenderer renderer(VisualiserWorkerPool::create(static_cast<int>(state.range(2))), isa);
    // Two records that differ, so every frame renders.
    const GPUUniforms records[2] = {recordFor(topology, 1.0f), recordFor(topology, 1.0f)};
    GPUUniforms second = records[1];
    second.envNow += 0.01f;
    std::uint64_t serial = 0;
    double workerCpu = 0.0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds(), own0 = threadCpuSeconds();
        if (renderer.submit(serial % 2 == 0 ? records[0] : second, canvas.width, canvas.height) !=
            VisualiserSubmit::Started) {
            state.SkipWithError("the frame did not start a render");
            break;
        }
        ++serial;
        while (!renderer.latestPicture() || renderer.latestPicture()->serial < serial) std::this_thread::yield();
        workerCpu += (processCpuSeconds() - cpu0) - (threadCpuSeconds() - own0);
    }
    state.counters["cpu_ms"] = benchmark::Counter(1e3 * workerCpu / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_VisualiserFrame)
    ->ArgNames({"mode", "scale", "workers", "avx2"})
    ->ArgsProduct({{0, 1, 2}, {1, 2}, {1, 2, 4}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The UI thread's share of a frame that hands over a new record (the render
// itself runs on the workers; the wait for it is outside the timing).
void BM_VisualiserUiShare(benchmark::State& state) {
    VisualiserPipeline pipeline(0.0, std::make_unique<VisualiserRenderer>(VisualiserWorkerPool::create(4)));
    dsp::MetalVisualTelemetry base = playedTelemetry(2);
    double now = 1.0;
    const auto serial = [&] {
        auto p = pipeline.latestPicture();
        return p ? p->serial : 0;
    };
    for (auto _ : state) {
        dsp::MetalVisualTelemetry t = base;
        t.envValue = static_cast<float>(now);  // a change every frame
        now += 1.0 / 60.0;
        const std::uint64_t before = serial();
        if (pipeline.frame(t, {}, now, visualiserCanvasSize(1.0)) != VisualiserSubmit::Started) {
            state.SkipWithError("the frame did not start a render");
            break;
        }
        state.PauseTiming();
        while (serial() == before) std::this_thread::yield();
        state.ResumeTiming();
    }
    state.SetLabel("clean + holds + fill + hand-over");
}
BENCHMARK(BM_VisualiserUiShare)->Unit(benchmark::kMicrosecond);

// A frame whose record did not change: no render at all.
void BM_VisualiserUnchangedFrame(benchmark::State& state) {
    VisualiserPipeline pipeline(0.0, std::make_unique<VisualiserRenderer>(VisualiserWorkerPool::create(4)));
    dsp::MetalVisualTelemetry t = playedTelemetry(2);
    pipeline.frame(t, {}, 1.0, visualiserCanvasSize(1.0));
    double now = 1.0;
    for (auto _ : state) {
        now += 1.0 / 60.0;
        benchmark::DoNotOptimize(pipeline.frame(t, {}, now, visualiserCanvasSize(1.0)));
    }
}
BENCHMARK(BM_VisualiserUnchangedFrame)->Unit(benchmark::kMicrosecond);

// The plain scalar reference, one core, scale 1: what the lanes and tiles save.
void BM_VisualiserReferenceFrame(benchmark::State& state) {
    const GPUUniforms record = recordFor(static_cast<int>(state.range(0)), 1.0f);
    std::vector<std::uint32_t> pixels(1044u * 322u);
    for (auto _ : state) {
        shadeReferencePicture(record, 1044, 322, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_VisualiserReferenceFrame)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
