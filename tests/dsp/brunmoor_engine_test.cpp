/*
 * Runs the complete engine on made-up signals and checks what comes out: exact delay, silence,
 * limits, declicking, meters and freedom from allocation. Most tests create an engine, apply
 * parameters, send a signal through in blocks and compare the result with a formula or a second
 * engine. The dry-only setting takes the reverb out of the output, so those expected samples can
 * be stated exactly. An inspector exposes internal state that the output cannot show.
 */
#include "support/engine_probe.h"
#include "dsp/brunmoor_engine.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace brunmoor::dsp;

namespace {

// A setting whose output is the dry signal alone: mix 0, no modulation, level
// match off, trim 0 dB.
BrunmoorParams dryOnly(int topology = kRoutingPlate, bool zeroLatency = false) {
    BrunmoorParams p;
    p.topology = topology;
    p.dryWetMix = 0.0;
    p.envDepth = 0.0;
    p.lfoDepth = 0.0;
    p.autoGainEnabled = false;
    p.outputTrimDb = 0.0;
    p.zeroLatencyLiveMode = zeroLatency;
    return p;
}

// Deterministic test signal within +-0.9 that never comes near the output floor.
std::vector<float> testSignal(int n, unsigned seed) {
    std::vector<float> v(static_cast<std::size_t>(n));
    unsigned x = seed;
    for (auto& s : v) {
        // Unsigned arithmetic wraps, so the same seed repeats the same signal.
        x = x * 1664525u + 1013904223u;
        const float r = static_cast<float>((x >> 8) & 0xFFFF) / 65535.0f;  // 0..1
        // The sign follows r as well: 0.2 gives -0.22 and 0.8 gives 0.73. No value is smaller than
        // 0.05 in size.
        s = (r < 0.5f ? -1.0f : 1.0f) * (0.05f + 0.85f * r);
    }
    return v;
}

std::unique_ptr<BrunmoorEngine> makeEngine(double rate) {
    auto e = BrunmoorEngine::tryCreate(rate);
    // ASSERT works only in functions returning void, hence EXPECT here.
    EXPECT_NE(e, nullptr);
    return e;
}

// Runs a whole signal through the engine in blocks.
void run(BrunmoorEngine& e, const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
         std::vector<float>& outR, int block) {
    const int n = static_cast<int>(inL.size());
    outL.assign(inL.size(), 0.0f);
    outR.assign(inR.size(), 0.0f);
    for (int i = 0; i < n; i += block) {
        // The last block may be short: 3000 samples in blocks of 333 end with one of 3.
        const int len = std::min(block, n - i);
        e.processBlock(inL.data() + i, inR.data() + i, outL.data() + i, outR.data() + i, len);
    }
}

}  // namespace

TEST(EngineDryPath, DryOnlyIsTheInputDelayedByTheLatencyBitExactly) {
    // Above 96 kHz the reverb routings add the tank's rate bridge.
    struct Case { double rate; int latency; int reverbLatency; };
    // Latency has two parts: the engine's own, 114, 95 or 0 samples by rate, and the rate bridge
    // that the reverb routings add above 96 kHz. At 120 kHz that is 95 + 191 = 286.
    const Case cases[] = {{44100.0, 114, 114}, {48000.0, 114, 114}, {96000.0, 95, 95}, {120000.0, 95, 95 + 191},
                          {192000.0, 0, 461}, {384000.0, 0, 461}};
    for (const auto& c : cases) {
        for (int topology : {kRoutingPureCircuit, kRoutingSpring, kRoutingPlate}) {
            auto e = makeEngine(c.rate);
            e->applyParams(dryOnly(topology), true);
            const int latency = topology == kRoutingPureCircuit ? c.latency : c.reverbLatency;
            ASSERT_EQ(e->latencySamples(), latency) << c.rate << " topology " << topology;
            const auto inL = testSignal(3000, 1);
            const auto inR = testSignal(3000, 2);
            std::vector<float> outL, outR;
            // The delay reaches across block borders, so it has to be carried from call to call.
            run(*e, inL, inR, outL, outR, 333);
            for (int i = 0; i < 3000; ++i) {
                const float wantL = i >= latency ? inL[static_cast<std::size_t>(i - latency)] : 0.0f;
                const float wantR = i >= latency ? inR[static_cast<std::size_t>(i - latency)] : 0.0f;
                // Bytes are compared because == would accept -0.0 for 0.0.
                ASSERT_EQ(std::memcmp(&outL[i], &wantL, sizeof(float)), 0)
                    << "rate " << c.rate << " topology " << topology << " sample " << i;
                ASSERT_EQ(std::memcmp(&outR[i], &wantR, sizeof(float)), 0)
                    << "rate " << c.rate << " topology " << topology << " sample " << i;
            }
        }
    }
}

