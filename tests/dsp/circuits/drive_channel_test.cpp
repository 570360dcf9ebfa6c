#include "dsp/circuits/multi_topology_drive_channel.h"

#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

using namespace brunmoor::dsp;

namespace {
// Full drive: 30 dB of drive gain and the iron at 1.5.
const double kFullDrive = std::pow(10.0, 30.0 / 20.0) * 1.228;
constexpr double kFullHScale = 260.0 + 1150.0 * 1.5;

MultiTopologyDriveChannel channelFor(int circuit, double fs) {
    MultiTopologyDriveChannel ch;
    ch.prepare(fs);
    ch.selectCircuit(circuit);
    return ch;
}

enum class Signal { Sine, Noise, Silence };
}  // namespace

// Oversampled rates of the lowest host rate (8 kHz x 4) and the highest
// (384 kHz, run directly), plus 8 kHz as a worst case for the solvers.
TEST(DriveChannel, FullDriveGivesFiniteBoundedOutputAndReturnsToSilence) {
    for (int circuit = 0; circuit < 3; ++circuit) {
        for (double fs : {8000.0, 32000.0, 384000.0}) {
            for (Signal sig : {Signal::Sine, Signal::Noise, Signal::Silence}) {
                SCOPED_TRACE(testing::Message() << "circuit " << circuit << " fs " << fs << " signal "
                                                << static_cast<int>(sig));
                MultiTopologyDriveChannel ch = channelFor(circuit, fs);
                std::mt19937 rng(7);
                std::normal_distribution<double> noise(0.0, 1.0);
                const int n = static_cast<int>(fs / 4);
                double peak = 0.0;
                for (int i = 0; i < n; ++i) {
                    double x = 0.0;
                    if (sig == Signal::Sine) x = std::sin(2.0 * std::numbers::pi * 110.0 * i / fs);
                    if (sig == Signal::Noise) x = 0.5 * noise(rng);
                    const double y = ch.processOversampledSample(kFullDrive * x, kFullHScale);
                    ASSERT_TRUE(std::isfinite(y)) << i;
                    peak = std::fmax(peak, std::fabs(y));
                }
                if (sig == Signal::Silence) {
                    EXPECT_EQ(peak, 0.0);
                    continue;
                }
                // The restorers and the inverse emphasis lift what the circuit
                // generates near the top of the band, so the raw kernel output
                // may exceed full scale; it must stay finite and bounded.
                EXPECT_LT(peak, 2000.0);
                EXPECT_FALSE(ch.sanitizeState());
                // Two seconds of silence: every stage, the DC blockers and the
                // magnetised core settle, nothing keeps ringing.
                double tail = 0.0;
                for (int i = 0; i < static_cast<int>(2 * fs); ++i) {
                    const double y = ch.processOversampledSample(0.0, kFullHScale);
                    if (i > static_cast<int>(1.9 * fs)) tail = std::fmax(tail, std::fabs(y));
                }
                EXPECT_LT(tail, 1e-2 * peak);
            }
        }
    }
}

// Whether the triode settles after a loud passage must not hang on the last
// bit of what came before: at low rates its Miller modes were once damped so
// weakly that some drive levels one float step apart left it alternating at
// half the rate for good.
TEST(DriveChannel, TriodeSettlesAfterFullDriveWhateverTheLastBitOfTheDrive) {
    for (double fs : {8000.0, 32000.0}) {
        for (Signal sig : {Signal::Sine, Signal::Noise}) {
            for (int ulps = 0; ulps < 12; ++ulps) {
                SCOPED_TRACE(testing::Message() << "fs " << fs << " signal " << static_cast<int>(sig) << " drive + "
                                                << ulps << " ulp");
                MultiTopologyDriveChannel ch = channelFor(1, fs);
                std::mt19937 rng(7);
                std::normal_distribution<double> noise(0.0, 1.0);
                const double drive = kFullDrive * (1.0 + ulps * std::numeric_limits<double>::epsilon());
                double peak = 0.0;
                for (int i = 0; i < static_cast<int>(fs / 4); ++i) {
                    const double x = sig == Signal::Sine ? std::sin(2.0 * std::numbers::pi * 110.0 * i / fs)
                                                         : 0.5 * noise(rng);
                    peak = std::fmax(peak, std::fabs(ch.processOversampledSample(drive * x, kFullHScale)));
                }
                double tail = 0.0;
                for (int i = 0; i < static_cast<int>(fs); ++i) {
                    const double y = ch.processOversampledSample(0.0, kFullHScale);
                    if (i > static_cast<int>(0.9 * fs)) tail = std::fmax(tail, std::fabs(y));
                }
                EXPECT_LT(tail, 1e-2 * peak);
            }
        }
    }
}

