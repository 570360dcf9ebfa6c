// The telemetry hand-over between the audio thread and the editor under
// contention. Also built with ThreadSanitizer (tsan_tests).
#include "dsp/brunmoor_engine.h"
#include "dsp/metal_visual_telemetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace brunmoor::dsp;

namespace {

void fillUniform(MetalVisualTelemetry& t, float v) {
    forEachTelemetryField(t, t, [v](float* a, const float*, int n) { std::fill(a, a + n, v); });
}

// The value every float of t holds, or NaN when they differ.
float uniformValue(const MetalVisualTelemetry& t) {
    const float first = t.waveGrid[0];
    bool same = true;
    forEachTelemetryField(t, t, [&](const float* a, const float*, int n) {
        for (int i = 0; i < n; ++i) same = same && a[i] == first;
    });
    return same ? first : std::nanf("");
}

}  // namespace

TEST(TelemetryHandOver, AReaderRacingABusyWriterOnlyEverHoldsWholeFrames) {
    // The writer publishes as fast as it can, every float of frame k holding
    // k; the reader copies continuously. A copy mixing two frames would show
    // two values. A reader that gives up keeps its previous frame.
    struct Exchange {
        MetalVisualTelemetry slots[2];
        std::atomic<unsigned> counter{0};
    };
    auto x = std::make_unique<Exchange>();
    auto& pair = x->slots;
    auto& counter = x->counter;
    fillUniform(pair[0], 0.0f);
    fillUniform(pair[1], 0.0f);
    std::atomic<bool> stop{false};

    std::thread writer([&] {
        MetalVisualTelemetry frame;
        for (unsigned k = 1; !stop.load(std::memory_order_relaxed) && k < (1u << 24); ++k) {
            fillUniform(frame, static_cast<float>(k));
            publishTelemetryFrame(pair, counter, frame);
        }
    });

    MetalVisualTelemetry out;
    fillUniform(out, 0.0f);
    float last = 0.0f;
    int copies = 0, kept = 0, torn = 0, backwards = 0;
    // Read for at least 200 ms, until the writer has published plenty of
    // frames and at least one copy came through; on a loaded machine the writer may get little time, so the
    // wall-clock bound is generous.
    const auto start = std::chrono::steady_clock::now();
    const auto minEnd = start + std::chrono::milliseconds(200);
    const auto maxEnd = start + std::chrono::seconds(20);
    for (auto now = start; now < maxEnd && (now < minEnd || counter.load() <= 1000u || copies == 0);
         now = std::chrono::steady_clock::now()) {
        const bool fresh = readPublishedTelemetry(pair, counter, out);
        const float v = uniformValue(out);
        if (std::isnan(v)) {
            ++torn;
            fillUniform(out, last);
            continue;
        }
        backwards += v < last;
        if (fresh) {
            ++copies;
        } else {
            ++kept;
            EXPECT_EQ(v, last);
        }
        last = v;
    }
    stop = true;
    writer.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(copies, 0);
    EXPECT_GT(counter.load(), 100u);   // the writer really was busy meanwhile
    RecordProperty("copies", copies);
    RecordProperty("kept", kept);
}

TEST(TelemetryHandOver, TheEditorCopyingWhileTheEngineRunsSeesConsistentSnapshots) {
    // Audio thread: blocks of 800 samples (one snapshot each) with the four
    // pickups moved together before every block. Editor thread: copies as
    // fast as it can. Every copy must be one snapshot: the four pickups
    // equal, the coarse grid taken from the fine one, the overall peaks the
    // louder channel's.
    auto engine = BrunmoorEngine::tryCreate(48000.0);
    ASSERT_NE(engine, nullptr);
    BrunmoorParams p;
    p.tubeDriveDb = 18.0;
    engine->applyParams(p, true);
    engine->setPickups(0.5f, 0.5f, 0.5f, 0.5f);
    engine->publishTelemetrySnapshotOnAudioThread();

    constexpr int kBlocks = 24;
    std::atomic<bool> readerStarted{false};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        // The blocks start once the editor side is copying, so the two really
        // overlap however the threads are scheduled.
        while (!readerStarted.load()) std::this_thread::yield();
        std::minstd_rand rng(7);
        std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
        std::vector<float> inL(800), inR(800), outL(800), outR(800);
        for (int b = 0; b < kBlocks; ++b) {
            const float gain = (b % 3) * 0.5f;
            for (int i = 0; i < 800; ++i) {
                inL[i] = gain * noise(rng);
                inR[i] = 0.5f * gain * noise(rng);
            }
            const float pick = 0.1f + 0.8f * static_cast<float>(b % 10) / 9.0f;
            engine->setPickups(pick, pick, pick, pick);
            engine->processBlock(inL.data(), inR.data(), outL.data(), outR.data(), 800);
        }
        done = true;
    });

    MetalVisualTelemetry t;
    int copies = 0, inconsistent = 0;
    const auto copyAndCheck = [&] {
        if (!engine->copyPublishedTelemetry(t)) return;
        ++copies;
        bool ok = t.pickXL == t.pickYL && t.pickYL == t.pickXR && t.pickXR == t.pickYR;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) ok = ok && t.waveGrid[8 * r + c] == t.waveGrid256[32 * r + 2 * c];
        ok = ok && t.inputPeakDb == std::max(t.inputPeakDbL, t.inputPeakDbR);
        ok = ok && t.outputPeakDb == std::max(t.outputPeakDbL, t.outputPeakDbR);
        inconsistent += !ok;
    };
    copyAndCheck();  // the snapshot from before the first block
    readerStarted = true;
    while (!done.load()) copyAndCheck();
    audio.join();
    EXPECT_EQ(inconsistent, 0);
    EXPECT_GT(copies, 0);
}