TEST(EngineDryPath, ZeroLatencyReverbPathPassesTheDrySignalUndelayed) {
    auto e = makeEngine(48000.0);
    e->applyParams(dryOnly(kRoutingPlate, true), true);
    const auto in = testSignal(1000, 7);
    std::vector<float> outL, outR;
    run(*e, in, in, outL, outR, 256);
    // Equal from the first sample: no delay and no rounding by the other stages.
    EXPECT_EQ(outL, in);
    EXPECT_EQ(outR, in);
}

TEST(EngineProcessBlock, NullOutputsAndEmptyBlocksLeaveEverythingUntouched) {
    auto e = makeEngine(48000.0);
    e->applyParams(dryOnly(), true);
    // The value 7 marks the output, so a write to it shows.
    std::vector<float> in(64, 0.5f), out(64, 7.0f);
    const unsigned idx = inspect(*e).publishedTelemetryIndex();
    e->processBlock(in.data(), in.data(), nullptr, out.data(), 64);
    e->processBlock(in.data(), in.data(), out.data(), nullptr, 64);
    e->processBlock(in.data(), in.data(), out.data(), out.data(), 0);
    e->processBlock(in.data(), in.data(), out.data(), out.data(), -5);
    for (float v : out) EXPECT_EQ(v, 7.0f);
    // A skipped call must not publish telemetry either, nor touch the last sample kept for
    // declicking.
    EXPECT_EQ(inspect(*e).publishedTelemetryIndex(), idx);
    EXPECT_EQ(inspect(*e).lastSampleL(), 0.0f);
}

TEST(EngineProcessBlock, NullInputsReadAsSilenceOrACopyOfTheLeft) {
    // A twin engine fed the same signals explicitly is the reference (the
    // phase-aligned dry path keeps ringing briefly after the input stops).
    auto e = makeEngine(48000.0);
    auto twin = makeEngine(48000.0);
    e->applyParams(dryOnly(kRoutingPureCircuit, true), true);
    twin->applyParams(dryOnly(kRoutingPureCircuit, true), true);
    const auto in = testSignal(512, 3);
    const std::vector<float> silence(512, 0.0f);
    std::vector<float> outL(512), outR(512), refL(512), refR(512);
    // A null right input is read as the left one, so the twin gets the left signal twice.
    e->processBlock(in.data(), nullptr, outL.data(), outR.data(), 512);
    twin->processBlock(in.data(), in.data(), refL.data(), refR.data(), 512);
    EXPECT_EQ(outL, refL);
    EXPECT_EQ(outR, refR);
    EXPECT_EQ(outL, outR);
    // Follows on the same engines, so what is still ringing has to match too; an engine that
    // skipped the call would differ.
    e->processBlock(nullptr, nullptr, outL.data(), outR.data(), 512);
    twin->processBlock(silence.data(), silence.data(), refL.data(), refR.data(), 512);
    EXPECT_EQ(outL, refL);
    EXPECT_EQ(outR, refR);
}

TEST(EngineProcessBlock, NeverAllocates) {
    {  // the hook is linked and counts
        const std::size_t before = orvalis::test::allocationCount();
        // Using the vector's contents below keeps the allocation from being optimised away.
        auto probe = std::make_unique<std::vector<int>>(100, 1);
        EXPECT_GT(orvalis::test::allocationCount(), before);
        EXPECT_EQ(probe->at(99), 1);
    }
    for (int topology : {kRoutingPureCircuit, kRoutingSpring, kRoutingPlate}) {
        auto e = makeEngine(48000.0);
        BrunmoorParams p;
        p.topology = topology;
        p.envDepth = 0.7;
        p.lfoDepth = -0.5;
        p.preDelayMs = 120.0;
        e->applyParams(p, true);
        const auto in = testSignal(2048, 11);
        std::vector<float> outL(2048), outR(2048);
        // Counted from here, after the engine and the buffers exist, as creating them does
        // allocate.
        const std::size_t before = orvalis::test::allocationCount();
        for (int b = 0; b < 8; ++b) {
            e->processBlock(in.data(), in.data(), outL.data(), outR.data(), 2048);
            // Parameters change between blocks: the cutoff climbs from 900 to 5800 Hz,
            // zero-latency mode alternates, and one change passes true. applyParams and reset must
            // not allocate either.
            p.filterCutoffHz = 900.0 + 700.0 * b;
            p.zeroLatencyLiveMode = (b & 1) != 0;
            e->applyParams(p, b == 3);
        }
        e->reset();
        EXPECT_EQ(orvalis::test::allocationCount(), before) << "topology " << topology;
    }
}

