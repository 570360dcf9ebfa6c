// The whole application: start to its first frame on a screen, a long take
// in the headless application, and the bar's frame.
//
// App/StartToFirstFrame: a private Xvfb (started outside the timing), then
// what main does: the engine (instance prepared, first stem decoded), the
// window and editor, the audio device (none under Xvfb in CI: PortAudio's
// probe), until the window's pixels show the bar. Time is the mean of three
// starts in one process; cold_ms is the first (the one a user waits for),
// and engine_ms, window_ms, audio_ms, frame_ms split it. rss_idle_MB is the
// largest resident memory after one second of the idle loop.
//
// App/Soak/Take: REC, ORVALIS_SOAK_TAKE_SECONDS of audio rendered offline
// (default 2; bench/soak_take.sh runs 601, past the 600 s the recorder
// holds), REC again, saved through the application's own path. Counters:
// take_frames, file_bytes, decoded_frames (the decoder reads at most 90 s),
// rss_before_MB, rss_recording_MB, rss_after_MB (after the take was saved
// and its storage given back).
//
// App/BarDraw/<scale x 100>: one frame of the bar while recording.

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app_delegate.h"
#include "app/top_bar_layout.h"
#include "app/top_bar_view.h"
#include "platform/graphics/cairo_canvas.h"
#include "platform/audio/audio_decoder.h"
#include "platform/support/xvfb_server.h"
#include "platform/window/run_loop.h"
#include "platform/window/x11_window.h"

namespace {

namespace fs = std::filesystem;
using namespace brunmoor;
using Clock = std::chrono::steady_clock;

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Some pixel of the bar's first row of buttons is drawn (not the black of an
// unpainted window).
bool barIsOnScreen(Display* d, Window w) {
    XImage* img = XGetImage(d, w, 0, 0, 200, 30, AllPlanes, ZPixmap);
    if (!img) return false;
    bool drawn = false;
    for (int y = 0; y < 30 && !drawn; ++y)
        for (int x = 0; x < 200 && !drawn; ++x) drawn = (XGetPixel(img, x, y) & 0xFFFFFFu) != 0;
    XDestroyImage(img);
    return drawn;
}

void startToFirstFrame(benchmark::State& state) {
    platform::testing::XvfbServer server("1920x1200x24");
    if (server.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    Display* probe = XOpenDisplay(server.display().c_str());
    double engineMs = 0, windowMs = 0, audioMs = 0, frameMs = 0, idleMb = 0, coldMs = 0;
    bool first = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto engine = app::AppAudioEngine::tryCreate();
        const double engine_ms = msSince(t0);
        platform::PollRunLoop loop;
        app::AppDelegate delegate(std::move(engine), &loop);
        delegate.setDisplayName(server.display());
        const auto t1 = Clock::now();
        if (!delegate.buildWindowUI(false)) {
            state.SkipWithError("no window");
            break;
        }
        const double window_ms = msSince(t1);
        const auto t2 = Clock::now();
        delegate.setupAudioEngine();
        const double audio_ms = msSince(t2);
        const auto t3 = Clock::now();
        const Window w = Window(delegate.window()->windowId());
        bool shown = false;
        while (!shown && msSince(t3) < 10000.0) {
            loop.runOnce(0.001);
            shown = barIsOnScreen(probe, w);
        }
        const double frame_ms = msSince(t3);
        const double total = msSince(t0);
        state.SetIterationTime(total / 1000.0);
        if (first) {
            // The first start in the process is the one a user waits for:
            // fonts, fontconfig and PortAudio are set up then.
            engineMs = engine_ms;
            windowMs = window_ms;
            audioMs = audio_ms;
            frameMs = frame_ms;
            coldMs = total;
            first = false;
        }
        state.PauseTiming();
        const auto idle = Clock::now();
        while (msSince(idle) < 1000.0) loop.runOnce(0.02);
        idleMb = std::max(idleMb, residentMegabytes());
        delegate.applicationWillTerminate();
        state.ResumeTiming();
    }
    state.counters["cold_ms"] = coldMs;
    state.counters["engine_ms"] = engineMs;
    state.counters["window_ms"] = windowMs;
    state.counters["audio_ms"] = audioMs;
    state.counters["frame_ms"] = frameMs;
    state.counters["rss_idle_MB"] = idleMb;
    if (probe) XCloseDisplay(probe);
}

void soakTake(benchmark::State& state) {
    double seconds = 2.0;
    if (const char* env = std::getenv("ORVALIS_SOAK_TAKE_SECONDS")) seconds = std::max(0.1, std::atof(env));
    const fs::path dir = fs::temp_directory_path() / ("orvalis_soak_take_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "take.wav";
    double takeFrames = 0, fileBytes = 0, decodedFrames = 0, rssBefore = 0, rssRecording = 0, rssAfter = 0;
    for (auto _ : state) {
        auto engine = app::AppAudioEngine::tryCreate({});
        app::AppDelegate delegate(std::move(engine), nullptr);
        delegate.buildWindowUI(true);
        delegate.stageDialogAnswer(platform::FileDialogRequest::Kind::Save, file.string());
        rssBefore = residentMegabytes();
        delegate.performAction(int(app::TopBarAction::RecordWav));
        const auto frames = std::uint64_t(seconds * delegate.engine().sampleRate());
        for (std::uint64_t done = 0; done < frames;) {
            const std::uint64_t n = std::min<std::uint64_t>(480, frames - done);
            delegate.engine().pumpAudioBlocksOffline(n);
            done += n;
        }
        takeFrames = double(delegate.engine().recorder().recordedFrames());
        rssRecording = residentMegabytes();
        delegate.performAction(int(app::TopBarAction::RecordWav));
        rssAfter = residentMegabytes();
        std::error_code ec;
        fileBytes = double(fs::file_size(file, ec));
        platform::DecodedAudio decoded;
        decodedFrames = platform::decodeAudioFile(file, decoded) == platform::DecodeStatus::Ok
                            ? double(decoded.frames())
                            : -1.0;
    }
    state.counters["take_frames"] = takeFrames;
    state.counters["file_bytes"] = fileBytes;
    state.counters["decoded_frames"] = decodedFrames;
    state.counters["rss_before_MB"] = rssBefore;
    state.counters["rss_recording_MB"] = rssRecording;
    state.counters["rss_after_MB"] = rssAfter;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// One frame of the bar (fill, divider, fifteen buttons, status line) at
// scale 1 or 2, while recording with the blind test on: the REC timer's
// redraw and the busiest labels.
void barDraw(benchmark::State& state) {
    const float scale = float(state.range(0)) / 100.0f;
    app::OrvalisBlindEvaluatorBar bar;
    bar.setFrame({0, 0, 1080.0f * scale, 56.0f * scale});
    bar.state.isPlaying = true;
    bar.state.isRecording = true;
    bar.state.recordingSec = 83.4;
    bar.state.blindActive = true;
    bar.statusText = "● Recording processed output… press ⏹ to stop and save a 24-bit WAV";
    auto canvas = platform::CairoCanvas::create(int(1080 * scale), int(56 * scale));
    for (auto _ : state) {
        bar.draw(*canvas);
        canvas->flush();
    }
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("App/BarDraw", barDraw)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("App/StartToFirstFrame", startToFirstFrame)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("App/Soak/Take", soakTake)->Iterations(1)->Unit(benchmark::kSecond);
    return true;
}();

}  // namespace
