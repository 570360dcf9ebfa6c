/*
 * Checks the envelope follower and the multi-shape LFO by running them sample by sample and
 * comparing their state with closed-form values. Both must be prepared with a sample rate before
 * they process, since their time constants and phase steps are counted in samples. The follower
 * tests cover level weighting, attack and release, and the clamping of times. The LFO tests cover
 * its seeded generator, its shapes, its rate limits and the glide of the sample and hold.
 */
#include "dsp/modulation/audio_envelope_follower.h"
#include "dsp/dsp_math.h"
#include "dsp/modulation/modulation_matrix.h"
#include "dsp/modulation/multi_shape_mod_lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace brunmoor::dsp;

TEST(EnvelopeFollower, ConstantFullScaleInputSettlesAtTheShapedValue) {
    AudioEnvelopeFollower env;
    env.prepare(48000);
    env.updateTimes(12.0, 220.0);
    // One second is over 80 attack constants, so what is left of the approach lies far below the
    // 1e-9 tolerance.
    for (int i = 0; i < 48000; ++i) env.process(1.0, -1.0);
    EXPECT_NEAR(env.rawEnvelope(), 1.0, 1e-9);
    EXPECT_NEAR(env.value(), 2.25 / 2.35, 1e-9);
}

TEST(EnvelopeFollower, WeightsThePeakAboveTheMeanAndFollowsItsTimes) {
    AudioEnvelopeFollower env;
    env.prepare(48000);
    env.updateTimes(10.0, 100.0);
    // One-sided input: 0.65 of the peak plus 0.35 of the mean magnitude.
    for (int i = 0; i < 48000; ++i) env.process(0.0, 0.5);
    // The peak is 0.5 and the mean magnitude 0.25, so the level is 0.325 + 0.0875 = 0.4125.
    EXPECT_NEAR(env.rawEnvelope(), 0.5 * (0.65 + 0.175), 1e-9);

    // Attack and release reach 1 - 1/e of a step after their time constant.
    env.reset();
    // 480 samples are 10 ms at 48 kHz, exactly one attack constant.
    for (int i = 0; i < 480; ++i) env.process(1.0, 1.0);
    EXPECT_NEAR(env.rawEnvelope(), 1.0 - std::exp(-1.0), 2e-3);
    // Fill the envelope back to 1 first, so that the 4800 release samples (100 ms) start from a
    // known level and end at 1/e.
    for (int i = 0; i < 48000; ++i) env.process(1.0, 1.0);
    for (int i = 0; i < 4800; ++i) env.process(0.0, 0.0);
    EXPECT_NEAR(env.rawEnvelope(), std::exp(-1.0), 2e-3);

    // Silence decays to exactly zero, never into denormals.
    for (int i = 0; i < 48000 * 10; ++i) env.process(0.0, 0.0);
    // A hundred release constants leave about 1e-44, still an ordinary double, so exact zero
    // requires the follower to snap small levels to zero.
    EXPECT_EQ(env.rawEnvelope(), 0.0);
    EXPECT_EQ(env.value(), 0.0);
}

TEST(EnvelopeFollower, TimesAreClampedAndCachedAtPrepareDefaults) {
    AudioEnvelopeFollower env;
    env.prepare(4000);  // runs at 8 kHz at least
    EXPECT_EQ(env.attackMs(), 12.0);
    EXPECT_EQ(env.releaseMs(), 180.0);
    // 12 ms at the raised rate of 8 kHz is 96 samples; at 4 kHz it would be 48.
    EXPECT_NEAR(env.attackCoefficient(), 1.0 - std::exp(-1.0 / 96.0), 1e-15);

    struct Case { double atk, rel, expAtk, expRel; };
    // Rows below, above and inside the limits: attack stays in 0.5 to 500 ms, release in 5 to 4000
    // ms.
    const Case cases[] = {{0.0, 1.0, 0.5, 5.0}, {900.0, 1e5, 500.0, 4000.0}, {30.0, 300.0, 30.0, 300.0}};
    for (const auto& c : cases) {
        env.updateTimes(c.atk, c.rel);
        EXPECT_EQ(env.attackMs(), c.expAtk);
        EXPECT_EQ(env.releaseMs(), c.expRel);
    }
    // The last row left 30 and 300 ms in force. A change of 0.00005 ms is too small to count, so
    // neither the stored time nor the coefficient may move.
    const double alpha = env.attackCoefficient();
    env.updateTimes(30.0 + 0.5e-4, 300.0);
    EXPECT_EQ(env.attackMs(), 30.0);
    EXPECT_EQ(env.attackCoefficient(), alpha);
    // The shortest attack at 8 kHz spans four samples.
    env.updateTimes(0.1, 300.0);
    EXPECT_NEAR(env.attackCoefficient(), 1.0 - std::exp(-0.25), 1e-15);
}