TEST(EngineOutput, SoftLimitHoldsALoudDrySignalBelowItsCeiling) {
    auto e = makeEngine(48000.0);
    e->applyParams(dryOnly(kRoutingPlate, true), true);
    std::vector<float> in(4800, 2.0f), outL, outR;
    run(*e, in, in, outL, outR, 480);
    // Above the knee at 1.25 the excess bends into 0.7 * tanh(excess / 0.7): an input of 2.0 has
    // an excess of 0.75 and gives 1.803. The ceiling is 1.25 + 0.7 = 1.95.
    const double expected = 1.25 + 0.7 * std::tanh(0.75 / 0.7);
    EXPECT_NEAR(outL.back(), 1.8030, 1e-4);
    EXPECT_NEAR(outL.back(), expected, 1e-4);

    // Values up to the knee pass unchanged.
    in.assign(480, 1.25f);
    run(*e, in, in, outL, outR, 480);
    EXPECT_EQ(outL.back(), 1.25f);
}

TEST(EngineOutput, TinyValuesAreWrittenAsZero) {
    struct Case { float in; float out; };
    // The floor lies between 3e-21 and 2e-20 and works on magnitude, so the sign does not matter.
    // Values above it pass unchanged.
    const Case cases[] = {{1e-25f, 0.0f}, {-3e-21f, 0.0f}, {1e-19f, 1e-19f}, {-2e-20f, -2e-20f}};
    for (const auto& c : cases) {
        auto e = makeEngine(48000.0);
        e->applyParams(dryOnly(kRoutingPlate, true), true);
        std::vector<float> in(64, c.in), outL, outR;
        run(*e, in, in, outL, outR, 64);
        EXPECT_EQ(outL.back(), c.out) << c.in;
        EXPECT_EQ(outR.back(), c.out) << c.in;
    }
}

TEST(EngineOutput, StaysFiniteAndBelowTheCeilingAtAnyRateAndBlockLength) {
    struct Case { double rate; int block; int topology; bool zeroLatency; };
    // Block lengths run from 1 to 8192 and include odd ones, so nothing may depend on a round
    // block size.
    const Case cases[] = {
        {8000.0, 1, kRoutingPlate, false},        {11025.0, 7, kRoutingSpring, true},
        {22050.0, 8192, kRoutingPureCircuit, false}, {44100.0, 1000, kRoutingSpring, false},
        {48000.0, 64, kRoutingPureCircuit, true}, {88200.0, 4097, kRoutingPlate, false},
        {96000.0, 2048, kRoutingPureCircuit, false}, {176400.0, 333, kRoutingSpring, false},
        {192000.0, 8192, kRoutingPlate, true},    {384000.0, 31, kRoutingPureCircuit, false},
    };
    for (const auto& c : cases) {
        auto e = makeEngine(c.rate);
        BrunmoorParams p;  // loud and busy: full drive, feedback, modulation, +24 dB trim
        p.topology = c.topology;
        p.zeroLatencyLiveMode = c.zeroLatency;
        p.tubeDriveDb = 30.0;
        p.feedbackAmount = 1.5;
        p.filterResonance = 1.12;
        p.envDepth = 1.0;
        p.lfoDepth = -1.0;
        p.lfoTarget = 5;
        p.stereoWidth = 1.6;
        p.outputTrimDb = 24.0;
        p.preDelayMs = 37.0;
        e->applyParams(p, true);
        auto inL = testSignal(16384, 5);
        auto inR = testSignal(16384, 6);
        // Only the left channel is raised, to a peak of up to 18, so the channels differ strongly.
        for (auto& v : inL) v *= 20.0f;
        std::vector<float> outL, outR;
        run(*e, inL, inR, outL, outR, c.block);
        for (std::size_t i = 0; i < outL.size(); ++i) {
            ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i])) << c.rate << " at " << i;
            // 1.95 is the limiter's ceiling; the trim of +24 dB must not lift the output above it.
            ASSERT_LE(std::fabs(outL[i]), 1.95f) << c.rate << " at " << i;
            ASSERT_LE(std::fabs(outR[i]), 1.95f) << c.rate << " at " << i;
        }
    }
}

