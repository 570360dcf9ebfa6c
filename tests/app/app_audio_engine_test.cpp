/*
 * Drives the audio engine by calling its render function straight from the test. Most tests swap
 * in a short made-up stem, render a chosen number of frames, then compare the playhead, the output
 * samples, the recorder's count or the crossfade weight with values worked out by hand. A rate of
 * 48,000 frames per second is assumed throughout. The live input tests feed the engine's ring by
 * hand and watch its read position.
 */
#include "app/app_audio_engine.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

using brunmoor::app::AppAudioEngine;
using brunmoor::app::StereoSignal;
namespace param = brunmoor::plugin::param;

namespace {

// An engine with no stem folders: it starts on the synthetic pluck.
std::unique_ptr<AppAudioEngine> makeEngine() {
    auto e = AppAudioEngine::tryCreate({});
    EXPECT_NE(e, nullptr);
    return e;
}

// Each frame has its own value and the right channel is the left negated, so a sample tells both
// its position and its channel: with n = 1000, frame 250 is 0.25 and -0.25.
StereoSignal ramp(std::size_t n) {
    StereoSignal s;
    for (std::size_t i = 0; i < n; ++i) {
        s.left.push_back(static_cast<float>(i) / static_cast<float>(n));
        s.right.push_back(-static_cast<float>(i) / static_cast<float>(n));
    }
    return s;
}

}  // namespace

TEST(AppAudioEngine, StartsOnTheSyntheticPluckWithoutStemFiles) {
    auto e = makeEngine();
    const StereoSignal s = e->copyStem();
    // Four seconds at 48 kHz, 192,000 frames.
    EXPECT_EQ(s.frames(), 4u * 48000u);
    EXPECT_EQ(s.left, s.right);
    EXPECT_TRUE(e->isPlaying());
    EXPECT_FALSE(e->liveInputActive());
}

TEST(AppAudioEngine, TheStemLoopsAndWrapsAtItsEnd) {
    auto e = makeEngine();
    e->swapStem(ramp(1000));
    // 2,500 frames of a 1,000-frame stem start again at frame 0 twice.
    e->renderAudioFrames(2500, nullptr, nullptr);
    // 2,500 - 2 x 1,000 = 500.
    EXPECT_EQ(e->playhead(), 500u);
    e->renderAudioFrames(500, nullptr, nullptr);
    EXPECT_EQ(e->playhead(), 0u) << "ending exactly on the last frame wraps";
    // 5,000 frames are three chunks; the playhead advances by all of them.
    e->renderAudioFrames(5000, nullptr, nullptr);
    EXPECT_EQ(e->playhead(), 0u);
    e->renderAudioFrames(5001, nullptr, nullptr);
    EXPECT_EQ(e->playhead(), 1u);
}

TEST(AppAudioEngine, OutputPointersMayBeNullOrTheSame) {
    auto e = makeEngine();
    e->swapStem(ramp(4800));
    ASSERT_TRUE(e->recorder().start(48000.0));
    // 7 lies far outside the ramp's range of -1 to 1, so a sample still holding it was not
    // written.
    std::vector<float> left(700, 7.0f), right(700, 7.0f);
    e->renderAudioFrames(700, left.data(), left.data());
    EXPECT_NE(left[600], 7.0f) << "outL is written";
    e->renderAudioFrames(700, nullptr, right.data());
    EXPECT_NE(right[600], 7.0f) << "outR alone is written";
    e->renderAudioFrames(300, nullptr, nullptr);
    // 700 + 700 + 300 = 1,700, counting the block that had no output at all.
    EXPECT_EQ(e->recorder().recordedFrames(), 1700u) << "the recorder hears every frame, written or not";
}

TEST(AppAudioEngine, ASwapResetsTheInstanceBeforeTheNewStemPlays) {
    // Loud material through the reverb, then a swap to silence: the first
    // chunk after the swap carries none of the old tail.
    auto e = makeEngine();
    e->plugin().storePlainValue(param::kRoutingMode, 1.0);
    StereoSignal loud;
    loud.left.assign(48000, 0.9f);
    loud.right.assign(48000, -0.9f);
    e->swapStem(std::move(loud));
    // Half of the loud stem is played, so the swap happens with the effect full of signal.
    e->renderAudioFrames(24000, nullptr, nullptr);

    StereoSignal silence;
    silence.left.assign(48000, 0.0f);
    silence.right.assign(48000, 0.0f);
    e->swapStem(std::move(silence));
    std::vector<float> l(4096), r(4096);
    e->renderAudioFrames(4096, l.data(), r.data());
    double tail = 0.0;
    for (std::size_t i = 0; i < l.size(); ++i)
        tail = std::max({tail, static_cast<double>(std::fabs(l[i])), static_cast<double>(std::fabs(r[i]))});
    // The bound is about 59 dB below the 0.9 stem, which leaves room for tiny residues but not for
    // an audible tail.
    EXPECT_LT(tail, 1e-3) << "the old tail is gone";
}