TEST(DriveChannel, ModerateSineThroughEachCircuitIsSaturatedButNearUnity) {
    // A 1 kHz sine at the default drive (9 dB) and iron (0.55), 4x oversampled at 48 kHz.
    const double fs = 192000.0, drive = std::pow(10.0, 9.0 / 20.0) * 1.228, hScale = 260.0 + 1150.0 * 0.55;
    for (int circuit = 0; circuit < 3; ++circuit) {
        MultiTopologyDriveChannel ch = channelFor(circuit, fs);
        double si = 0.0, co = 0.0, peak = 0.0;
        const int settle = static_cast<int>(0.3 * fs), n = static_cast<int>(0.2 * fs);
        for (int i = 0; i < settle + n; ++i) {
            const double ph = 2.0 * std::numbers::pi * 1000.0 * i / fs;
            const double y = ch.processOversampledSample(drive * 0.25 * std::sin(ph), hScale);
            if (i >= settle) {
                si += y * std::sin(ph);
                co += y * std::cos(ph);
                peak = std::fmax(peak, std::fabs(y));
            }
        }
        const double fundamental = 2.0 * std::hypot(si, co) / n;
        EXPECT_GT(fundamental, 0.05) << circuit;
        EXPECT_LT(peak, 10.0) << circuit;
    }
}

TEST(DriveChannel, SelectingACircuitLoadsItsAlloyAndOutOfRangeKeepsIt) {
    MultiTopologyDriveChannel ch = channelFor(2, 192000.0);
    EXPECT_EQ(ch.transformer().spec().Ms, kCoreAlloyPresets[2].Ms);
    ch.selectCircuit(3);
    EXPECT_EQ(ch.circuit(), 3);
    EXPECT_EQ(ch.transformer().spec().Ms, kCoreAlloyPresets[2].Ms);
    ch.selectCircuit(-1);
    EXPECT_EQ(ch.transformer().spec().cornerHz, kCoreAlloyPresets[2].cornerHz);
    ch.selectCircuit(0);
    EXPECT_EQ(ch.transformer().spec().Ms, kCoreAlloyPresets[0].Ms);
    // prepare keeps the selected circuit and its alloy
    ch.prepare(96000.0);
    EXPECT_EQ(ch.circuit(), 0);
    EXPECT_EQ(ch.transformer().spec().Ms, kCoreAlloyPresets[0].Ms);
}

TEST(DriveChannel, OutOfRangeCircuitSilencesThePreampAndTheTailDecays) {
    MultiTopologyDriveChannel ch = channelFor(0, 192000.0);
    for (int i = 0; i < 20000; ++i) ch.processOversampledSample(20.0 * std::sin(0.01 * i), 900.0);
    ch.selectCircuit(3);
    double last = 1.0;
    for (int i = 0; i < 192000 * 2; ++i) last = ch.processOversampledSample(20.0 * std::sin(0.01 * i), 900.0);
    EXPECT_LT(std::fabs(last), 1e-4);
}

TEST(DriveChannel, ResetReturnsToTheFreshState) {
    for (int circuit = 0; circuit < 3; ++circuit) {
        MultiTopologyDriveChannel used = channelFor(circuit, 192000.0);
        for (int i = 0; i < 5000; ++i) used.processOversampledSample(30.0 * std::sin(0.02 * i), 1500.0);
        used.reset();
        MultiTopologyDriveChannel fresh = channelFor(circuit, 192000.0);
        for (int i = 0; i < 3000; ++i) {
            const double x = 3.0 * std::sin(0.013 * i);
            ASSERT_EQ(used.processOversampledSample(x, 700.0), fresh.processOversampledSample(x, 700.0)) << circuit;
        }
    }
}

TEST(DriveChannel, NonFiniteStateIsClearedAtBlockEnd) {
    for (int circuit = 0; circuit < 3; ++circuit) {
        MultiTopologyDriveChannel ch = channelFor(circuit, 192000.0);
        for (int i = 0; i < 100; ++i) ch.processOversampledSample(std::sin(0.05 * i), 900.0);
        // A non-finite field scale poisons the transformer's filter state.
        ch.processOversampledSample(1.0, std::numeric_limits<double>::quiet_NaN());
        EXPECT_FALSE(std::isfinite(ch.processOversampledSample(0.5, 900.0)));
        EXPECT_TRUE(ch.sanitizeState());
        EXPECT_FALSE(ch.sanitizeState());
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(std::isfinite(ch.processOversampledSample(std::sin(0.05 * i), 900.0)));
    }
}

TEST(DriveChannel, AudioThreadCallsNeverAllocate) {
    MultiTopologyDriveChannel ch = channelFor(0, 192000.0);
    const auto before = orvalis::test::allocationCount();
    for (int circuit : {0, 1, 2, 3}) {
        ch.selectCircuit(circuit);
        for (int i = 0; i < 2000; ++i) ch.processOversampledSample(40.0 * std::sin(0.03 * i), 1985.0);
        ch.diodeBridge().stepChaosFeedback(0.5, 1.2, 1.0 / 48000.0);
        ch.sanitizeState();
    }
    ch.reset();
    EXPECT_EQ(orvalis::test::allocationCount(), before);
}