TEST(ModLfo, GeneratorDrawsOneTargetPerCycleFromTheSeed) {
    // xorshift(13, 17, 5) from 680553096, computed independently.
    const std::uint32_t states[] = {2649650536u, 992527849u, 1361801283u, 3678598546u};
    // Each target comes from the low 16 bits of its state, e.g. 2649650536 & 0xFFFF = 30056, and
    // 30056 / 32767.5 - 1 = -0.08275.
    const double targets[] = {-0.08274967574578473, 0.5461966887922485, -0.12294193942168308,
                              0.9185473411154346};

    MultiShapeModLfo lfo;
    lfo.prepare(48000);
    EXPECT_EQ(lfo.generatorState(), 680553096u);
    EXPECT_EQ(lfo.sampleHoldTarget(), -0.16771190966659033);
    EXPECT_EQ(MultiShapeModLfo::kInitialTarget, (680553096u & 0xFFFF) / 32767.5 - 1.0);

    // 10 Hz at 48 kHz: 4800 samples per cycle; the target changes only at the wraps.
    int draws = 0;
    double lastTarget = lfo.sampleHoldTarget();
    for (int i = 0; i < 4 * 4800 + 10; ++i) {
        lfo.processSample(10.0, LfoWaveform::SmoothSampleHold);
        // Draws are noticed by a change of target, which works because neighbouring targets in the
        // list differ.
        if (lfo.sampleHoldTarget() != lastTarget) {
            // Stops the test before a surplus draw could index past the four expected entries.
            ASSERT_LT(draws, 4);
            // One sample of slack allows for rounding in the accumulated phase.
            EXPECT_NEAR(i + 1, 4800 * (draws + 1), 1) << "draw " << draws;
            EXPECT_EQ(lfo.generatorState(), states[draws]);
            EXPECT_EQ(lfo.sampleHoldTarget(), targets[draws]);
            lastTarget = lfo.sampleHoldTarget();
            ++draws;
        }
    }
    EXPECT_EQ(draws, 4);

    // Reset restores the seed too, so a restarted LFO repeats the same sequence.
    lfo.reset();
    EXPECT_EQ(lfo.generatorState(), 680553096u);
    EXPECT_EQ(lfo.phase(), 0.0);
    EXPECT_EQ(lfo.lastOutput(), 0.0);
}

TEST(ModLfo, ShapesAtQuarterPoints) {
    // 1 Hz at 48 kHz; values after a quarter, half and three quarters of a cycle.
    struct Case { int shape; double q1, q2, q3; double tol; };
    // Row 7 expects the same value as row 4. Both mix two sines, the second running 0.618 of a
    // cycle further per cycle.
    const Case cases[] = {
        {0, 1.0, 0.0, -1.0, 1e-9},
        {1, 0.0, 1.0, 0.0, 1e-9},
        // The saw's 3.5 ms slew lags the ramp (slope 2 per second) by 0.007.
        {2, -0.507, -0.007, 0.493, 2e-4},
        {4, 0.64 * 1.0 + 0.36 * std::sin(2 * M_PI * (0.25 + 0.61803398875 * 0.25)), 0.0, 0.0, 1e-9},
        {7, 0.64 * 1.0 + 0.36 * std::sin(2 * M_PI * (0.25 + 0.61803398875 * 0.25)), 0.0, 0.0, 1e-9},
    };
    for (const auto& c : cases) {
        MultiShapeModLfo lfo;
        lfo.prepare(48000);
        double v[3];
        // i runs on across the quarters, and v[q] keeps the last sample of each. Sample 12000 must
        // already read phase 0.25, so the phase advances before the shape is taken; one step late
        // would put the triangle off by about 8e-5.
        for (int q = 0, i = 0; q < 3; ++q) {
            for (; i < 12000 * (q + 1); ++i) v[q] = lfo.processSample(1.0, static_cast<LfoWaveform>(c.shape));
        }
        EXPECT_NEAR(v[0], c.q1, c.tol) << "shape " << c.shape;
        // Shapes 4 and 7 are compared at the first quarter alone; their other two entries are
        // fillers.
        if (c.shape <= 2) {
            EXPECT_NEAR(v[1], c.q2, c.tol) << "shape " << c.shape;
            EXPECT_NEAR(v[2], c.q3, c.tol) << "shape " << c.shape;
        }
    }
}

TEST(ModLfo, RateIsClampedToItsRange) {
    struct Case { double rate, effective; };
    const Case cases[] = {{0.0, 0.02}, {-5.0, 0.02}, {100.0, 25.0}, {3.0, 3.0}};
    for (const auto& c : cases) {
        MultiShapeModLfo lfo;
        lfo.prepare(8000);
        // At 8 kHz the slowest rate, 0.02 Hz, takes 400000 samples per cycle and the fastest, 25
        // Hz, takes 320.
        const int samplesPerCycle = static_cast<int>(std::round(8000 / c.effective));
        // If no wrap is seen this stays -1 and the comparison below fails.
        int wrapAt = -1;
        double prev = 0.0;
        for (int i = 0; i < samplesPerCycle + 5 && wrapAt < 0; ++i) {
            lfo.processSample(c.rate, LfoWaveform::Sine);
            if (lfo.phase() < prev) wrapAt = i + 1;
            prev = lfo.phase();
        }
        EXPECT_NEAR(wrapAt, samplesPerCycle, 1) << "rate " << c.rate;
    }
}

TEST(ModLfo, SampleAndHoldGlidesWithItsTimeConstant) {
    MultiShapeModLfo lfo;
    lfo.prepare(48000);
    // Run to just past the first wrap at 1 Hz, then watch the glide to the new target.
    for (int i = 0; i < 48000; ++i) lfo.processSample(1.0, LfoWaveform::SmoothSampleHold);
    const double start = lfo.lastOutput();
    const double target = lfo.sampleHoldTarget();
    // If the wrap had not happened yet, the output would already sit near the target and the
    // fraction below would mean nothing.
    ASSERT_NE(target, MultiShapeModLfo::kInitialTarget);
    for (int i = 0; i < 864; ++i) lfo.processSample(1.0, LfoWaveform::SmoothSampleHold);  // 18 ms
    // Dividing by the whole step makes the check independent of which target was drawn: after one
    // 18 ms constant about 63% of the way is covered.
    EXPECT_NEAR((lfo.lastOutput() - start) / (target - start), 1.0 - std::exp(-1.0), 2e-3);
}

