/*
 * Takes the engine through creation, rate changes, parameter sets, tempo changes, pickups, freeze,
 * reset and telemetry, and reads the internal state through inspect(). Tests on the fixture begin
 * after a first parameter set, because that one never arms a declick. They move time forward with
 * play(), which also leaves a non-zero last output sample, the condition for a later switch to arm
 * one. Most expected numbers are sample counts at 48 kHz, where 1 ms is 48 samples and a pre-delay
 * crossfade lasts 960.
 */
#include "support/engine_probe.h"
#include "dsp/brunmoor_engine.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace brunmoor::dsp;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Engine at a rate, with a first (silent) set applied.
struct EngineFixture : ::testing::Test {
    // Built anew for each test. tryCreate reports failure as null, and the fatal assertion in
    // SetUp then keeps the test body from running on it.
    std::unique_ptr<BrunmoorEngine> engine = BrunmoorEngine::tryCreate(48000.0);
    BrunmoorParams params;

    void SetUp() override {
        ASSERT_NE(engine, nullptr);
        params.autoGainEnabled = false;
        engine->applyParams(params, true);
    }

    // Feeds a constant so that the engine has audio playing.
    void play(int n, float level = 0.5f) {
        // The whole length goes through as a single block, and both channels read the same input
        // buffer.
        std::vector<float> in(static_cast<std::size_t>(n), level), outL(in.size()), outR(in.size());
        engine->processBlock(in.data(), in.data(), outL.data(), outR.data(), n);
    }
};

}  // namespace

TEST(EngineRates, PrepareFollowsTheRateTable) {
    // The expected rate is the request held to 8,000..384,000 Hz, but a request that is not finite
    // gives 48,000, even minus infinity. The declick lasts 10 ms and the crossfade 20 ms: at
    // 60,001 Hz that is 600 whole samples and 1,200.02. The factor drops from 4 to 2 just above
    // 60,000 Hz. Latency does not follow from the factor alone, as 96,000 and 120,000 Hz share a
    // factor of 2 but differ by 191 samples.
    struct Case { double requested; double rate; int factor; int latency; int declick; double xfade; };
    const Case cases[] = {
        {7000.0, 8000.0, 4, 114, 80, 160.0},      {8000.0, 8000.0, 4, 114, 80, 160.0},
        {44100.0, 44100.0, 4, 114, 441, 882.0},   {48000.0, 48000.0, 4, 114, 480, 960.0},
        {60000.0, 60000.0, 4, 114, 600, 1200.0},  {60001.0, 60001.0, 2, 95, 600, 1200.02},
        {96000.0, 96000.0, 2, 95, 960, 1920.0},   {120000.0, 120000.0, 2, 95 + 191, 1200, 2400.0},
        {192000.0, 192000.0, 1, 461, 1920, 3840.0}, {500000.0, 384000.0, 1, 461, 3840, 7680.0},
        {kNaN, 48000.0, 4, 114, 480, 960.0},      {kInf, 48000.0, 4, 114, 480, 960.0},
        {-kInf, 48000.0, 4, 114, 480, 960.0},     {-5.0, 8000.0, 4, 114, 80, 160.0},
    };
    auto e = BrunmoorEngine::tryCreate();
    ASSERT_NE(e, nullptr);
    for (const auto& c : cases) {
        // One engine serves all rows, so each prepare must replace whatever the previous rate left
        // behind.
        e->prepare(c.requested);
        EXPECT_EQ(e->sampleRate(), c.rate) << c.requested;
        EXPECT_EQ(e->oversamplingFactor(), c.factor) << c.requested;
        EXPECT_EQ(e->latencySamples(), c.latency) << c.requested;
        EXPECT_EQ(inspect(*e).declickLengthSamples(), c.declick) << c.requested;
        // The crossfade is stored as an increment per sample, so its reciprocal is the length in
        // samples.
        EXPECT_NEAR(1.0 / inspect(*e).preDelayCrossfadeIncrement(), c.xfade, 1e-6) << c.requested;
    }
}

