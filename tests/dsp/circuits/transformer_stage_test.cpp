/*
 * Checks the magnetic core model and the transformer stage around it, from the Langevin function
 * up to the audio response. The core turns a field sample into a flux value and remembers its
 * magnetisation, so the loop and clamping tests depend on the sequence of fields applied. The
 * transformer tests set rate, alloy and reset before processing, then measure gain or compare two
 * stages sample by sample. The shared alloy presets supply the material limits that the
 * expectations are scaled by.
 */
#include "dsp/circuits/faraday_transformer_stage.h"
#include "dsp/circuits/jiles_atherton_core.h"
#include "dsp/circuits/multi_topology_drive_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace brunmoor::dsp;

namespace {
FaradayTransformerStage transformerWith(const MagneticCoreAlloySpec& spec, double fs = 192000.0) {
    FaradayTransformerStage t;
    t.setRate(fs);
    t.configureAlloy(spec);
    t.reset();
    return t;
}
}  // namespace

TEST(Langevin, MatchesCothMinusInverseOnEveryBranch) {
    // The values sit in pairs on either side of magnitudes 0.002, 4.8 and 25, with both signs
    // present, so a jump between neighbouring formulas would show.
    for (double x : {1e-4, -0.0015, 0.0021, 0.5, -2.0, 4.79, 4.81, -9.0, 24.9, 25.1, -300.0}) {
        double L, dL;
        JilesAthertonCore::evalLangevin(x, L, dL);
        const double ref = 1.0 / std::tanh(x) - 1.0 / x;
        // Near zero this reference subtracts large, nearly equal terms. At 1e-4 both are about
        // 1e8, leaving rounding errors near 1e-8, still well inside the 2e-6 tolerance.
        const double dref = 1.0 - 1.0 / (std::tanh(x) * std::tanh(x)) + 1.0 / (x * x);
        // The rational branch inherits the Padé tanh's error, largest near 4.8.
        EXPECT_NEAR(L, ref, 1e-6) << x;
        EXPECT_NEAR(dL, dref, 2e-6) << x;
    }
}

TEST(JilesAthertonCore, ZeroFieldKeepsTheCoreDemagnetised) {
    JilesAthertonCore core;
    core.configure(kCoreAlloyPresets[1]);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(core.processSample(0.0), 0.0);
    core.processSample(1e-14);  // below the step threshold
    EXPECT_EQ(core.magnetisation(), 0.0);
}

TEST(JilesAthertonCore, SlowLargeSineTracesAHysteresisLoop) {
    for (const auto& alloy : kCoreAlloyPresets) {
        JilesAthertonCore core;
        core.configure(alloy);
        const int period = 4000;
        double risingAtZero = 0.0, fallingAtZero = 0.0, maxAbsM = 0.0;
        for (int i = 0; i < 3 * period; ++i) {
            const double H = 2000.0 * std::sin(2.0 * std::numbers::pi * i / period);
            const double B = core.processSample(H);
            maxAbsM = std::fmax(maxAbsM, std::fabs(core.magnetisation()));
            // Both readings come from the third period, once the initial magnetisation curve is
            // past. The field crosses zero upwards at sample 8000 and downwards at 10000, so any
            // gap in B comes from the core's memory.
            if (i == 2 * period) risingAtZero = B;
            if (i == 2 * period + period / 2) fallingAtZero = B;
        }
        EXPECT_LT(risingAtZero, fallingAtZero - 0.01) << alloy.Ms;  // remanence
        EXPECT_LE(maxAbsM, alloy.Ms);
        EXPECT_GT(maxAbsM, 0.5 * alloy.Ms);  // driven well into saturation
    }
}

TEST(JilesAthertonCore, FieldIsClampedAndSmallerAlloysClampTheMagnetisation) {
    JilesAthertonCore core;
    core.configure(kCoreAlloyPresets[1]);
    double maxB = 0.0;
    for (int i = 0; i < 200; ++i) maxB = std::fmax(maxB, std::fabs(core.processSample(i % 2 ? -1e9 : 1e9)));
    EXPECT_LE(maxB, 1.0 + 4.0 * 50000.0 / kCoreAlloyPresets[1].Ms + 1e-12);
    // The last index, 199, is odd and applies -1e9, hence the negative sign. A zero tolerance
    // demands the exact float.
    EXPECT_NEAR(core.lastNormH(), -1.2f, 0.0f);

    for (int i = 0; i < 100; ++i) core.processSample(40000.0);
    // Guards the next check: unless the magnetisation already exceeds the smaller alloy's Ms,
    // configuring that alloy would have nothing to clamp.
    ASSERT_GT(core.magnetisation(), kCoreAlloyPresets[0].Ms);
    core.configure(kCoreAlloyPresets[0]);
    EXPECT_EQ(core.magnetisation(), kCoreAlloyPresets[0].Ms);
}

TEST(FaradayTransformer, TransparentAtSmallLevelsForEveryAlloy) {
    const double fs = 192000.0;
    for (const auto& alloy : kCoreAlloyPresets) {
        FaradayTransformerStage t = transformerWith(alloy, fs);
        double si = 0.0, co = 0.0;
        // 192000 samples hold exactly 1000 cycles of 192 samples, so the sine and cosine sums pick
        // out the fundamental without leakage from a partial cycle.
        const int settle = 20000, n = 192000;
        for (int i = 0; i < settle + n; ++i) {
            const double ph = 2.0 * std::numbers::pi * 1000.0 * i / fs;
            const double y = t.processSample(1e-3 * std::sin(ph), 900.0);
            if (i >= settle) {
                si += y * std::sin(ph);
                co += y * std::cos(ph);
            }
        }
        // hypot makes the amplitude independent of phase shift. One decibel either way allows a
        // gain of about 0.89 to 1.12.
        const double gainDb = 20.0 * std::log10(2.0 * std::hypot(si, co) / n / 1e-3);
        EXPECT_NEAR(gainDb, 0.0, 1.0) << alloy.Ms;
    }
}

TEST(FaradayTransformer, ShelfCornerAndRatioAreLimited) {
    struct Case { MagneticCoreAlloySpec asGiven, asUsed; };
    MagneticCoreAlloySpec base = kCoreAlloyPresets[2];
    auto with = [&](double corner, double ratio) {
        MagneticCoreAlloySpec s = base;
        s.cornerHz = corner;
        s.shelfRatio = ratio;
        return s;
    };
    // Each pair sets an out-of-range value beside the limit it must act as: 40 Hz, 600 Hz and
    // ratio 2. Identical output shows the limit is applied.
    const Case cases[] = {{with(10.0, 21.0), with(40.0, 21.0)},
                          {with(1000.0, 21.0), with(600.0, 21.0)},
                          {with(195.0, 1.0), with(195.0, 2.0)}};
    for (const auto& c : cases) {
        FaradayTransformerStage a = transformerWith(c.asGiven), b = transformerWith(c.asUsed);
        for (int i = 0; i < 5000; ++i) {
            // At 192 kHz the two sines lie near 92 Hz and 6.1 kHz, so the signal has content well
            // apart in frequency for a shelf difference to act on.
            const double x = 0.8 * std::sin(0.003 * i) + 0.2 * std::sin(0.2 * i);
            ASSERT_EQ(a.processSample(x, 1500.0), b.processSample(x, 1500.0)) << c.asGiven.cornerHz;
        }
    }
}