TEST(EngineOutput, ARoutingChangeStartsFromTheLastSampleAndFadesIn) {
    // At 192 kHz no oversampler sits in the path, so the new routing's level
    // arrives at once and the whole step is left to the declick.
    auto e = makeEngine(192000.0);
    BrunmoorParams p = dryOnly(kRoutingPlate, true);
    p.dryWetMix = 0.5;
    // Low cut bypassed, so the constant input reaches the wet output; the tone
    // filter (cleared by the routing change) set low, so the new path's own rise
    // is slow next to the declick.
    p.lowCutHz = 20.0;
    p.filterCutoffHz = 80.0;
    p.filterResonance = 0.0;
    e->applyParams(p, true);
    std::vector<float> in(2000, 0.6f), outL, outR;
    run(*e, in, in, outL, outR, 500);
    // The value the fade has to start from.
    const float before = inspect(*e).lastSampleL();

    p.topology = kRoutingPureCircuit;
    e->applyParams(p, false);
    // The change only marks the declick; the next blocks play it.
    ASSERT_TRUE(inspect(*e).declickPending());
    std::vector<float> after;
    // Blocks of 100 make the fade of 1920 samples run over 20 calls, so its position has to be
    // kept between them.
    run(*e, in, in, after, outR, 100);
    EXPECT_NEAR(after[0], before, 1e-6f);
    EXPECT_EQ(inspect(*e).declickRemaining(), 0);  // 1,920 samples at 192 kHz, all played
    // The step is spread along the fade: no sample-to-sample move comes near it.
    const float jump = std::fabs(after[1920] - before);
    // Without a real step the loop below would prove nothing.
    ASSERT_GT(jump, 0.01f);
    // An even fade would move by 1/1920 of the step per sample; the limit of 5 percent is 96 times
    // that.
    for (int i = 1; i <= 1920; ++i) ASSERT_LT(std::fabs(after[i] - after[i - 1]), 0.05f * jump) << i;
}

TEST(EngineOutput, MonoInputInThePureCircuitPathGivesIdenticalChannels) {
    auto e = makeEngine(48000.0);
    BrunmoorParams p;
    p.topology = kRoutingPureCircuit;
    // The LFO runs, so it must move both channels alike.
    p.lfoDepth = 0.5;
    e->applyParams(p, true);
    const auto in = testSignal(4096, 9);
    std::vector<float> outL(4096), outR(4096);
    e->processBlock(in.data(), nullptr, outL.data(), outR.data(), 4096);
    EXPECT_EQ(outL, outR);
}

TEST(EngineOutput, InPlaceProcessingMatchesSeparateBuffers) {
    auto a = makeEngine(48000.0);
    auto b = makeEngine(48000.0);
    BrunmoorParams p;
    p.topology = kRoutingSpring;
    // Width mixes the channels, so in-place processing that read a left sample already overwritten
    // would spoil the right.
    p.stereoWidth = 0.4;
    a->applyParams(p, true);
    b->applyParams(p, true);
    const auto inL = testSignal(3000, 21);
    const auto inR = testSignal(3000, 22);
    std::vector<float> outL, outR;
    run(*a, inL, inR, outL, outR, 300);
    std::vector<float> bufL = inL, bufR = inR;
    // Input and output share memory here. A second engine is needed because processing leaves
    // state behind.
    for (int i = 0; i < 3000; i += 300) b->processBlock(&bufL[i], &bufR[i], &bufL[i], &bufR[i], 300);
    EXPECT_EQ(bufL, outL);
    EXPECT_EQ(bufR, outR);
}

TEST(EngineOutput, MetersFollowTheBlockPeaksAndDecayPerBlock) {
    auto e = makeEngine(48000.0);
    e->applyParams(dryOnly(kRoutingPlate, true), true);
    std::vector<float> loud(800, 0.5f), quiet(800, 0.0f), outL, outR;
    run(*e, loud, quiet, outL, outR, 800);
    MetalVisualTelemetry t;
    e->copyPublishedTelemetry(t);
    EXPECT_NEAR(t.inputPeakDbL, 20.0 * std::log10(0.5), 1e-4);
    // -100 dB stands for silence, where the logarithm has no finite value.
    EXPECT_EQ(t.inputPeakDbR, -100.0f);
    // The combined meter takes the louder channel.
    EXPECT_NEAR(t.inputPeakDb, t.inputPeakDbL, 1e-6);
    EXPECT_NEAR(t.outputPeakDbL, t.inputPeakDbL, 1e-4);
    // One silent block multiplies the held peak by 0.88: 0.5 becomes 0.44, from -6.02 to -7.13 dB.
    // The decay goes by blocks, so the 800 samples are sent as a single one.
    run(*e, quiet, quiet, outL, outR, 800);
    e->copyPublishedTelemetry(t);
    EXPECT_NEAR(t.inputPeakDbL, 20.0 * std::log10(0.5 * 0.88), 1e-4);
}
