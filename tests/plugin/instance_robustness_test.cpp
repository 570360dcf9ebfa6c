// Raw NaN and infinity bursts through the instance's audio entry points, as a
// misbehaving host or upstream plug-in would send them. The instance cleans
// them (non-finite samples, and in the 64-bit path doubles beyond float range,
// enter as 0), so the output is exactly that of the cleaned input; within a
// second of the bad input ending the effect is back to normal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dsp/state/factory_presets.h"
#include "instance_fixture.h"

namespace {

using namespace instance_test;
using brunmoor::dsp::getFactoryPresets;

// The soft limit's ceiling: nothing the engine writes exceeds it.
constexpr double kOutputCeiling = 1.95;
constexpr double kHardSeconds = 0.1;
constexpr double kSilenceSeconds = 1.0;
constexpr double kMusicSeconds = 0.2;

enum class Width { Float32, Float64 };

struct Signals {
    std::vector<double> rawL, rawR;      // what the host sends
    std::vector<double> cleanL, cleanR;  // what the instance must make of it
    std::size_t hardEnd = 0;             // first sample of the silence
    std::size_t musicStart = 0;
};

// Loud noise with runs of NaN (left), +Inf (both), -Inf (right) and, for the
// 64-bit path, finite doubles too large for a float; then silence; then
// moderate noise.
Signals makeSignals(double fs, Width width, unsigned seed) {
    const auto len = [fs](double s) { return static_cast<std::size_t>(s * fs); };
    Signals s;
    s.hardEnd = len(kHardSeconds);
    s.musicStart = s.hardEnd + len(kSilenceSeconds);
    const std::size_t n = s.musicStart + len(kMusicSeconds);
    s.rawL.assign(n, 0.0);
    s.rawR.assign(n, 0.0);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (std::size_t i = 0; i < s.hardEnd; ++i) {
        s.rawL[i] = u(rng);
        s.rawR[i] = u(rng);
    }
    for (std::size_t i = s.musicStart; i < n; ++i) {
        s.rawL[i] = 0.4 * u(rng);
        s.rawR[i] = 0.4 * u(rng);
    }
    s.cleanL = s.rawL;
    s.cleanR = s.rawR;

    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::size_t burst = std::max<std::size_t>(1, len(0.002));
    const std::size_t period = len(0.02);
    int kind = 0;
    for (std::size_t start = len(0.005); start + burst <= s.hardEnd; start += period, ++kind) {
        for (std::size_t i = start; i < start + burst; ++i) {
            switch (kind % 4) {
                case 0: s.rawL[i] = kNaN; s.cleanL[i] = 0.0; break;
                case 1: s.rawL[i] = s.rawR[i] = kInf; s.cleanL[i] = s.cleanR[i] = 0.0; break;
                case 2: s.rawR[i] = -kInf; s.cleanR[i] = 0.0; break;
                default:
                    if (width == Width::Float64) {
                        s.rawL[i] = 1e300;
                        s.rawR[i] = -4.0e38;  // beyond float range, finite as a double
                        s.cleanL[i] = s.cleanR[i] = 0.0;
                    } else {
                        s.rawL[i] = s.rawR[i] = kNaN;
                        s.cleanL[i] = s.cleanR[i] = 0.0;
                    }
                    break;
            }
        }
    }
    return s;
}

// Runs the whole signal through the entry point of the given width in blocks
// of `block` samples, stereo in and out; returns the output as doubles.
void runInstance(BrunmoorPluginInstance& inst, Width width, const std::vector<double>& inL,
                 const std::vector<double>& inR, int block, std::vector<double>& outL, std::vector<double>& outR) {
    const std::size_t n = inL.size();
    outL.assign(n, 0.0);
    outR.assign(n, 0.0);
    if (width == Width::Float64) {
        for (std::size_t pos = 0; pos < n; pos += static_cast<std::size_t>(block)) {
            const int m = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), n - pos));
            inst.processAudio(inL.data() + pos, inR.data() + pos, outL.data() + pos, outR.data() + pos, 2, 2, m);
        }
        return;
    }
    // Converted as a host would: NaN and infinities stay what they are.
    std::vector<float> fL(inL.begin(), inL.end()), fR(inR.begin(), inR.end());
    std::vector<float> oL(n), oR(n);
    for (std::size_t pos = 0; pos < n; pos += static_cast<std::size_t>(block)) {
        const int m = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), n - pos));
        inst.processAudio(fL.data() + pos, fR.data() + pos, oL.data() + pos, oR.data() + pos, 2, 2, m);
    }
    std::copy(oL.begin(), oL.end(), outL.begin());
    std::copy(oR.begin(), oR.end(), outR.begin());
}

double rmsDb(const std::vector<double>& l, const std::vector<double>& r, std::size_t from, std::size_t to) {
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i) s += l[i] * l[i] + r[i] * r[i];
    return 10.0 * std::log10(std::max(s / (2.0 * static_cast<double>(to - from)), 1e-20));
}