TEST(EngineRates, CutoffCeilingIsTheLowerOf044FsAnd20500) {
    // The two limits meet near 46,591 Hz. At 48,000 Hz, 0.44 of the rate would be 21,120, so
    // 20,500 applies; at 46,000 Hz it is 20,240 and the rate decides.
    struct Case { double rate; double ceiling; };
    const Case cases[] = {{48000.0, 20500.0}, {96000.0, 20500.0}, {46000.0, 0.44 * 46000.0},
                          {44100.0, 19404.0}, {8000.0, 3520.0}};
    for (const auto& c : cases) {
        auto e = BrunmoorEngine::tryCreate(c.rate);
        ASSERT_NE(e, nullptr);
        EXPECT_DOUBLE_EQ(e->maxCutoffHz(), c.ceiling) << c.rate;
    }
}

TEST(EngineConstruction, AllocationFailureIsReportedNotThrown) {
    // The engine object itself is allocated, its pre-delay rings are not.
    {
        // Each inner block ends its forced failure before the next attempt starts. tryCreate has
        // to turn the failed allocation into a null result, whether it strikes at the first
        // request or partway through construction.
        orvalis::test::ScopedAllocationFailure failAfterOne(1);
        auto e = BrunmoorEngine::tryCreate(48000.0);
        EXPECT_EQ(e, nullptr);
    }
    {
        orvalis::test::ScopedAllocationFailure failAll;
        EXPECT_EQ(BrunmoorEngine::tryCreate(48000.0), nullptr);
    }
    // With both failure scopes over, creation works again, so the failed attempts left nothing
    // behind that blocks a new one.
    EXPECT_NE(BrunmoorEngine::tryCreate(48000.0), nullptr);
}

TEST(EngineConstruction, LaterPreparesNeverAllocate) {
    auto e = BrunmoorEngine::tryCreate(44100.0);
    ASSERT_NE(e, nullptr);
    // Counted after creation at 44.1 kHz. The loop then goes up to 384 kHz, the highest rate the
    // engine accepts, so the memory obtained at creation has to be enough for any rate.
    const std::size_t before = orvalis::test::allocationCount();
    for (double rate : {8000.0, 96000.0, 384000.0, 48000.0}) e->prepare(rate);
    EXPECT_EQ(orvalis::test::allocationCount(), before);
}

