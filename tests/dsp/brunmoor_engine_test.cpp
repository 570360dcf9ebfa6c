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
BrunmoorParams dryOnly(int topology = kTopologyPlate, bool zeroLatency = false) {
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
        x = x * 1664525u + 1013904223u;
        const float r = static_cast<float>((x >> 8) & 0xFFFF) / 65535.0f;  // 0..1
        s = (r < 0.5f ? -1.0f : 1.0f) * (0.05f + 0.85f * r);
    }
    return v;
}

std::unique_ptr<BrunmoorEngine> makeEngine(double rate) {
    auto e = BrunmoorEngine::tryCreate(rate);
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
        const int len = std::min(block, n - i);
        e.processBlock(inL.data() + i, inR.data() + i, outL.data() + i, outR.data() + i, len);
    }
}

}  // namespace

TEST(EngineDryPath, DryOnlyIsTheInputDelayedByTheLatencyBitExactly) {
    struct Case { double rate; int latency; };
    const Case cases[] = {{44100.0, 114}, {48000.0, 114}, {96000.0, 95}, {192000.0, 0}, {384000.0, 0}};
    for (const auto& c : cases) {
        for (int topology : {kTopologyPureCircuit, kTopologySpring, kTopologyPlate}) {
            auto e = makeEngine(c.rate);
            e->applyParams(dryOnly(topology), true);
            ASSERT_EQ(e->latencySamples(), c.latency);
            const auto inL = testSignal(3000, 1);
            const auto inR = testSignal(3000, 2);
            std::vector<float> outL, outR;
            run(*e, inL, inR, outL, outR, 333);
            for (int i = 0; i < 3000; ++i) {
                const float wantL = i >= c.latency ? inL[static_cast<std::size_t>(i - c.latency)] : 0.0f;
                const float wantR = i >= c.latency ? inR[static_cast<std::size_t>(i - c.latency)] : 0.0f;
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
    e->applyParams(dryOnly(kTopologyPlate, true), true);
    const auto in = testSignal(1000, 7);
    std::vector<float> outL, outR;
    run(*e, in, in, outL, outR, 256);
    EXPECT_EQ(outL, in);
    EXPECT_EQ(outR, in);
}

TEST(EngineProcessBlock, NullOutputsAndEmptyBlocksLeaveEverythingUntouched) {
    auto e = makeEngine(48000.0);
    e->applyParams(dryOnly(), true);
    std::vector<float> in(64, 0.5f), out(64, 7.0f);
    const unsigned idx = e->publishedTelemetryIndex();
    e->processBlock(in.data(), in.data(), nullptr, out.data(), 64);
    e->processBlock(in.data(), in.data(), out.data(), nullptr, 64);
    e->processBlock(in.data(), in.data(), out.data(), out.data(), 0);
    e->processBlock(in.data(), in.data(), out.data(), out.data(), -5);
    for (float v : out) EXPECT_EQ(v, 7.0f);
    EXPECT_EQ(e->publishedTelemetryIndex(), idx);
    EXPECT_EQ(e->lastSampleL(), 0.0f);
}

TEST(EngineProcessBlock, NullInputsReadAsSilenceOrACopyOfTheLeft) {
    // A twin engine fed the same signals explicitly is the reference (the
    // phase-aligned dry path keeps ringing briefly after the input stops).
    auto e = makeEngine(48000.0);
    auto twin = makeEngine(48000.0);
    e->applyParams(dryOnly(kTopologyPureCircuit, true), true);
    twin->applyParams(dryOnly(kTopologyPureCircuit, true), true);
    const auto in = testSignal(512, 3);
    const std::vector<float> silence(512, 0.0f);
    std::vector<float> outL(512), outR(512), refL(512), refR(512);
    e->processBlock(in.data(), nullptr, outL.data(), outR.data(), 512);
    twin->processBlock(in.data(), in.data(), refL.data(), refR.data(), 512);
    EXPECT_EQ(outL, refL);
    EXPECT_EQ(outR, refR);
    EXPECT_EQ(outL, outR);
    e->processBlock(nullptr, nullptr, outL.data(), outR.data(), 512);
    twin->processBlock(silence.data(), silence.data(), refL.data(), refR.data(), 512);
    EXPECT_EQ(outL, refL);
    EXPECT_EQ(outR, refR);
}

TEST(EngineProcessBlock, NeverAllocates) {
    {  // the hook is linked and counts
        const std::size_t before = orvalis::test::allocationCount();
        auto probe = std::make_unique<std::vector<int>>(100, 1);
        EXPECT_GT(orvalis::test::allocationCount(), before);
        EXPECT_EQ(probe->at(99), 1);
    }
    for (int topology : {kTopologyPureCircuit, kTopologySpring, kTopologyPlate}) {
        auto e = makeEngine(48000.0);
        BrunmoorParams p;
        p.topology = topology;
        p.envDepth = 0.7;
        p.lfoDepth = -0.5;
        p.preDelayMs = 120.0;
        e->applyParams(p, true);
        const auto in = testSignal(2048, 11);
        std::vector<float> outL(2048), outR(2048);
        const std::size_t before = orvalis::test::allocationCount();
        for (int b = 0; b < 8; ++b) {
            e->processBlock(in.data(), in.data(), outL.data(), outR.data(), 2048);
            p.filterCutoffHz = 900.0 + 700.0 * b;
            p.zeroLatencyLiveMode = (b & 1) != 0;
            e->applyParams(p, b == 3);
        }
        e->reset();
        EXPECT_EQ(orvalis::test::allocationCount(), before) << "topology " << topology;
    }
}
