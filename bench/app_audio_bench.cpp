// Cost of the application's audio: the render callback against the effect
// alone, decoding a 90 s file to 48 kHz, the processed export, the WAV
// writer and the take recorder's start.
//
// Names: App/Render/*, App/Decode90s/<format>, App/Export/<routing>/<seconds>,
// App/WavWriter, App/RecorderStart, App/EngineCreate. The export and writer report
// "x_realtime" (seconds of audio per second of wall time). The 90 s exports
// are registered only with ORVALIS_BENCH_FULL_MATRIX=1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_audio_engine.h"
#include "app/live_session_wav_recorder.h"
#include "app/processed_stem_export.h"
#include "app/stereo_wav_writer.h"
#include "app/studio_stems.h"
#include "platform/audio/audio_encoder.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace brunmoor;
namespace param = plugin::param;

constexpr std::size_t kBlock = 512;

fs::path benchFolder() {
    static const fs::path dir = orvalis::test::makeScratchFolderRemovedAtExit("orvalis_app_bench_");
    return dir;
}

app::StereoSignal music(double seconds, double rate) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    app::StereoSignal s;
    s.left.resize(n);
    s.right.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double env = 0.5 + 0.5 * std::sin(2.0 * M_PI * 2.0 * t);
        s.left[i] = static_cast<float>(env * (0.4 * std::sin(2.0 * M_PI * 110.0 * t) + 0.2 * std::sin(2.0 * M_PI * 660.0 * t)));
        s.right[i] = static_cast<float>(env * (0.4 * std::sin(2.0 * M_PI * 165.0 * t) + 0.2 * std::sin(2.0 * M_PI * 440.0 * t)));
    }
    return s;
}

