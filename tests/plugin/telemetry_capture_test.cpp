#include "instance_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace instance_test;
using brunmoor::dsp::MetalVisualTelemetry;

namespace {

void play(BrunmoorPluginInstance& inst, int n, float level) {
    std::vector<float> in(static_cast<std::size_t>(n), level), outL(in.size()), outR(in.size());
    inst.processAudio(in.data(), in.data(), outL.data(), outR.data(), 2, 2, n);
}

}  // namespace

TEST(CaptureTelemetry, ShowsThePublishedSnapshotWithTheRequestedPickups) {
    auto inst = makeInstance();
    MetalVisualTelemetry t;
    inst->captureTelemetry(t);
    EXPECT_EQ(t.inputPeakDb, -100.0f);  // the prepared engine's snapshot, not the initial slot
    EXPECT_EQ(t.pickXL, 0.68f);
    EXPECT_EQ(t.pickYR, 0.71f);

    // A drag shows at once, before any audio call has applied it; the
    // requested positions arrive clamped.
    inst->setPickupPositions(0.0, 1.0, 0.25, 0.5);
    inst->captureTelemetry(t);
    EXPECT_EQ(t.pickXL, 0.05f);
    EXPECT_EQ(t.pickYL, 0.95f);
    EXPECT_EQ(t.pickXR, 0.25f);
    EXPECT_EQ(t.pickYR, 0.5f);
    MetalVisualTelemetry engineSide;
    ASSERT_TRUE(inst->engine_.copyPublishedTelemetry(engineSide));
    EXPECT_EQ(engineSide.pickXL, 0.68f);

    // Audio applies and publishes them; the meters move with it.
    play(*inst, 1024, 0.5f);
    inst->captureTelemetry(t);
    ASSERT_TRUE(inst->engine_.copyPublishedTelemetry(engineSide));
    EXPECT_EQ(engineSide.pickXL, 0.05f);
    EXPECT_EQ(engineSide.pickYR, 0.5f);
    EXPECT_GT(t.inputPeakDb, -10.0f);
}

TEST(CaptureTelemetry, CapturingWhileAudioRunsNeverMixesTwoSnapshots) {
    auto inst = makeInstance();
    std::atomic<bool> readerStarted{false};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        // Audio starts once the editor side is capturing, so the two overlap.
        while (!readerStarted.load()) std::this_thread::yield();
        for (int b = 0; b < 40; ++b) play(*inst, 800, (b % 2) ? 0.5f : 0.0f);
        done = true;
    });
    MetalVisualTelemetry t;
    int mixed = 0;
    readerStarted = true;
    while (!done.load()) {
        inst->captureTelemetry(t);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) mixed += t.waveGrid[8 * r + c] != t.waveGrid256[32 * r + 2 * c];
        mixed += t.inputPeakDb != std::max(t.inputPeakDbL, t.inputPeakDbR);
    }
    audio.join();
    EXPECT_EQ(mixed, 0);
}
