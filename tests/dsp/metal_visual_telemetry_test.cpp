/*
 * Checks the snapshot of display values that the engine hands to a reader: its float layout, when
 * it goes out, what its parts hold and how broken values are replaced. The engine tests share one
 * path: makeEngine builds an engine at 48 kHz, run feeds it a signal in blocks, and published
 * copies the latest snapshot for the assertions. Processing publishes at a block's end once 800
 * samples have gathered, so signal length and block size decide how much of the signal a snapshot
 * covers. Tests that count publications or look into a slot go through inspect.
 */
#include "support/engine_probe.h"
#include "dsp/brunmoor_engine.h"
#include "dsp/metal_visual_telemetry.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace brunmoor::dsp;

namespace {

// When creation fails the null pointer is passed on and no parameters are applied, so tests check
// the result before using it. The rate has to match the 48000 in sine, or the tones would run at
// other frequencies.
std::unique_ptr<BrunmoorEngine> makeEngine(const BrunmoorParams& p = {}) {
    auto e = BrunmoorEngine::tryCreate(48000.0);
    if (e) e->applyParams(p, true);
    return e;
}

// ASSERT_ macros need a void function, so a refused copy is recorded with EXPECT_TRUE and the
// caller carries on with t.
MetalVisualTelemetry published(const BrunmoorEngine& e) {
    MetalVisualTelemetry t;
    EXPECT_TRUE(e.copyPublishedTelemetry(t));
    return t;
}

// Runs n samples through the engine in blocks of `block`.
void run(BrunmoorEngine& e, const std::vector<float>& inL, const std::vector<float>& inR, int block) {
    // The outputs only give the engine somewhere to write and are dropped. Every length comes from
    // inL, so inR must be at least as long.
    std::vector<float> outL(inL.size()), outR(inL.size());
    for (std::size_t i = 0; i < inL.size(); i += static_cast<std::size_t>(block)) {
        // The last block takes what is left: 9600 samples in blocks of 512 make 18 full blocks and
        // one of 384. block must be positive, or i would not advance.
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), inL.size() - i));
        e.processBlock(&inL[i], &inR[i], &outL[i], &outR[i], n);
    }
}

// The phase starts at zero on each call, so feeding two results one after the other gives a
// continuous tone only if the first holds whole cycles.
std::vector<float> sine(int n, double hz, double amp) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(amp * std::sin(2.0 * M_PI * hz * i / 48000.0));
    return v;
}

bool allFinite(const MetalVisualTelemetry& t) {
    bool ok = true;
    // The walk visits matching fields of two snapshots. One is enough here, so t goes in twice and
    // the second pointer is ignored.
    forEachTelemetryField(t, t, [&](const float* a, const float*, int n) {
        for (int i = 0; i < n; ++i) ok = ok && std::isfinite(a[i]);
    });
    return ok;
}

}  // namespace