TEST(AppAudioEngine, ABusyStemLockFeedsSilenceAndTheCallbackReturns) {
    auto e = makeEngine();
    StereoSignal dc;
    dc.left.assign(10000, 0.5f);
    dc.right.assign(10000, 0.5f);
    e->swapStem(std::move(dc));
    // Moves the playhead off 0, so that the comparison below would notice a reset as well as an
    // advance.
    e->renderAudioFrames(512, nullptr, nullptr);
    const auto before = e->playhead();
    {
        // The render runs on its own thread because a thread may not try a std::mutex it already
        // holds. Joining while the lock is held is the real check: a render that waited for the
        // lock would hang the test here.
        std::lock_guard<std::mutex> held(e->stemMutex());
        std::thread audio([&] { e->renderAudioFrames(512, nullptr, nullptr); });
        audio.join();
    }
    EXPECT_EQ(e->playhead(), before) << "the stem did not advance while its lock was held";
}

TEST(AppAudioEngine, LiveInputReadsWhatIsQueuedThenSilence) {
    auto e = makeEngine();
    // Read before live input is switched on, since switching it on overwrites the value.
    const bool zeroLatencyBefore = e->plugin().plainValue(param::kZeroLatency) >= 0.5;
    ASSERT_EQ(e->enableLiveInput(true), AppAudioEngine::LiveInputStart::On);
    EXPECT_EQ(e->plugin().plainValue(param::kZeroLatency), 1.0) << "live input forces Zero-Latency Live";
    std::vector<float> in(100, 0.25f);
    EXPECT_EQ(e->feedLiveInputHeadless(in.data(), in.data(), 100), 100u);
    const auto read = e->liveRing().readPosition();
    e->renderAudioFrames(512, nullptr, nullptr);
    // 512 frames were asked for and 100 were queued, so the read position moves by 100 and no
    // further.
    EXPECT_EQ(e->liveRing().readPosition(), read + 100);
    e->stopLiveInput();
    EXPECT_EQ(e->plugin().plainValue(param::kZeroLatency) >= 0.5, zeroLatencyBefore)
        << "its value comes back when live input ends";
    EXPECT_FALSE(e->liveInputActive());
}

TEST(AppAudioEngine, AHeadlessFeedQueuesAtMost32704Frames) {
    auto e = makeEngine();
    std::vector<float> in(96000, 0.1f);
    // Nothing renders here, so nothing drains the ring and the count is its limit: 32,704 of the
    // 96,000 offered frames. The right channel may be null.
    EXPECT_EQ(e->feedLiveInputHeadless(in.data(), nullptr, in.size()), 32704u);
    EXPECT_EQ(e->liveRing().queuedFrames(), 32704u);
}

TEST(AppAudioEngine, ZeroLatencyLiveComesBackAfterLiveInputSwitchedOnTwice) {
    auto e = makeEngine();
    e->plugin().storePlainValue(param::kZeroLatency, 0.0);
    e->enableLiveInput(true);
    // The second call finds the value already forced to 1. Taking that as the value to return to
    // would leave it at 1 after the stop, not 0.
    e->enableLiveInput(true);
    e->stopLiveInput();
    EXPECT_EQ(e->plugin().plainValue(param::kZeroLatency), 0.0);
}

// The counterpart of the test above: stopping has to restore the earlier value, not simply switch
// it off.
TEST(AppAudioEngine, ZeroLatencyLiveStaysOnWhenItWasOnBefore) {
    auto e = makeEngine();
    e->plugin().storePlainValue(param::kZeroLatency, 1.0);
    e->enableLiveInput(true);
    e->stopLiveInput();
    EXPECT_EQ(e->plugin().plainValue(param::kZeroLatency), 1.0);
    e->stopLiveInput();  // harmless when already off
    EXPECT_EQ(e->plugin().plainValue(param::kZeroLatency), 1.0);
}

