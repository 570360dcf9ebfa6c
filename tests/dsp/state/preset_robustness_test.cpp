// Hard inputs through the factory presets: silence, full-scale noise, a 0 dBFS
// square, NaN/infinity bursts (as the plug-in instance hands them on: zeros)
// and subnormal floats. The output must stay finite and within the soft
// limit's ceiling, and within a second of the hard input ending the engine must
// be back to normal on silence: no DC, and no level that grows instead of
// dying away.
//
// Every preset runs every case at 48 kHz; a set of presets covering every
// routing, circuit and latency mode runs all rates and block sizes.

#include "tools/preset_sound/preset_sound.h"

#include "dsp/brunmoor_engine.h"
#include "dsp/state/factory_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <tuple>

using namespace brunmoor::dsp;
using namespace preset_sound;

namespace {

// The soft limit's ceiling: nothing the engine writes exceeds it.
constexpr double kOutputCeiling = 1.95;
// Below this a recovering output counts as silent (-60 dBFS).
constexpr double kQuietDb = -60.0;

const FactoryPreset& row(int i) { return getFactoryPresets()[static_cast<std::size_t>(i)]; }

StereoBuffer followedBySilence(const StereoBuffer& in, double fs, double seconds) {
    StereoBuffer out(in.size() + static_cast<std::size_t>(seconds * fs));
    std::copy(in.l.begin(), in.l.end(), out.l.begin());
    std::copy(in.r.begin(), in.r.end(), out.r.begin());
    return out;
}

// Checks a render whose input went silent at `silenceStart` and stayed silent
// for one second. A preset built to self-oscillate may ring on by itself; it
// only has to stay finite and bounded.
void expectBackToNormal(const StereoBuffer& out, double fs, std::size_t silenceStart, bool selfOscillating,
                        const std::string& what) {
    ASSERT_TRUE(allFinite(out)) << what;
    EXPECT_LE(peakAbs(out), kOutputCeiling) << what;
    if (selfOscillating) return;

    const std::size_t quarter = static_cast<std::size_t>(0.25 * fs);
    const std::size_t end = silenceStart + static_cast<std::size_t>(fs);
    ASSERT_LE(end, out.size());
    const double early = rmsDb(out, silenceStart, silenceStart + quarter);
    const double late = rmsDb(out, end - quarter, end);
    // A saturated core settles back over a few hundred milliseconds; by then any
    // DC left is below -50 dBFS, or, under a reverb tail still ringing, 20 dB
    // below the tail (whose lowest modes alone leave a mean of that order over
    // a quarter of a second).
    const double lateRms = std::pow(10.0, late / 20.0);
    EXPECT_LE(dcOffset(out, end - quarter, end), std::max(3.2e-3, 0.1 * lateRms)) << what << ", tail " << late << " dB";
    if (late > kQuietDb) {
        EXPECT_LE(late, early + 1.0) << what << ": the tail grows on silence";
    }
}

// A quiet input (silence, or subnormals that flush to zero) leaves the
// engine silent.
void expectSilent(const StereoBuffer& out, const std::string& what) {
    ASSERT_TRUE(allFinite(out)) << what;
    EXPECT_LE(peakAbs(out), 1e-5) << what;
}

void runHardCase(BrunmoorEngine& engine, const FactoryPreset& preset, HardCase c, double fs, int block,
                 double hardSeconds) {
    loadPreset(engine, preset.params);
    const StereoBuffer hard = cleanedForEngine(makeHardCase(c, fs, hardSeconds, 7u + static_cast<unsigned>(c)));
    const StereoBuffer out = render(engine, followedBySilence(hard, fs, 1.0), block);
    const std::string label = std::string(preset.name) + " " + hardCaseName(c);
    if (c == HardCase::Silence || c == HardCase::Denormals)
        expectSilent(out, label);
    else
        expectBackToNormal(out, fs, hard.size(), std::strstr(preset.tags, "Self-Osc") != nullptr, label);
}

// ---- every preset, every case, 48 kHz --------------------------------------

class EveryPresetHardInput : public ::testing::TestWithParam<int> {};

TEST_P(EveryPresetHardInput, StaysFiniteBoundedAndRecoversWithinASecond) {
    constexpr double kFs = 48000.0;
    auto engine = BrunmoorEngine::tryCreate(kFs);
    ASSERT_NE(engine, nullptr);
    for (int c = 0; c < kHardCaseCount; ++c)
        runHardCase(*engine, row(GetParam()), static_cast<HardCase>(c), kFs, 64, 0.25);
}

INSTANTIATE_TEST_SUITE_P(AllRows, EveryPresetHardInput, ::testing::Range(0, kFactoryPresetCount),
                         [](const ::testing::TestParamInfo<int>& info) { return "Row" + std::to_string(info.param); });

// ---- representative presets at every rate and block size ------------------

// Pure circuit with each circuit (1, 8) and zero latency (35); spring with the
// triode (2) and the diode bridge pushed to self-oscillation (3); plate with
// the triode (5), with zero latency (16) and with the diode bridge (53).
constexpr int kRepresentativeRows[] = {1, 8, 35, 2, 3, 5, 16, 53};
constexpr double kRates[] = {8000.0, 44100.0, 96000.0, 384000.0};
constexpr int kBlocks[] = {1, 7, 64, 2048, 8192};

using RateBlock = std::tuple<double, int>;
class RepresentativePresetsAtEveryRate : public ::testing::TestWithParam<RateBlock> {};

TEST_P(RepresentativePresetsAtEveryRate, StayFiniteBoundedAndRecoverWithinASecond) {
    const auto [fs, block] = GetParam();
    auto engine = BrunmoorEngine::tryCreate(fs);
    ASSERT_NE(engine, nullptr);
    // Each rate and block size runs two of the representative presets, in
    // rotation, so every preset meets every rate and every block size.
    const int rateIndex = static_cast<int>(std::find(std::begin(kRates), std::end(kRates), fs) - std::begin(kRates));
    const int blockIndex =
        static_cast<int>(std::find(std::begin(kBlocks), std::end(kBlocks), block) - std::begin(kBlocks));
    constexpr int kRows = static_cast<int>(std::size(kRepresentativeRows));
    for (int k = 0; k < 2; ++k) {
        const int r = kRepresentativeRows[(2 * (rateIndex + blockIndex) + k) % kRows];
        for (HardCase c : {HardCase::FullScaleSquare, HardCase::NonFiniteBursts, HardCase::Denormals})
            runHardCase(*engine, row(r), c, fs, block, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(Grid, RepresentativePresetsAtEveryRate,
                         ::testing::Combine(::testing::ValuesIn(kRates), ::testing::ValuesIn(kBlocks)),
                         [](const ::testing::TestParamInfo<RateBlock>& info) {
                             return std::to_string(static_cast<int>(std::get<0>(info.param))) + "Hz_block" +
                                    std::to_string(std::get<1>(info.param));
                         });

// ---- non-finite input reaching the engine itself ---------------------------

// The engine leaves input cleaning to its owner. Should a NaN or infinity get
// through anyway, the engine must still be recoverable: reset() brings it back
// to silence on silence and to a finite, audible output on music. (A NaN
// reaching the envelope follower makes the modulated tone cutoff NaN; the
// filter's coefficient cache must not keep it past the reset.)
TEST(EngineNonFiniteInput, ResetRecoversFromRawNaNAndInfinity) {
    constexpr double kFs = 48000.0;
    auto engine = BrunmoorEngine::tryCreate(kFs);
    ASSERT_NE(engine, nullptr);
    const StereoBuffer raw = makeHardCase(HardCase::NonFiniteBursts, kFs, 0.2, 3);
    const StereoBuffer music = makeSignal(Signal::Vocal, kFs, 0.4);
    for (int r : kRepresentativeRows) {
        loadPreset(*engine, row(r).params);
        render(*engine, raw);
        engine->reset();
        expectSilent(render(*engine, StereoBuffer(static_cast<std::size_t>(0.1 * kFs))), row(r).name);
        const StereoBuffer out = render(*engine, music);
        EXPECT_TRUE(allFinite(out)) << row(r).name;
        EXPECT_GT(rmsDb(out), -40.0) << row(r).name;
    }
}

}  // namespace