TEST(TelemetryLayout, EightHundredFiftySixFloatsInTheEditorsOrder) {
    struct Field { std::size_t offset; int index; };
    // Indexes count floats, so the gap to the next entry is the length of a field: waveGrid256
    // starts at 64 and bandEnergyDb at 320, which leaves 256 floats for the grid.
    const Field fields[] = {
        {offsetof(MetalVisualTelemetry, waveGrid), 0},        {offsetof(MetalVisualTelemetry, waveGrid256), 64},
        {offsetof(MetalVisualTelemetry, bandEnergyDb), 320},  {offsetof(MetalVisualTelemetry, bhLoopH), 324},
        {offsetof(MetalVisualTelemetry, bhLoopB), 452},       {offsetof(MetalVisualTelemetry, modTraceEnv), 580},
        {offsetof(MetalVisualTelemetry, modTraceLfo), 708},   {offsetof(MetalVisualTelemetry, targetNetMod), 836},
        {offsetof(MetalVisualTelemetry, envValue), 842},      {offsetof(MetalVisualTelemetry, lfoValue), 843},
        {offsetof(MetalVisualTelemetry, bPlusSagVolts), 844}, {offsetof(MetalVisualTelemetry, autoGainDb), 845},
        {offsetof(MetalVisualTelemetry, inputPeakDb), 846},   {offsetof(MetalVisualTelemetry, outputPeakDb), 847},
        {offsetof(MetalVisualTelemetry, inputPeakDbL), 848},  {offsetof(MetalVisualTelemetry, inputPeakDbR), 849},
        {offsetof(MetalVisualTelemetry, outputPeakDbL), 850}, {offsetof(MetalVisualTelemetry, outputPeakDbR), 851},
        {offsetof(MetalVisualTelemetry, pickXL), 852},        {offsetof(MetalVisualTelemetry, pickYL), 853},
        {offsetof(MetalVisualTelemetry, pickXR), 854},        {offsetof(MetalVisualTelemetry, pickYR), 855},
    };
    // The 14 single values that start at float 842 bring the total to 856. Equality also rules out
    // padding, which matters to the tests that walk the whole struct as one array from waveGrid.
    EXPECT_EQ(sizeof(MetalVisualTelemetry), 856 * sizeof(float));
    for (const Field& f : fields) EXPECT_EQ(f.offset, f.index * sizeof(float)) << "float " << f.index;

    // The field walk covers every float exactly once, in order.
    MetalVisualTelemetry t;
    const float* base = t.waveGrid;
    std::ptrdiff_t next = 0;
    // next is where the coming field must start, so a skipped, repeated or swapped field shows as
    // a mismatch. The total after the walk catches fields missing at the end.
    forEachTelemetryField(t, t, [&](const float* a, const float*, int n) {
        EXPECT_EQ(a - base, next);
        next += n;
    });
    EXPECT_EQ(next, 856);
}

TEST(TelemetryLayout, InitialContentsAreZeroExceptSupplyPeaksAndPickups) {
    const MetalVisualTelemetry t;
    const float* base = t.waveGrid;
    // Float 844 is bPlusSagVolts, the first field with a default other than zero, so the loop
    // stops just before it.
    for (int i = 0; i < 844; ++i) EXPECT_EQ(base[i], 0.0f) << "float " << i;
    EXPECT_EQ(t.bPlusSagVolts, 238.0f);
    EXPECT_EQ(t.autoGainDb, 0.0f);
    // These are the values of a struct that nothing has filled. The engine's silent meters read
    // -100 instead, so the two states can be told apart.
    for (float db : {t.inputPeakDb, t.outputPeakDb, t.inputPeakDbL, t.inputPeakDbR, t.outputPeakDbL, t.outputPeakDbR})
        EXPECT_EQ(db, -90.0f);
    EXPECT_EQ(t.pickXL, 0.68f);
    EXPECT_EQ(t.pickYL, 0.34f);
    EXPECT_EQ(t.pickXR, 0.32f);
    EXPECT_EQ(t.pickYR, 0.71f);
}

TEST(TelemetryPublication, AFreshEngineShowsATankAtRestSilentMetersAndUnityGain) {
    auto e = makeEngine();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(inspect(*e).publishedTelemetryIndex(), 1u);  // the constructor's prepare published once
    const MetalVisualTelemetry t = published(*e);
    for (float v : t.waveGrid256) EXPECT_EQ(v, 0.0f);
    for (float v : t.bandEnergyDb) EXPECT_EQ(v, 0.0f);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(t.bhLoopH[i], 0.0f);
        EXPECT_EQ(t.modTraceEnv[i], 0.0f);
    }
    EXPECT_EQ(t.autoGainDb, 0.0f);
    for (float db : {t.inputPeakDb, t.outputPeakDb, t.inputPeakDbL, t.inputPeakDbR, t.outputPeakDbL, t.outputPeakDbR})
        EXPECT_EQ(db, -100.0f);
    EXPECT_TRUE(std::isfinite(t.bPlusSagVolts));
    EXPECT_EQ(t.pickXL, 0.68f);
    EXPECT_EQ(t.pickYR, 0.71f);
}

