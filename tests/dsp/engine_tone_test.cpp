// The tone filter, modulation and level match as the engine runs them.

#include "dsp/brunmoor_engine.h"
#include "dsp/loudness/k_weighted_loudness_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

using namespace brunmoor::dsp;

namespace {

constexpr double kFs = 48000.0;
constexpr int kBlock = 256;

std::unique_ptr<BrunmoorEngine> makeEngine() {
    auto e = BrunmoorEngine::tryCreate(kFs);
    EXPECT_NE(e, nullptr);
    return e;
}

// Mode B with a high-pass tone filter far above a 100 Hz input: the wet
// signal is about 24 dB quieter than the dry one, so level match pushes its
// gain to the +9 dB ceiling.
BrunmoorParams quietWet(bool levelMatch) {
    BrunmoorParams p;
    p.topology = kRoutingPureCircuit;
    p.tubeDriveDb = 0.0;
    p.filterCutoffHz = 400.0;
    p.filterResonance = 0.0;
    p.filterMorph = 1.0;
    p.dryWetMix = 1.0;
    p.lowCutHz = 20.0;
    p.autoGainEnabled = levelMatch;
    return p;
}

struct Runner {
    explicit Runner(BrunmoorEngine& engine) : e(engine) {}
    BrunmoorEngine& e;
    long t = 0;
    std::vector<float> outL, outR;
    // Runs n samples of a 100 Hz sine of amplitude 0.5, keeping the output.
    void run(int n) {
        std::vector<float> inL(kBlock), inR(kBlock), oL(kBlock), oR(kBlock);
        for (int done = 0; done < n; done += kBlock) {
            const int len = std::min(kBlock, n - done);
            for (int i = 0; i < len; ++i, ++t) {
                inL[i] = inR[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 100.0 * t / kFs));
            }
            e.processBlock(inL.data(), inR.data(), oL.data(), oR.data(), len);
            outL.insert(outL.end(), oL.begin(), oL.begin() + len);
            outR.insert(outR.end(), oR.begin(), oR.begin() + len);
        }
    }
};

double maxStep(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double m = 0.0;
    for (std::size_t i = from + 1; i < to; ++i) m = std::max(m, std::fabs(double(v[i]) - double(v[i - 1])));
    return m;
}

float telemetryGainDb(const BrunmoorEngine& e) {
    MetalVisualTelemetry t;
    e.copyPublishedTelemetry(t);
    return t.autoGainDb;
}

}  // namespace

// Switching level match applies or drops up to 9 dB of gain at once; the
// output is stitched so that no sample-to-sample step exceeds what the
// steady signal itself makes.
TEST(EngineLevelMatch, SwitchingItNeverJumpsTheOutput) {
    for (const bool switchOn : {false, true}) {
        auto e = makeEngine();
        e->applyParams(quietWet(true), true);
        Runner r(*e);
        r.run(static_cast<int>(2 * kFs));  // the gain settles at the ceiling
        ASSERT_NEAR(telemetryGainDb(*e), 9.0, 0.1);
        if (switchOn) {
            e->applyParams(quietWet(false), false);
            r.run(static_cast<int>(0.5 * kFs));  // the frozen gain is kept but not applied
        }
        const std::size_t before = r.outL.size();
        e->applyParams(quietWet(switchOn), false);
        r.run(4800);
        // The larger of the steady steps at the old and the new level.
        const double steadyStep =
            std::max(maxStep(r.outL, before - 2400, before), maxStep(r.outL, before + 2400, before + 4800));
        const float anchor = r.outL[before - 1];
        EXPECT_NEAR(r.outL[before], anchor, 1e-3 * std::fabs(anchor) + 1e-6) << "switch on " << switchOn;
        EXPECT_LT(maxStep(r.outL, before - 1, before + 2400), 1.5 * steadyStep) << "switch on " << switchOn;
        EXPECT_LT(maxStep(r.outR, before - 1, before + 2400), 1.5 * steadyStep) << "switch on " << switchOn;
    }
}

