// Host state restored while the audio thread runs, as hosts do when a project
// or a snapshot is recalled during playback: one thread processes blocks
// without pause while another loads valid records and garbage and saves the
// state back. Nothing may crash or leave the output non-finite, garbage must
// be refused without effect, and every accepted record must be applied, both
// to the values the host reads and to the sound.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "component_fixture.h"

namespace {

using namespace vst3test;
using Bytes = std::vector<unsigned char>;

Bytes saveState(Plugin& p) {
    MemoryStream s;
    if (p.component->getState(&s) != kResultOk) return {};
    return s.bytes;
}

tresult loadState(Plugin& p, const Bytes& bytes) {
    MemoryStream s;
    s.bytes = bytes;
    return p.component->setState(&s);
}

// A record a session might hold: a factory program with some edits on top.
// Resonance stays below the tone filter's 2x switching band, whose state
// depends on history, so equal records give equal engines.
Bytes makeRecord(const LoadedModule& mod, int program, bool live, double cutoffHz, double decay, bool bypass) {
    Plugin p(mod);
    if (!p.ok() || !p.start()) return {};
    p.controller->setParamNormalized(1000, program / 71.0);
    p.setPlain(13, live ? 1.0 : 0.0);
    p.setPlain(6, cutoffHz);
    p.setPlain(7, 0.2);
    p.setPlain(5, decay);
    p.setPlain(14, bypass ? 1.0 : 0.0);
    return saveState(p);
}

// Five records across spring and plate routing, both latency modes and bypass.
std::vector<Bytes> sessionRecords(const LoadedModule& mod) {
    return {
        makeRecord(mod, 3, false, 3000.0, 2.0, false),  makeRecord(mod, 17, true, 900.0, 6.5, false),
        makeRecord(mod, 40, false, 12000.0, 0.8, true), makeRecord(mod, 62, true, 2500.0, 4.0, false),
        makeRecord(mod, 9, false, 7000.0, 1.5, false),
    };
}

bool allFinite(const std::vector<std::vector<float>>& out) {
    for (const auto& ch : out)
        for (float v : ch)
            if (!std::isfinite(v)) return false;
    return true;
}

TEST(Vst3StateThreads, RecallingStatesBetweenBlocksKeepsTheOutputFinite) {
    // Snapshots recalled one after another while playing: the routing jumps
    // between spring and plate with the running sound carried over. However
    // the tank's state ends up, no sample that reaches the host is non-finite.
    LoadedModule mod;
    ASSERT_TRUE(mod.ok()) << mod.error();
    const std::vector<Bytes> records = sessionRecords(mod);
    for (const Bytes& r : records) ASSERT_EQ(r.size(), 480u) << "the component cannot save state";
    Plugin plug(mod);
    ASSERT_TRUE(plug.ok() && plug.start());
    std::mt19937 rng(1);
    Block<float> blk(128, 2, 2);
    for (int step = 0; step < 200; ++step) {
        ASSERT_EQ(loadState(plug, records[rng() % records.size()]), kResultOk);
        const int blocks = 1 + static_cast<int>(rng() % 3);
        for (int b = 0; b < blocks; ++b) {
            blk.fillInput(step * 3 + b);
            ASSERT_EQ(plug.processor->process(blk.data), kResultOk);
            ASSERT_TRUE(allFinite(blk.out)) << "step " << step << ", block " << b;
        }
    }
}

TEST(Vst3StateThreads, StateLoadsDuringProcessingAreAppliedAndGarbageIsRefused) {
    LoadedModule mod;
    ASSERT_TRUE(mod.ok()) << mod.error();
    const std::vector<Bytes> records = sessionRecords(mod);
    for (const Bytes& r : records) ASSERT_EQ(r.size(), 480u) << "the component cannot save state";

    // Garbage: short, random, and a valid record with one damaged byte.
    std::mt19937 rng(1234);
    std::vector<Bytes> garbage;
    for (std::size_t len : {10u, 143u, 300u, 480u, 1000u}) {
        Bytes g(len);
        for (auto& b : g) b = static_cast<unsigned char>(rng());
        garbage.push_back(g);
    }
    Bytes damaged = records[1];
    damaged[40] ^= 0x5A;
    garbage.push_back(damaged);

    Plugin plug(mod);
    ASSERT_TRUE(plug.ok() && plug.start());

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> nonFinite{false};
    std::thread audio([&] {
        Block<float> blk(128, 2, 2);
        for (int seed = 0; !stop.load(); ++seed) {
            blk.fillInput(seed);
            plug.processor->process(blk.data);
            if (!allFinite(blk.out)) nonFinite.store(true);
            blocks.fetch_add(1);
        }
    });
    // Stops and joins the audio thread however the test body is left.
    struct StopAudio {
        std::atomic<bool>& stop;
        std::thread& audio;
        ~StopAudio() {
            stop.store(true);
            if (audio.joinable()) audio.join();
        }
    } stopAudio{stop, audio};

    // Waits until the audio thread has processed at least one more block, so
    // that every load overlaps processing. The time limit only keeps a hung
    // audio thread from hanging the test run.
    const auto waitForBlock = [&] {
        const long seen = blocks.load();
        const auto hangGuard = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (blocks.load() == seen) {
            if (std::chrono::steady_clock::now() > hangGuard) return false;
            std::this_thread::yield();
        }
        return true;
    };

    std::size_t last = 0;
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(waitForBlock()) << "the audio thread stopped processing, iteration " << i;
        if (i % 3 == 2) {
            const Bytes& g = garbage[static_cast<std::size_t>(i / 3) % garbage.size()];
            EXPECT_EQ(loadState(plug, g), kResultFalse) << "garbage of " << g.size() << " bytes accepted";
        } else {
            last = static_cast<std::size_t>(i * 7 + i / 5) % records.size();
            ASSERT_EQ(loadState(plug, records[last]), kResultOk);
        }
        // Saved right after the load (or the refused garbage), while the audio
        // thread runs: exactly the last accepted record.
        ASSERT_EQ(saveState(plug), records[last]) << "iteration " << i;
    }
    ASSERT_TRUE(waitForBlock()) << "the audio thread stopped processing";
    stop.store(true);
    audio.join();
    EXPECT_FALSE(nonFinite.load()) << "non-finite output while state was loaded";
    EXPECT_GT(blocks.load(), 120);

    // The last record is what the engine runs with: after a stop and start
    // (which clears audio state, not parameters), the plug-in sounds exactly
    // like a fresh one that loaded the same record.
    Plugin fresh(mod);
    ASSERT_TRUE(fresh.ok() && fresh.start());
    ASSERT_EQ(loadState(fresh, records[last]), kResultOk);
    EXPECT_EQ(plug.processor->getLatencySamples(), fresh.processor->getLatencySamples());
    for (Plugin* p : {&plug, &fresh}) {
        ASSERT_EQ(p->processor->setProcessing(false), kResultOk);
        ASSERT_EQ(p->processor->setProcessing(true), kResultOk);
    }
    Block<float> a(3000, 2, 2), b(3000, 2, 2);
    a.fillInput(77);
    b.fillInput(77);
    ASSERT_EQ(plug.processor->process(a.data), kResultOk);
    ASSERT_EQ(fresh.processor->process(b.data), kResultOk);
    EXPECT_EQ(a.out, b.out);
}

}  // namespace