TEST(AppAudioEngine, TheBlindCrossfadeGlidesWithA12msTimeConstant) {
    auto e = makeEngine();
    // Each row: blind test on, X is the processed option, Y heard -> target.
    struct Case {
        bool active, xIsWet, listeningY;
        double target;
    };
    // The target is 1 when the test is off or when exactly one of xIsWet and listeningY is true.
    // The first row would give 0 with the test on, so it shows that "off" overrides both flags.
    const Case cases[] = {
        {false, true, true, 1.0},  {true, true, true, 0.0},  {true, true, false, 1.0},
        {true, false, false, 0.0}, {true, false, true, 1.0},
    };
    for (const Case& c : cases) {
        e->setBlindTest(c.active, c.xIsWet);
        e->setListeningOptionY(c.listeningY);
        // 48,000 frames are 83 time constants of 576 frames; what remains of the glide is far
        // below the 1e-9 tolerance.
        e->renderAudioFrames(48000, nullptr, nullptr);  // settle for a second
        EXPECT_NEAR(e->crossfadeWet(), c.target, 1e-9);
    }
    // From processed to dry: after 12 ms the weight has fallen to 1/e.
    e->setBlindTest(false, true);
    // Settles fully on processed again, so the measured glide starts from a weight of 1.
    e->renderAudioFrames(48000, nullptr, nullptr);
    e->setBlindTest(true, true);
    e->setListeningOptionY(true);
    // 0.012 s x 48,000 = 576 frames, one time constant, so the weight should be about 0.368.
    e->renderAudioFrames(576, nullptr, nullptr);
    EXPECT_NEAR(e->crossfadeWet(), std::exp(-1.0), 1e-6);
}

TEST(AppAudioEngine, TheDryOptionIsTheSourceItself) {
    auto e = makeEngine();
    e->swapStem(ramp(48000));
    e->setBlindTest(true, true);
    e->setListeningOptionY(true);
    // The stem is exactly as long as this render, so the next block starts at frame 0 and output i
    // must equal i / 48,000.
    e->renderAudioFrames(48000, nullptr, nullptr);  // glide fully to dry; the ramp wraps to 0
    std::vector<float> l(256), r(256);
    e->renderAudioFrames(256, l.data(), r.data());
    for (int i = 0; i < 256; ++i) {
        EXPECT_NEAR(l[i], static_cast<float>(i) / 48000.0f, 1e-6f);
        EXPECT_NEAR(r[i], -static_cast<float>(i) / 48000.0f, 1e-6f);
    }
}

TEST(AppAudioEngine, TheRenderCallbackNeverAllocates) {
    auto e = makeEngine();
    ASSERT_TRUE(e->recorder().start(48000.0));
    std::vector<float> l(4096), r(4096), in(300, 0.2f);
    e->renderAudioFrames(4096, l.data(), r.data());  // first touches
    e->enableLiveInput(true);
    e->feedLiveInputHeadless(in.data(), in.data(), in.size());
    // Counted from here so that the setup, the first render and the start of live input stay out
    // of it.
    const auto before = orvalis::test::allocationCount();
    // Only 300 frames are queued for these 4,096, so one call covers both reading the ring and
    // running dry.
    e->renderAudioFrames(4096, l.data(), r.data());
    e->stopLiveInput();
    e->setBlindTest(true, false);
    e->renderAudioFrames(4096, l.data(), r.data());
    e->pumpAudioBlocksOffline(1300);
    EXPECT_EQ(orvalis::test::allocationCount(), before);
}

TEST(AppAudioEngine, LoadingAFileThatDoesNotDecodeKeepsTheOldStem) {
    auto e = makeEngine();
    e->swapStem(ramp(1000));
    // A playhead of 300 rather than 0 lets the last check notice a failed load that restarted the
    // old stem.
    e->renderAudioFrames(300, nullptr, nullptr);
    // Three ways to fail: a missing path, a device that reads as empty, and a directory.
    EXPECT_FALSE(e->playAudioFile("/nonexistent/file.wav"));
    EXPECT_FALSE(e->playAudioFile("/dev/null"));
    EXPECT_FALSE(e->playAudioFile("/tmp"));
    EXPECT_EQ(e->copyStem().frames(), 1000u);
    EXPECT_EQ(e->playhead(), 300u);
}