TEST(TelemetryPublication, ABlockEndPublishesOnceMoreThan799SamplesHaveGatheredThenCountsAfresh) {
    auto e = makeEngine();
    ASSERT_NE(e, nullptr);
    struct Step { int n; bool publishes; };
    // The gathered count runs 500, 799, 800 (publish), then 799, 800 (publish). The block of 2048
    // publishes once and drops the excess: were 1248 samples carried over, the final block of 1
    // would publish too.
    const Step steps[] = {{500, false}, {299, false}, {1, true}, {799, false}, {1, true}, {2048, true}, {1, false}};
    std::vector<float> buf(2048, 0.1f);
    for (const Step& s : steps) {
        const unsigned before = inspect(*e).publishedTelemetryIndex();
        // One buffer serves as both inputs and both outputs, so each block runs on what the one
        // before left in it. Only the publication count matters here.
        e->processBlock(buf.data(), buf.data(), buf.data(), buf.data(), s.n);
        EXPECT_EQ(inspect(*e).publishedTelemetryIndex() - before, s.publishes ? 1u : 0u) << "block of " << s.n;
    }
    // The counter picks the slot: the published slot is the one a reader copies.
    const MetalVisualTelemetry copy = published(*e);
    // The lowest bit of the counter names the slot. One publication from construction and three
    // from the steps make 4, so this reads slot 0.
    const MetalVisualTelemetry& slot = inspect(*e).telemetrySlot(static_cast<int>(inspect(*e).publishedTelemetryIndex() & 1u));
    EXPECT_EQ(copy.inputPeakDbL, slot.inputPeakDbL);
    EXPECT_EQ(copy.bandEnergyDb[0], slot.bandEnergyDb[0]);
}

TEST(TelemetryPublication, PrepareAndResetEachPublishOneSnapshotOfTheClearedState) {
    BrunmoorParams p;
    p.autoGainEnabled = false;
    auto e = makeEngine(p);
    ASSERT_NE(e, nullptr);
    const auto loud = sine(9600, 220.0, 0.8);
    run(*e, loud, loud, 512);
    // Blocks of 512 publish at every second block, which leaves the last 384 of the 9600 samples
    // unpublished. Without this call the histories compared after the reset would hold entries
    // that playing lacks.
    e->publishTelemetrySnapshotOnAudioThread();
    const MetalVisualTelemetry playing = published(*e);
    EXPECT_GT(*std::max_element(std::begin(playing.bandEnergyDb), std::end(playing.bandEnergyDb)), 0.0f);
    EXPECT_GT(playing.inputPeakDb, -10.0f);

    // reset: tank and overall meters cleared, histories and channel meters kept.
    unsigned before = inspect(*e).publishedTelemetryIndex();
    e->reset();
    EXPECT_EQ(inspect(*e).publishedTelemetryIndex(), before + 1u);
    const MetalVisualTelemetry afterReset = published(*e);
    for (float v : afterReset.bandEnergyDb) EXPECT_EQ(v, 0.0f);
    for (float v : afterReset.waveGrid256) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(afterReset.inputPeakDb, -100.0f);
    EXPECT_EQ(afterReset.outputPeakDb, -100.0f);
    EXPECT_EQ(afterReset.inputPeakDbL, playing.inputPeakDbL);
    // The comparison is bit for bit, so reset must leave the loop history untouched, not merely
    // close.
    EXPECT_EQ(0, std::memcmp(afterReset.bhLoopH, playing.bhLoopH, sizeof playing.bhLoopH));

    // prepare: the histories go too.
    before = inspect(*e).publishedTelemetryIndex();
    e->prepare(48000.0);
    EXPECT_EQ(inspect(*e).publishedTelemetryIndex(), before + 1u);
    const MetalVisualTelemetry afterPrepare = published(*e);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(afterPrepare.bhLoopH[i], 0.0f);
        EXPECT_EQ(afterPrepare.bhLoopB[i], 0.0f);
        EXPECT_EQ(afterPrepare.modTraceEnv[i], 0.0f);
        EXPECT_EQ(afterPrepare.modTraceLfo[i], 0.0f);
    }
}