// Two rules apply. A field that is not finite takes its default, so an infinite cutoff does not
// become the highest cutoff. A finite field outside its range goes to the nearest limit: topology
// 7 becomes 2, a mix of 3.0 becomes 1.0 and sync division 40 becomes 8.
TEST_F(EngineFixture, NonFiniteAndOutOfRangeFieldsAreReplacedOrClamped) {
    BrunmoorParams p;
    p.topology = 7;
    p.driveCircuit = -3;
    p.tubeDriveDb = kNaN;
    p.filterCutoffHz = kInf;
    p.dryWetMix = 3.0;
    p.preDelayMs = kNaN;
    p.preDelaySyncDiv = 40;
    p.lfoShape = 9;
    p.envTarget = -1;
    p.outputTrimDb = -kInf;
    p.stereoWidth = -0.5;
    engine->applyParams(p, false);
    const BrunmoorParams& a = engine->params();
    const BrunmoorParams d;
    EXPECT_EQ(a.topology, 2);
    EXPECT_EQ(a.driveCircuit, 0);
    EXPECT_EQ(a.tubeDriveDb, d.tubeDriveDb);
    EXPECT_EQ(a.filterCutoffHz, d.filterCutoffHz);
    EXPECT_EQ(a.dryWetMix, 1.0);
    EXPECT_EQ(a.preDelayMs, d.preDelayMs);
    EXPECT_EQ(a.preDelaySyncDiv, 8);
    EXPECT_EQ(a.lfoShape, 4);
    EXPECT_EQ(a.envTarget, 0);
    EXPECT_EQ(a.outputTrimDb, d.outputTrimDb);
    EXPECT_EQ(a.stereoWidth, 0.0);

    // A manual pre-delay of NaN never reaches the ring: the tap stays finite.
    p.preDelaySyncDiv = 0;
    // With division 0 the time in milliseconds counts, and p still holds NaN there. The snap moves
    // the tap at once, so it can be read without playing a crossfade first.
    engine->applyParams(p, true);
    EXPECT_EQ(inspect(*engine).preDelayTapSamples(), 0.0);
    std::vector<float> in(4096, 0.25f), outL(4096), outR(4096);
    engine->processBlock(in.data(), in.data(), outL.data(), outR.data(), 4096);
    for (float v : outL) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(EngineFixture, DeclickArmsOnlyWhenAudioIsPresent) {
    // The first set after construction never arms one, even with snap.
    auto fresh = BrunmoorEngine::tryCreate(48000.0);
    ASSERT_NE(fresh, nullptr);
    fresh->applyParams(params, true);
    EXPECT_FALSE(inspect(*fresh).declickPending());

    // Switches with no audio playing: nothing to stitch.
    params.topology = kRoutingPureCircuit;
    engine->applyParams(params, false);
    EXPECT_FALSE(inspect(*engine).declickPending());

    play(256);
    // A precondition for the table below: with a last sample near zero the switches would have
    // nothing to stitch and would not arm.
    ASSERT_GT(std::fabs(inspect(*engine).lastSampleL()), 1e-5f);
    // The rows build on each other, because every change is made to the same params. Only the
    // first row asks for a snap, and it arms although no field has changed.
    struct Change { const char* what; void (*apply)(BrunmoorParams&); bool snap; bool arms; };
    const Change changes[] = {
        {"snap", [](BrunmoorParams&) {}, true, true},
        {"routing", [](BrunmoorParams& p) { p.topology = kRoutingSpring; }, false, true},
        {"circuit", [](BrunmoorParams& p) { p.driveCircuit = kCircuitDiodeBridge; }, false, true},
        {"latency mode", [](BrunmoorParams& p) { p.zeroLatencyLiveMode = !p.zeroLatencyLiveMode; }, false, true},
        {"knob", [](BrunmoorParams& p) { p.tubeDriveDb = 20.0; }, false, false},
    };
    for (const auto& c : changes) {
        c.apply(params);
        engine->applyParams(params, c.snap);
        EXPECT_EQ(inspect(*engine).declickPending(), c.arms) << c.what;
        // Plays past the end of the declick, 490 samples at 48 kHz. Otherwise one armed by an
        // earlier row would still be pending at the knob row, which expects none. It also keeps
        // audio present for the next switch.
        play(inspect(*engine).declickLengthSamples() + 10);
    }
}

TEST_F(EngineFixture, TwiceRateToneFilterSwitchesWithHysteresis) {
    // The order of the steps matters, since the result depends on the state before. From off,
    // 5,800 Hz is too low and a resonance of 0.42 too small, while 6,000 Hz with 0.5 switches on.
    // Once on, the filter holds down to 4,800 Hz and 0.3, and lets go at 4,799 Hz or 0.29.
    struct Step { double cutoff; double reso; bool on; };
    const Step steps[] = {
        {5800.0, 0.5, false}, {6000.0, 0.5, true},   {5000.0, 0.5, true}, {4800.0, 0.3, true},
        {4799.0, 0.5, false}, {6000.0, 0.42, false}, {6000.0, 0.5, true}, {6000.0, 0.29, false},
    };
    for (const auto& s : steps) {
        params.filterCutoffHz = s.cutoff;
        params.filterResonance = s.reso;
        engine->applyParams(params, false);
        EXPECT_EQ(inspect(*engine).toneFilter2xActive(), s.on) << s.cutoff << " Hz, resonance " << s.reso;
    }
}

TEST_F(EngineFixture, PreDelayJumpsSmallChangesAndCrossfadesLargeOnes) {
    params.topology = kRoutingPlate;
    // The tap starts at 0, so this is a move of 20 samples and is made at once. The next one, from
    // 20 to 45, is 25 samples and starts a crossfade, so the boundary lies between the two.
    params.preDelayMs = 20.0 / 48.0;  // 20 samples
    engine->applyParams(params, false);
    EXPECT_FALSE(inspect(*engine).preDelayCrossfadeRunning());
    EXPECT_NEAR(inspect(*engine).preDelayTapSamples(), 20.0, 1e-9);

    params.preDelayMs = 45.0 / 48.0;  // 25 samples further
    engine->applyParams(params, false);
    EXPECT_TRUE(inspect(*engine).preDelayCrossfadeRunning());
    EXPECT_NEAR(inspect(*engine).preDelayFadeTargetSamples(), 45.0, 1e-9);
    play(960);
    EXPECT_FALSE(inspect(*engine).preDelayCrossfadeRunning());
    EXPECT_NEAR(inspect(*engine).preDelayTapSamples(), 45.0, 1e-9);
}

TEST_F(EngineFixture, PreDelayChangeDuringACrossfadeWaitsForItsEnd) {
    params.topology = kRoutingPlate;
    params.preDelayMs = 100.0;  // 4,800 samples
    engine->applyParams(params, false);
    ASSERT_TRUE(inspect(*engine).preDelayCrossfadeRunning());
    // The fade is 500 of its 960 samples in when the new time arrives. Its target must stay at
    // 4,800, because moving a tap that is already sounding would make a jump. The new time is
    // taken up after the remaining 460 samples.
    play(500);
    params.preDelayMs = 50.0;
    engine->applyParams(params, false);
    EXPECT_NEAR(inspect(*engine).preDelayFadeTargetSamples(), 4800.0, 1e-9);
    play(460);  // the first fade ends here and the next one starts at once
    EXPECT_NEAR(inspect(*engine).preDelayTapSamples(), 4800.0, 1e-9);
    EXPECT_TRUE(inspect(*engine).preDelayCrossfadeRunning());
    EXPECT_NEAR(inspect(*engine).preDelayFadeTargetSamples(), 2400.0, 1e-9);
    play(960);
    EXPECT_FALSE(inspect(*engine).preDelayCrossfadeRunning());
    EXPECT_NEAR(inspect(*engine).preDelayTapSamples(), 2400.0, 1e-9);
}

TEST_F(EngineFixture, HostTempoMovesASyncedPreDelay) {
    // Expected taps follow from one beat at 48 kHz: 0.5 s or 24,000 samples at 120 BPM, 0.4 s or
    // 19,200 at 150, and 0.6 s or 28,800 at 100.
    params.preDelaySyncDiv = 8;  // a quarter note
    engine->applyParams(params, true);
    EXPECT_NEAR(inspect(*engine).preDelayTapSamples(), 24000.0, 1e-9);  // 120 BPM
    // Two tempos lie just outside the accepted range and two are not finite. All are dropped, and
    // the tempo in force stays at 120 rather than moving to a limit.
    for (double ignored : {19.9, 360.5, kNaN, kInf}) {
        engine->setHostTempo(ignored);
        EXPECT_EQ(engine->hostBpm(), 120.0) << ignored;
    }
    engine->setHostTempo(150.0);
    EXPECT_TRUE(inspect(*engine).preDelayCrossfadeRunning());
    EXPECT_NEAR(inspect(*engine).preDelayFadeTargetSamples(), 19200.0, 1e-9);
    // During the fade a new tempo is taken but the taps stay; the next fade
    // goes to the new tempo's length.
    engine->setHostTempo(100.0);
    EXPECT_NEAR(inspect(*engine).preDelayFadeTargetSamples(), 19200.0, 1e-9);
    EXPECT_NEAR(inspect(*engine).preDelayTapSamples(), 24000.0, 1e-9);
    play(960);
    EXPECT_NEAR(inspect(*engine).preDelayTapSamples(), 19200.0, 1e-9);
    EXPECT_TRUE(inspect(*engine).preDelayCrossfadeRunning());
    EXPECT_NEAR(inspect(*engine).preDelayFadeTargetSamples(), 28800.0, 1e-9);
}

TEST_F(EngineFixture, PickupsAreClampedIntoTheTank) {
    // The arguments run left x, left y, right x, right y. Finite positions are held to 0.05..0.95,
    // and the NaN leaves 0.71, the value a new engine reports for that pickup.
    engine->setPickups(0.0f, 1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(engine->pickXL(), 0.05f);
    EXPECT_EQ(engine->pickYL(), 0.95f);
    EXPECT_EQ(engine->pickXR(), 0.5f);
    EXPECT_EQ(engine->pickYR(), 0.71f);
    // The expected values are float literals on purpose. The tank gets the float widened to
    // double, and 0.05f differs from 0.05 by far more than this comparison allows.
    EXPECT_DOUBLE_EQ(engine->tank().pickups().xL, 0.05f);
    EXPECT_DOUBLE_EQ(engine->tank().pickups().yR, 0.71f);
    // prepare keeps them and hands them to the tank again.
    engine->prepare(96000.0);
    EXPECT_EQ(engine->pickYL(), 0.95f);
    EXPECT_DOUBLE_EQ(engine->tank().pickups().yL, 0.95f);
}

TEST_F(EngineFixture, FreezeGateClosesAfterAQuarterSecond) {
    params.magneticFreeze = true;
    engine->applyParams(params, false);
    EXPECT_TRUE(engine->tank().magneticFreeze());
    play(9600);  // 0.2 s
    EXPECT_GT(inspect(*engine).freezeGate().current(), 1e-6);
    // Brings the total to 12,500 samples, just past the 12,000 of a quarter second. By then the
    // gate must be exactly zero, not merely small.
    play(2900);  // 0.26 s in all
    EXPECT_EQ(inspect(*engine).freezeGate().current(), 0.0);
}

TEST_F(EngineFixture, ResetKeepsRateAndPublishesASnapshot) {
    engine->prepare(96000.0);
    play(3000, 0.8f);
    // Read before the reset, so that the later inequality shows the reset itself published a
    // snapshot.
    const unsigned idx = inspect(*engine).publishedTelemetryIndex();
    engine->reset();
    EXPECT_EQ(engine->sampleRate(), 96000.0);
    EXPECT_EQ(engine->oversamplingFactor(), 2);
    EXPECT_EQ(engine->latencySamples(), 95);
    EXPECT_NE(inspect(*engine).publishedTelemetryIndex(), idx);
    // A zero last sample means that no audio counts as playing, so the next switch has nothing to
    // stitch.
    EXPECT_EQ(inspect(*engine).lastSampleL(), 0.0f);
    EXPECT_FALSE(inspect(*engine).declickPending());
    EXPECT_EQ(engine->params(), params);
}

TEST(EngineTelemetry, StartsInSlotOneWithSilentMeters) {
    auto e = BrunmoorEngine::tryCreate(48000.0);
    ASSERT_NE(e, nullptr);
    // The lowest bit of the index selects the slot. Slot 1 is the published one and reads -100 dB,
    // while slot 0 still holds its initial values, as the last two checks show.
    EXPECT_EQ(inspect(*e).publishedTelemetryIndex() & 1u, 1u);
    MetalVisualTelemetry t;
    e->copyPublishedTelemetry(t);
    EXPECT_EQ(t.inputPeakDb, -100.0f);
    EXPECT_EQ(t.outputPeakDbR, -100.0f);
    for (float b : t.bandEnergyDb) EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(t.pickXL, 0.68f);
    EXPECT_EQ(t.pickYR, 0.71f);
    const MetalVisualTelemetry& untouched = inspect(*e).telemetrySlot(0);
    EXPECT_EQ(untouched.inputPeakDb, -90.0f);
    EXPECT_EQ(untouched.bPlusSagVolts, 238.0f);
}

TEST(EngineTelemetry, PublishesOnceEvery800Samples) {
    struct Case { int block; int calls; int publications; };
    // Samples are counted across calls and the index is compared after each one. Blocks of 256
    // reach 768 after three calls and 1,024 after four, so eight calls give two publications.
    // Blocks of 1,000 pass the mark in every call and give four.
    const Case cases[] = {{800, 5, 5}, {1000, 4, 4}, {400, 8, 4}, {256, 8, 2}, {100, 16, 2}};
    for (const auto& c : cases) {
        auto e = BrunmoorEngine::tryCreate(48000.0);
        ASSERT_NE(e, nullptr);
        // Both output channels share one buffer, which is fine here because the audio is not
        // looked at.
        std::vector<float> in(static_cast<std::size_t>(c.block), 0.1f), out(in.size());
        int flips = 0;
        unsigned idx = inspect(*e).publishedTelemetryIndex();
        for (int k = 0; k < c.calls; ++k) {
            e->processBlock(in.data(), in.data(), out.data(), out.data(), c.block);
            if (inspect(*e).publishedTelemetryIndex() != idx) ++flips;
            idx = inspect(*e).publishedTelemetryIndex();
        }
        EXPECT_EQ(flips, c.publications) << "block " << c.block;
    }
}