// The render callback for one device buffer, stem playing, recorder off.
void renderCallback(benchmark::State& state) {
    auto engine = app::AppAudioEngine::tryCreate({});
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        engine->renderAudioFrames(kBlock, l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The same effect on the same signal through its entry point alone.
void processAudioAlone(benchmark::State& state) {
    auto inst = std::make_unique<plugin::BrunmoorPluginInstance>();
    inst->prepare(48000.0);
    const app::StereoSignal stem = app::synthesizePluckStem(48000.0);
    std::vector<float> l(kBlock), r(kBlock);
    std::size_t pos = 0;
    for (auto _ : state) {
        if (pos + kBlock > stem.frames()) pos = 0;
        inst->processAudio(stem.left.data() + pos, stem.right.data() + pos, l.data(), r.data(), 2, 2, kBlock);
        pos += kBlock;
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// Both of the above in one loop, alternating call by call so machine load
// falls on both alike: "overhead_pct" is the callback's cost beyond the
// effect's, in percent.
void renderOverhead(benchmark::State& state) {
    auto engine = app::AppAudioEngine::tryCreate({});
    auto inst = std::make_unique<plugin::BrunmoorPluginInstance>();
    inst->prepare(48000.0);
    const app::StereoSignal stem = app::synthesizePluckStem(48000.0);
    std::vector<float> l(kBlock), r(kBlock);
    std::size_t pos = 0;
    double callbackSeconds = 0.0, effectSeconds = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        if (pos + kBlock > stem.frames()) pos = 0;
        const auto t0 = Clock::now();
        engine->renderAudioFrames(kBlock, l.data(), r.data());
        const auto t1 = Clock::now();
        inst->processAudio(stem.left.data() + pos, stem.right.data() + pos, l.data(), r.data(), 2, 2, kBlock);
        const auto t2 = Clock::now();
        pos += kBlock;
        callbackSeconds += std::chrono::duration<double>(t1 - t0).count();
        effectSeconds += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["overhead_pct"] = effectSeconds > 0.0 ? 100.0 * (callbackSeconds / effectSeconds - 1.0) : 0.0;
}

void decode90s(benchmark::State& state, platform::EncodedFormat format, const char* name) {
    const fs::path file = benchFolder() / name;
    if (!fs::exists(file)) {
        const app::StereoSignal s = music(90.0, 44100.0);
        if (!platform::encodeAudioFile(file, format, s.left.data(), s.right.data(), s.frames(), 44100)) {
            state.SkipWithError("could not write the 90 s file");
            return;
        }
    }
    for (auto _ : state) {
        app::StereoSignal out;
        if (!app::decodeAudioFileToStereoRate(file, 48000.0, out)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.left.data());
    }
}

void exportStem(benchmark::State& state, int routing, int circuit, double seconds) {
    plugin::BrunmoorPluginInstance live;
    live.storePlainValue(param::kRoutingMode, routing);
    if (circuit >= 0) live.storePlainValue(param::kCircuit, circuit);
    const app::StereoSignal stem = music(seconds, 48000.0);
    const fs::path out = benchFolder() / "export.wav";
    double written = 0.0;
    for (auto _ : state) {
        if (!app::exportProcessedStemToWav24(live, stem.left, stem.right, 48000.0, out, written))
            state.SkipWithError("export failed");
    }
    state.counters["x_realtime"] =
        benchmark::Counter(written * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void wavWriter(benchmark::State& state) {
    const app::StereoSignal s = music(60.0, 48000.0);
    const fs::path out = benchFolder() / "writer.wav";
    for (auto _ : state) {
        if (!app::writeStereoWav24Bit(out, s.left.data(), s.right.data(), s.frames(), 48000))
            state.SkipWithError("write failed");
    }
    state.counters["x_realtime"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The application's audio object as the program starts: the instance
// prepared at 48 kHz and the first stem decoded (the built one when the build
// made them, else the synthetic pluck).
void engineCreate(benchmark::State& state) {
    std::vector<fs::path> folders;
#ifdef ORVALIS_STEMS_DIR
    folders.push_back(ORVALIS_STEMS_DIR);
#endif
    for (auto _ : state) {
        auto engine = app::AppAudioEngine::tryCreate(folders);
        benchmark::DoNotOptimize(engine.get());
    }
}

// Reserving and touching 600 s of take at 48 kHz (230 MB) on the main thread.
void recorderStart(benchmark::State& state) {
    for (auto _ : state) {
        app::LiveSessionWavRecorder rec;
        benchmark::DoNotOptimize(rec.start(48000.0));
    }
}

const bool registered = [] {
    benchmark::RegisterBenchmark("App/Render/callback", renderCallback);
    benchmark::RegisterBenchmark("App/Render/processAudio", processAudioAlone);
    benchmark::RegisterBenchmark("App/Render/overhead", renderOverhead);
    benchmark::RegisterBenchmark("App/Decode90s/flac", decode90s, platform::EncodedFormat::Flac, "90s.flac")
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("App/Decode90s/mp3", decode90s, platform::EncodedFormat::Mp3, "90s.mp3")
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("App/Decode90s/aac", decode90s, platform::EncodedFormat::AacM4a, "90s.m4a")
        ->Unit(benchmark::kMillisecond);
    // Preset 0's own circuit (-1), and each routing with the diode bridge.
    const struct {
        const char* name;
        int routing, circuit;
    } exports[] = {{"pure", 0, -1},       {"spring", 1, -1},       {"plate", 2, -1},
                   {"pure-diode", 0, 2}, {"spring-diode", 1, 2}, {"plate-diode", 2, 2}};
    for (const auto& [name, routing, circuit] : exports) {
        // The 90 s bounces take over a minute together: full runs only.
        for (const double seconds : {16.0, 90.0}) {
            if (seconds > 16.0 && !std::getenv("ORVALIS_BENCH_FULL_MATRIX")) continue;
            const std::string n = std::string("App/Export/") + name + "/" + std::to_string(static_cast<int>(seconds));
            benchmark::RegisterBenchmark(n.c_str(), exportStem, routing, circuit, seconds)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
        }
    }
    benchmark::RegisterBenchmark("App/WavWriter", wavWriter)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("App/RecorderStart", recorderStart)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("App/EngineCreate", engineCreate)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