TEST(TelemetryPublication, SilenceForAWhileReadsMinus100DbOnEveryMeterAndEmptyBands) {
    BrunmoorParams p;
    p.decaySeconds = 0.5;
    auto e = makeEngine(p);
    ASSERT_NE(e, nullptr);
    const auto burst = sine(4800, 440.0, 0.9);
    run(*e, burst, burst, 480);
    EXPECT_GT(published(*e).outputPeakDb, -20.0f);
    const std::vector<float> silence(48000 * 12, 0.0f);  // 12 s: far beyond the tank's -108 dB point
    run(*e, silence, silence, 1024);
    // The silence ends in a block of 512, too short to publish, so this snapshot dates from the
    // full block before it.
    const MetalVisualTelemetry t = published(*e);
    for (float db : {t.inputPeakDb, t.outputPeakDb, t.inputPeakDbL, t.inputPeakDbR, t.outputPeakDbL, t.outputPeakDbR})
        EXPECT_EQ(db, -100.0f);
    for (float v : t.bandEnergyDb) EXPECT_EQ(v, 0.0f);
}

TEST(TelemetryHistories, TracesHoldTheLatestWindowOldestEntryFirst) {
    // Silence, then a tone: the entries written before the tone come first,
    // the fresh ones last. The B-H loop takes an entry every 16 samples (128
    // entries: 2,048 samples), the envelope trace one every 256 samples.
    BrunmoorParams p;
    p.zeroLatencyLiveMode = true;  // no oversampler delay before the core
    p.autoGainEnabled = false;
    p.tubeDriveDb = 18.0;
    auto e = makeEngine(p);
    ASSERT_NE(e, nullptr);

    // 1,024 samples of silence, then 1,536 of the tone: the loop's window
    // (the last 2,048 samples) starts with 32 silent entries.
    std::vector<float> in(1024, 0.0f);
    const auto tone = sine(1536, 300.0, 0.7);
    in.insert(in.end(), tone.begin(), tone.end());
    run(*e, in, in, 1280);
    MetalVisualTelemetry t = published(*e);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(t.bhLoopH[i], 0.0f) << "entry " << i;
    int fresh = 0;
    // The tone fills the last 96 entries, from 32 on. The count skips the first two and accepts up
    // to five zeros among the other 94.
    for (int i = 34; i < 128; ++i) fresh += t.bhLoopH[i] != 0.0f && t.bhLoopB[i] != 0.0f;
    EXPECT_GT(fresh, 88);

    // 2,048 more samples of the tone replace the whole loop.
    run(*e, sine(2048, 300.0, 0.7), sine(2048, 300.0, 0.7), 1024);
    t = published(*e);
    fresh = 0;
    for (int i = 0; i < 128; ++i) fresh += t.bhLoopH[i] != 0.0f;
    // Both blocks of 1024 publish, so the last snapshot covers the whole second tone. Up to seven
    // zero entries are allowed.
    EXPECT_GT(fresh, 120);
}

