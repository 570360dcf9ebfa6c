// Every factory preset rendered at 48 kHz on the shared test signals: it must
// make sound, stay finite, stay under full scale once level match has taken
// hold, and sound different from every other preset.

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

// Drums and vocal through every preset, with a short tail: spectrum and level
// envelope must tell each preset from every other one.
TEST(FactoryPresetSounds, NoTwoPresetsSoundNearlyAlike) {
    const StereoBuffer drums = makeSignal(Signal::Drums, kFs, 0.75, 0.5);
    const StereoBuffer vocal = makeSignal(Signal::Vocal, kFs, 0.75, 0.5);
    std::vector<SoundProfile> profiles(kFactoryPresetCount);
    std::atomic<int> next{0};
    std::atomic<bool> created{true};
    const auto worker = [&] {
        auto engine = BrunmoorEngine::tryCreate(kFs);
        if (!engine) {
            created = false;
            return;
        }
        for (int i; (i = next.fetch_add(1)) < kFactoryPresetCount;) {
            for (const StereoBuffer* in : {&drums, &vocal}) {
                loadPreset(*engine, row(i).params);
                appendToProfile(profiles[static_cast<std::size_t>(i)], render(*engine, *in), kFs);
            }
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    ASSERT_TRUE(created);

    for (int a = 0; a < kFactoryPresetCount; ++a)
        for (int b = a + 1; b < kFactoryPresetCount; ++b)
            EXPECT_GE(profileDistance(profiles[static_cast<std::size_t>(a)], profiles[static_cast<std::size_t>(b)]),
                      kNearIdenticalDb)
                << row(a).name << " / " << row(b).name;
}

}  // namespace