double dcOffset(const std::vector<double>& l, const std::vector<double>& r, std::size_t from, std::size_t to) {
    double a = 0.0, b = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        a += l[i];
        b += r[i];
    }
    return std::max(std::fabs(a), std::fabs(b)) / static_cast<double>(to - from);
}

// Pure circuit with each circuit (1, 8) and zero latency (35); spring with the
// triode (2) and the diode bridge pushed to self-oscillation (3); plate with
// the triode (5), with zero latency (16) and with the diode bridge (53).
constexpr int kRows[] = {1, 8, 35, 2, 3, 5, 16, 53};
// 4x, 2x and 1x oversampling.
constexpr double kRates[] = {44100.0, 96000.0, 192000.0};
// One sample, an odd size, the engine's chunk, and a block cut into chunks.
constexpr int kBlocks[] = {1, 61, 2048, 5000};

using Case = std::tuple<Width, double, int>;
class InstanceNonFiniteInput : public ::testing::TestWithParam<Case> {};

TEST_P(InstanceNonFiniteInput, IsCleanedExactlyAndTheEffectRecoversWithinASecond) {
    const auto [width, fs, block] = GetParam();
    const int rateIndex = static_cast<int>(std::find(std::begin(kRates), std::end(kRates), fs) - std::begin(kRates));
    const int blockIndex =
        static_cast<int>(std::find(std::begin(kBlocks), std::end(kBlocks), block) - std::begin(kBlocks));
    constexpr int kRowCount = static_cast<int>(std::size(kRows));
    // Each case runs two of the rows, in rotation, so every row meets every
    // rate and block size, in both widths.
    for (int k = 0; k < 2; ++k) {
        const int row = kRows[(2 * (rateIndex + blockIndex) + k + (width == Width::Float64 ? 1 : 0)) % kRowCount];
        const auto& preset = getFactoryPresets()[static_cast<std::size_t>(row)];
        const std::string what = std::string(preset.name) + " at " + std::to_string(static_cast<int>(fs)) +
                                 " Hz, blocks of " + std::to_string(block);
        const Signals sig = makeSignals(fs, width, 17u + static_cast<unsigned>(row));

        auto raw = makeInstance();
        auto clean = makeInstance();
        for (auto* inst : {raw.get(), clean.get()}) {
            inst->prepare(fs);
            inst->loadPreset(row, false);
        }
        std::vector<double> outL, outR, refL, refR;
        runInstance(*raw, width, sig.rawL, sig.rawR, block, outL, outR);
        runInstance(*clean, width, sig.cleanL, sig.cleanR, block, refL, refR);

        // Exactly what the cleaned input gives, sample for sample.
        std::size_t firstDiff = outL.size();
        for (std::size_t i = 0; i < outL.size() && firstDiff == outL.size(); ++i) {
            if (std::memcmp(&outL[i], &refL[i], sizeof(double)) != 0 ||
                std::memcmp(&outR[i], &refR[i], sizeof(double)) != 0)
                firstDiff = i;
        }
        EXPECT_EQ(firstDiff, outL.size()) << what << ": differs from the cleaned input's output";

        // Finite and bounded throughout.
        double peak = 0.0;
        bool finite = true;
        for (std::size_t i = 0; i < outL.size(); ++i) {
            finite = finite && std::isfinite(outL[i]) && std::isfinite(outR[i]);
            peak = std::max({peak, std::fabs(outL[i]), std::fabs(outR[i])});
        }
        ASSERT_TRUE(finite) << what;
        EXPECT_LE(peak, kOutputCeiling) << what;

        // Back to normal within a second of silence: no DC, no tail that grows
        // (a preset built to self-oscillate may ring on by itself) ...
        const std::size_t quarter = static_cast<std::size_t>(0.25 * fs);
        const std::size_t end = sig.musicStart;
        if (std::strstr(preset.tags, "Self-Osc") == nullptr) {
            EXPECT_LE(dcOffset(outL, outR, end - quarter, end), 3.2e-3) << what;
            const double early = rmsDb(outL, outR, sig.hardEnd, sig.hardEnd + quarter);
            const double late = rmsDb(outL, outR, end - quarter, end);
            if (late > -60.0) {
                EXPECT_LE(late, early + 1.0) << what << ": the tail grows on silence";
            }
        }
        // ... and new input is heard again.
        EXPECT_GT(rmsDb(outL, outR, sig.musicStart, outL.size()), -45.0) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Grid, InstanceNonFiniteInput,
                         ::testing::Combine(::testing::Values(Width::Float32, Width::Float64),
                                            ::testing::ValuesIn(kRates), ::testing::ValuesIn(kBlocks)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(std::get<0>(info.param) == Width::Float32 ? "f32_" : "f64_") +
                                    std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz_block" +
                                    std::to_string(std::get<2>(info.param));
                         });

}  // namespace