TEST(TelemetryHistories, TheEnvelopeTraceRisesFromItsOldestEntryToTheNewest) {
    // 96 entries (256 samples each) of silence, then 64 of a steady tone: the
    // trace (the last 128 entries) holds 64 of silence, then the tone.
    auto e = makeEngine();
    ASSERT_NE(e, nullptr);
    std::vector<float> in(96 * 256, 0.0f);
    // The input is a constant 0.5, not an oscillation, so the envelope has no cycles to follow and
    // can be required never to fall.
    const std::vector<float> steady(64 * 256, 0.5f);
    in.insert(in.end(), steady.begin(), steady.end());
    run(*e, in, in, 2048);
    const MetalVisualTelemetry t = published(*e);
    // The 40960 samples make 160 entries and the trace keeps the last 128, so 32 of the 96 silent
    // ones have dropped out and 64 remain.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(t.modTraceEnv[i], 0.0f) << "entry " << i;
    for (int i = 65; i < 128; ++i) EXPECT_GE(t.modTraceEnv[i], t.modTraceEnv[i - 1]) << "entry " << i;
    EXPECT_GT(t.modTraceEnv[127], 0.1f);
    EXPECT_LE(t.modTraceEnv[127], 1.0f);
    // The single value and the newest trace entry need not be taken at the same sample, so they
    // only have to lie close together.
    EXPECT_NEAR(t.envValue, t.modTraceEnv[127], 0.05f);
}

TEST(TelemetryModulation, EachSourceShowsItsNetModulationOnItsTargetOnly) {
    struct Case { bool lfo; int target; };
    std::vector<Case> cases;
    for (int target = 0; target < 6; ++target) cases.push_back({false, target});
    for (int target : {0, 3}) cases.push_back({true, target});
    for (const Case& c : cases) {
        BrunmoorParams p;
        p.autoGainEnabled = false;
        if (c.lfo) {
            p.lfoTarget = c.target;
            p.lfoDepth = 1.0;
            p.lfoRateHz = 3.0;
        } else {
            p.envTarget = c.target;
            p.envDepth = 1.0;
        }
        auto e = makeEngine(p);
        ASSERT_NE(e, nullptr);
        // Six blocks of 800 each publish, so the snapshot covers the whole tone. Its 0.1 s is 0.3
        // of a cycle at 3 Hz, which takes the LFO away from its starting phase without bringing it
        // round again.
        run(*e, sine(4800, 220.0, 0.5), sine(4800, 220.0, 0.5), 800);
        const MetalVisualTelemetry t = published(*e);
        for (int k = 0; k < 6; ++k) {
            EXPECT_LE(std::fabs(t.targetNetMod[k]), 1.0f);
            if (k == c.target) {
                EXPECT_NE(t.targetNetMod[k], 0.0f) << (c.lfo ? "lfo" : "env") << " on " << c.target;
            } else {
                // The source not under test keeps its default settings, so this also fails if
                // those defaults move another target.
                EXPECT_EQ(t.targetNetMod[k], 0.0f) << (c.lfo ? "lfo" : "env") << " on " << c.target << " shows on " << k;
            }
        }
        if (c.lfo) {
            EXPECT_NE(t.lfoValue, 0.0f);
            EXPECT_LE(std::fabs(t.lfoValue), 1.0f);
        } else {
            EXPECT_GT(t.envValue, 0.05f);
        }
    }
}

TEST(TelemetryLevelMatch, GainReadsZeroDbUntilTheMatcherMovesIt) {
    BrunmoorParams p;
    p.autoGainEnabled = true;
    p.dryWetMix = 1.0;
    p.tubeDriveDb = 24.0;
    auto e = makeEngine(p);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(published(*e).autoGainDb, 0.0f);
    run(*e, sine(48000, 220.0, 0.3), sine(48000, 220.0, 0.3), 960);
    const float db = published(*e).autoGainDb;
    EXPECT_TRUE(std::isfinite(db));
    // The sign is left open: the test asks that the matcher has moved the gain, not which way.
    EXPECT_GT(std::fabs(db), 0.5f);
}

