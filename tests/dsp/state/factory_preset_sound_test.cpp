// Every factory preset rendered at 48 kHz on the shared test signals: it must
// make sound, stay finite, stay under full scale once level match has taken
// hold, sound different from every other preset, and do what its name says.

#include "tools/preset_sound/preset_sound.h"

#include "dsp/brunmoor_engine.h"
#include "dsp/state/factory_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace brunmoor::dsp;
using namespace preset_sound;

namespace {

constexpr double kFs = 48000.0;

const FactoryPreset& row(int i) { return getFactoryPresets()[static_cast<std::size_t>(i)]; }

class FactoryPresetSound : public ::testing::TestWithParam<int> {};

TEST_P(FactoryPresetSound, IsFiniteAudibleAndBelowFullScaleOnceLevelMatchHasSettled) {
    const FactoryPreset& preset = row(GetParam());
    auto engine = BrunmoorEngine::tryCreate(kFs);
    ASSERT_NE(engine, nullptr);

    for (Signal s : kAllSignals) {
        loadPreset(*engine, preset.params);
        const StereoBuffer out = render(*engine, makeSignal(s, kFs, 0.5));
        EXPECT_TRUE(allFinite(out)) << preset.name << " on " << signalName(s);
        // A 0 dBFS-peak input sits around -13 dBFS RMS; -40 dBFS would mean the
        // preset all but swallows it.
        EXPECT_GT(rmsDb(out), -40.0) << preset.name << " on " << signalName(s);
    }

    // Drums peaking at 0 dBFS: the level match needs a few hundred milliseconds
    // to measure the loudness; from then on the output stays under 0 dBFS.
    loadPreset(*engine, preset.params);
    const StereoBuffer out = render(*engine, makeSignal(Signal::Drums, kFs, 2.0));
    EXPECT_LE(peakAbs(out, static_cast<std::size_t>(0.5 * kFs)), 1.0) << preset.name;
}

INSTANTIATE_TEST_SUITE_P(AllRows, FactoryPresetSound, ::testing::Range(0, kFactoryPresetCount),
                         [](const ::testing::TestParamInfo<int>& info) { return "Row" + std::to_string(info.param); });

// Every preset heard once on the full listening session (four signals, a
// burst and a click) in one test, since hearing them all is the cost; the
// bars follow. The last entry is the neutral plate (the default settings),
// the yardstick for bright.
std::vector<Listening> hearEveryPreset() {
    const ListeningInputs inputs = makeListeningInputs(kFs);
    std::vector<Listening> heard(kFactoryPresetCount + 1);
    std::atomic<int> next{0};
    std::atomic<bool> created{true};
    const auto worker = [&] {
        auto engine = BrunmoorEngine::tryCreate(kFs);
        if (!engine) {
            created = false;
            return;
        }
        for (int i; (i = next.fetch_add(1)) <= kFactoryPresetCount;) {
            const BrunmoorParams p = i < kFactoryPresetCount ? row(i).params : BrunmoorParams{};
            heard[static_cast<std::size_t>(i)] = listen(*engine, p, inputs);
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    if (!created) heard.clear();
    return heard;
}

TEST(FactoryPresetListening, EveryPresetDoesWhatItsNameSaysAndSoundsUnlikeAnyOther) {
    const std::vector<Listening> heard = hearEveryPreset();
    ASSERT_EQ(heard.size(), static_cast<std::size_t>(kFactoryPresetCount + 1));
    const auto at = [&](int i) -> const Listening& { return heard[static_cast<std::size_t>(i)]; };

    for (int a = 0; a < kFactoryPresetCount; ++a)
        for (int b = a + 1; b < kFactoryPresetCount; ++b)
            EXPECT_GE(profileDistance(at(a).profile, at(b).profile), kDistinctPresetsDb)
                << row(a).name << " / " << row(b).name;

    // Tremolo and saw-gate rows pulse at their LFO rate.
    for (int i : {33, 48, 60}) EXPECT_GE(at(i).lfoPulseDb, kAudiblePulseDb) << row(i).name;

    // Self-oscillating and infinite rows ring on (a negative T60: still
    // ringing when the measure ended).
    for (int i : {3, 41, 52, 53}) {
        const double t60 = at(i).t60;
        EXPECT_TRUE(t60 < 0.0 || t60 >= kSelfOscillationT60) << row(i).name << ": " << t60 << " s";
    }

    // Air, crisp, crystalline and glass rows ring brighter than the neutral plate.
    const double neutral = at(kFactoryPresetCount).tailCentroidHz;
    ASSERT_GT(neutral, 0.0);
    for (int i : {10, 28, 36, 46, 57})
        EXPECT_GE(at(i).tailCentroidHz, kBrightTailRatio * neutral) << row(i).name << " against " << neutral << " Hz";

    // Drip and dispersive springs let the chirp be heard.
    for (int i : {2, 21, 42, 54}) {
        EXPECT_GE(at(i).chirp.sweepMs, kAudibleChirpMs) << row(i).name;
        EXPECT_GE(at(i).chirp.prominenceDb, kAudibleChirpDb) << row(i).name;
    }
}

}  // namespace