// With real pink noise through the engine's pure-circuit path, level match
// brings the output's weighted loudness to the input's across the drive range.
TEST(EngineLevelMatch, OutputFollowsInputLoudnessAcrossDrive) {
    for (const double driveDb : {0.0, 6.0, 12.0}) {
        auto e = makeEngine();
        BrunmoorParams p;
        p.topology = kRoutingPureCircuit;
        p.tubeDriveDb = driveDb;
        p.dryWetMix = 1.0;
        p.filterCutoffHz = 6000.0;
        p.autoGainEnabled = true;
        e->applyParams(p, true);

        std::mt19937 rng(11);
        std::normal_distribution<float> white(0.0f, 1.0f);
        float b0 = 0, b1 = 0, b2 = 0;
        KWeightedLoudnessTracker inMeter, outMeter;
        inMeter.prepare(kFs);
        outMeter.prepare(kFs);
        std::vector<float> in(kBlock), oL(kBlock), oR(kBlock);
        const int blocks = static_cast<int>(6 * kFs) / kBlock;
        for (int b = 0; b < blocks; ++b) {
            for (auto& s : in) {  // pink-ish noise around -20 dBFS
                const float w = white(rng);
                b0 = 0.99765f * b0 + w * 0.0990460f;
                b1 = 0.96300f * b1 + w * 0.2965164f;
                b2 = 0.57000f * b2 + w * 1.0526913f;
                s = 0.03f * (b0 + b1 + b2 + w * 0.1848f);
            }
            e->processBlock(in.data(), in.data(), oL.data(), oR.data(), kBlock);
            if (b * kBlock >= 114 + 3 * kFs) {
                for (int i = 0; i < kBlock; ++i) {
                    inMeter.pushStereo(in[i], in[i]);
                    outMeter.pushStereo(oL[i], oR[i]);
                }
            }
        }
        const double diffDb = 10.0 * std::log10(outMeter.meanSquare() / inMeter.meanSquare());
        EXPECT_LT(std::fabs(diffDb), 1.0) << "drive " << driveDb << " dB";
    }
}

TEST(EngineModulation, NetValuesReachTheTelemetryOnlyWhileModulating) {
    auto e = makeEngine();
    BrunmoorParams p;
    p.lfoDepth = 0.0;
    p.envDepth = 0.0;
    e->applyParams(p, true);
    Runner r(*e);
    r.run(4800);
    MetalVisualTelemetry t;
    e->copyPublishedTelemetry(t);
    for (float v : t.targetNetMod) EXPECT_EQ(v, 0.0f);

    // LFO at full depth on the mix, 20 Hz sine: the net value follows the LFO.
    p.lfoDepth = 1.0;
    p.lfoTarget = static_cast<int>(ModTarget::Mix);
    p.lfoRateHz = 20.0;
    e->applyParams(p, true);
    r.run(4800);
    e->copyPublishedTelemetry(t);
    EXPECT_NEAR(t.targetNetMod[5], t.lfoValue, 1e-6);
    EXPECT_NE(t.lfoValue, 0.0f);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(t.targetNetMod[k], 0.0f);
}

// A 100 Hz sine through the pure-circuit path with the low-pass tone filter
// modulated by the LFO: the output level rises and falls with the cutoff.
TEST(EngineModulation, LfoMovesTheToneFilterCutoff) {
    auto level = [](double lfoDepth) {
        auto e = makeEngine();
        BrunmoorParams p;
        p.topology = kRoutingPureCircuit;
        p.tubeDriveDb = 0.0;
        p.filterCutoffHz = 100.0;
        p.filterResonance = 0.0;
        p.dryWetMix = 1.0;
        p.autoGainEnabled = false;
        p.lfoDepth = lfoDepth;
        p.lfoShape = static_cast<int>(LfoWaveform::Sine);
        p.lfoRateHz = 1.0;
        e->applyParams(p, true);
        Runner r(*e);
        r.run(static_cast<int>(kFs));
        // Peak levels around the LFO's crest (phase 0.375) and trough (0.875).
        double hi = 0.0, lo = 0.0;
        for (int i = 17000; i < 19000; ++i) hi = std::max(hi, std::fabs(double(r.outL[i])));
        for (int i = 41000; i < 43000; ++i) lo = std::max(lo, std::fabs(double(r.outL[i])));
        return std::pair{hi, lo};
    };
    const auto [hi0, lo0] = level(0.0);
    EXPECT_NEAR(hi0, lo0, 0.02 * hi0);
    const auto [hi, lo] = level(1.0);
    EXPECT_GT(hi, 1.3 * hi0);  // cutoff up about 2.3 octaves: the 100 Hz tone passes
    EXPECT_LT(lo, 0.5 * lo0);  // cutoff down to the 40 Hz floor: the tone is in the stop band
}