TEST(TelemetrySupply, PureCircuitTriodeShowsTheLowerSupplyOfTheTwoStages) {
    // A stage under load sits at another supply than one at rest. With one
    // channel loaded and the other at rest, either way round, the published
    // supply is the lower of the two.
    BrunmoorParams p;
    p.topology = kRoutingPureCircuit;
    p.driveCircuit = kCircuitTriode;
    p.tubeDriveDb = 24.0;
    p.autoGainEnabled = false;
    const auto loud = sine(9600, 110.0, 1.0);
    const std::vector<float> quiet(loud.size(), 0.0f);
    // Each call builds a new engine, so no supply state carries over from one load case to the
    // next.
    auto supplyFor = [&](const std::vector<float>& l, const std::vector<float>& r) {
        auto e = makeEngine(p);
        EXPECT_NE(e, nullptr);
        run(*e, l, r, 800);
        return published(*e).bPlusSagVolts;
    };
    const float atRest = supplyFor(quiet, quiet);
    const float loaded = supplyFor(loud, loud);
    // Without a clear gap between the two supplies, the checks below would pass whichever stage
    // was published. The gap of 0.1 is a thousand times their tolerance.
    ASSERT_GT(std::fabs(loaded - atRest), 0.1f);
    // Taking the minimum avoids assuming whether load lowers or raises the supply.
    const float lower = std::min(atRest, loaded);
    EXPECT_NEAR(supplyFor(loud, quiet), lower, 1e-4f);
    EXPECT_NEAR(supplyFor(quiet, loud), lower, 1e-4f);
}

TEST(TelemetryMend, NothingNonFiniteIsEverPublished) {
    // The writer side: a frame full of NaN and infinities goes out as zeros.
    MetalVisualTelemetry slots[2];
    std::atomic<unsigned> counter{0};
    MetalVisualTelemetry frame;
    float* f = frame.waveGrid;
    // The three kinds take turns, so each field of three or more floats receives all of them.
    // Indexing past waveGrid relies on the layout having no padding.
    for (int i = 0; i < 856; ++i) f[i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                       : (i % 3 == 1) ? std::numeric_limits<float>::infinity()
                                                      : -std::numeric_limits<float>::infinity();
    publishTelemetryFrame(slots, counter, frame);
    EXPECT_EQ(counter.load(), 1u);
    MetalVisualTelemetry out;
    ASSERT_TRUE(readPublishedTelemetry(slots, counter, out));
    const float* o = out.waveGrid;
    // Zero is the replacement for every field, including the supply and the pickups, whose initial
    // values are not zero.
    for (int i = 0; i < 856; ++i) EXPECT_EQ(o[i], 0.0f) << "float " << i;

    // The engine: a broken input reaches the meters and the tank, yet the
    // snapshot stays drawable and the meters fall back to their floor.
    auto e = makeEngine();
    ASSERT_NE(e, nullptr);
    std::vector<float> bad(800, std::numeric_limits<float>::infinity());
    for (std::size_t i = 0; i < bad.size(); i += 2) bad[i] = std::numeric_limits<float>::quiet_NaN();
    // A single block of 800 is just enough to publish, so the snapshot is made straight after the
    // broken samples.
    run(*e, bad, bad, 800);
    const MetalVisualTelemetry t = published(*e);
    EXPECT_TRUE(allFinite(t));
    EXPECT_EQ(t.inputPeakDb, -100.0f);
    EXPECT_EQ(t.inputPeakDbL, -100.0f);
    for (float v : t.bandEnergyDb) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
}

TEST(TelemetryPublication, PublishingAndCopyingAllocateNothing) {
    auto e = makeEngine();
    ASSERT_NE(e, nullptr);
    std::vector<float> buf(800, 0.2f);
    MetalVisualTelemetry t;
    // The engine, the buffer and the snapshot exist before the count is read. processBlock is
    // called directly because run allocates its output vectors, and 800 samples make the block
    // publish by itself before the explicit call.
    const auto before = orvalis::test::allocationCount();
    e->processBlock(buf.data(), buf.data(), buf.data(), buf.data(), 800);
    e->publishTelemetrySnapshotOnAudioThread();
    EXPECT_TRUE(e->copyPublishedTelemetry(t));
    EXPECT_EQ(orvalis::test::allocationCount(), before);
}
