#include "dsp/loudness/auto_gain_matcher.h"
#include "dsp/loudness/k_weighted_loudness_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace brunmoor::dsp;

namespace {

// Pink noise from white noise through a fixed set of one-poles (-3 dB per
// octave within about 0.05 dB over the audio band).
class PinkNoise {
public:
    explicit PinkNoise(unsigned seed) : rng_(seed) {}
    double next() {
        const double w = dist_(rng_);
        b0_ = 0.99886 * b0_ + w * 0.0555179;
        b1_ = 0.99332 * b1_ + w * 0.0750759;
        b2_ = 0.96900 * b2_ + w * 0.1538520;
        b3_ = 0.86650 * b3_ + w * 0.3104856;
        b4_ = 0.55000 * b4_ + w * 0.5329522;
        b5_ = -0.7616 * b5_ - w * 0.0168980;
        const double y = b0_ + b1_ + b2_ + b3_ + b4_ + b5_ + b6_ + w * 0.5362;
        b6_ = w * 0.115926;
        return 0.05 * y;
    }

private:
    std::mt19937 rng_;
    std::normal_distribution<double> dist_{0.0, 1.0};
    double b0_ = 0, b1_ = 0, b2_ = 0, b3_ = 0, b4_ = 0, b5_ = 0, b6_ = 0;
};

double db(double meanSquare) { return 10.0 * std::log10(meanSquare); }

}  // namespace

TEST(LoudnessTracker, KWeightingCoefficientsAt48kHz) {
    KWeightedLoudnessTracker t;
    t.prepare(48000.0);
    const BiquadFilter& s = t.shelf();
    EXPECT_NEAR(s.b0, 1.53512486, 1e-8);
    EXPECT_NEAR(s.b1, -2.69169619, 1e-8);
    EXPECT_NEAR(s.b2, 1.19839281, 1e-8);
    EXPECT_NEAR(s.a1, -1.69065929, 1e-8);
    EXPECT_NEAR(s.a2, 0.73248077, 1e-8);
    const BiquadFilter& h = t.highPass();
    EXPECT_NEAR(h.a1, -1.99004745, 1e-8);
    EXPECT_NEAR(h.a2, 0.99007225, 1e-8);
    EXPECT_NEAR(h.b0, 0.99502993, 1e-8);
    EXPECT_EQ(h.b1, -2.0 * h.b0);
    EXPECT_EQ(h.b2, h.b0);
    EXPECT_EQ(t.meanSquare(), 1e-8);
}

TEST(LoudnessTracker, WeightsLowsDownAndHighsUp) {
    // A full-scale sine has a mean square of 0.5; the weighting takes
    // about 0.7 dB at 1 kHz, +4 dB at 8 kHz and strongly cuts 20 Hz.
    struct Case { double freq, lowDb, highDb; };
    const Case cases[] = {{1000, -3.1, -2.2}, {8000, 0.6, 1.4}, {20, -30.0, -12.0}};
    for (const auto& c : cases) {
        KWeightedLoudnessTracker t;
        t.prepare(48000.0);
        for (int i = 0; i < 96000; ++i) {
            const double x = std::sin(2 * std::numbers::pi * c.freq * i / 48000.0);
            t.pushStereo(x, x);
        }
        EXPECT_GT(db(t.meanSquare()), c.lowDb) << c.freq << " Hz";
        EXPECT_LT(db(t.meanSquare()), c.highDb) << c.freq << " Hz";
    }
}

// A stand-in gain stage colours pink noise (saturation adds harmonics and
// changes the level); the matched output lands within 1 dB of the input's
// weighted loudness, measured by independent trackers over the last seconds.
TEST(AutoGainMatcher, MatchesOutputLoudnessToTheInputAcrossDriveSettings) {
    struct Case { double drive, mix; };
    const Case cases[] = {{1.0, 0.0}, {0.4, 1.0}, {1.0, 1.0}, {2.5, 1.0}, {4.0, 0.7}, {6.0, 1.0}};
    for (const auto& c : cases) {
        AutoGainMatcher m;
        m.prepare(48000.0);
        KWeightedLoudnessTracker inMeter, outMeter, rawMeter;
        inMeter.prepare(48000.0);
        outMeter.prepare(48000.0);
        rawMeter.prepare(48000.0);
        PinkNoise nl(1), nr(2);
        for (int i = 0; i < 48000 * 6; ++i) {
            const double dl = nl.next(), dr = nr.next();
            const double wl = std::tanh(c.drive * dl);
            const double wr = std::tanh(c.drive * dr);
            const double ml = c.mix * wl + (1 - c.mix) * dl;
            const double mr = c.mix * wr + (1 - c.mix) * dr;
            const double g = m.processSample(dl, dr, ml, mr);
            ASSERT_TRUE(std::isfinite(g));
            if (i >= 48000 * 3) {
                inMeter.pushStereo(dl, dr);
                outMeter.pushStereo(g * ml, g * mr);
                rawMeter.pushStereo(ml, mr);
            }
        }
        const double before = db(rawMeter.meanSquare()) - db(inMeter.meanSquare());
        const double after = db(outMeter.meanSquare()) - db(inMeter.meanSquare());
        EXPECT_LT(std::abs(after), 1.0) << "drive " << c.drive << " mix " << c.mix << ", unmatched " << before
                                         << " dB";
        EXPECT_GE(m.currentGain(), AutoGainMatcher::kMinGain);
        EXPECT_LE(m.currentGain(), AutoGainMatcher::kMaxGain);
    }
}

TEST(AutoGainMatcher, GainStaysWithinMinus12AndPlus9Db) {
    struct Case { double wetScale, expected; };
    const Case cases[] = {{4.0, 0.25}, {10.0, 0.25}, {0.1, 2.81838293}, {0.01, 2.81838293}};
    for (const auto& c : cases) {
        AutoGainMatcher m;
        m.prepare(48000.0);
        PinkNoise n(7);
        double minG = 10, maxG = 0;
        for (int i = 0; i < 48000 * 4; ++i) {
            const double d = 2.0 * n.next();
            const double g = m.processSample(d, d, c.wetScale * d, c.wetScale * d);
            minG = std::min(minG, g);
            maxG = std::max(maxG, g);
        }
        EXPECT_NEAR(m.targetGain(), c.expected, 0.01 * c.expected) << "wet x" << c.wetScale;
        EXPECT_GE(minG, 0.25);
        EXPECT_LE(maxG, 2.81838293);
    }
}

TEST(AutoGainMatcher, VeryQuietInputReturnsTheTargetToUnityAndQuietInputHoldsIt) {
    AutoGainMatcher m;
    m.prepare(48000.0);
    auto sine = [](int i, double a) { return a * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0); };
    for (int i = 0; i < 48000 * 2; ++i) {
        const double d = sine(i, 0.1);
        m.processSample(d, d, 10 * d, 10 * d);
    }
    ASSERT_EQ(m.targetGain(), 0.25);

    // Quiet input (between -55 and -45 dB) with a silent output: the target holds.
    int i = 0;
    for (; i < 48000 * 5; ++i) m.processSample(sine(i, 0.0045), sine(i, 0.0045), 0.0, 0.0);
    const double held = m.targetGain();
    EXPECT_LT(held, 0.9);
    for (int k = 0; k < 48000 * 2; ++k, ++i) m.processSample(sine(i, 0.0045), sine(i, 0.0045), 0.0, 0.0);
    EXPECT_EQ(m.targetGain(), held);

    // Very quiet input (about -58 dB, still playing): once the reference has
    // decayed below -55 dB the target moves 0.25 % of the way back to 1 every
    // eighth sample.
    int quiet = 0;
    for (; quiet < 48000 * 2 && m.targetGain() == held; ++quiet, ++i)
        m.processSample(sine(i, 0.0018), sine(i, 0.0018), 0.0, 0.0);
    EXPECT_GT(quiet, 48000 / 4) << "the reference must first decay below -55 dB";
    ASSERT_LT(quiet, 48000 * 2);
    ASSERT_FALSE(m.holding());
    const double gap = 1.0 - m.targetGain();
    for (int k = 0; k < 800; ++k, ++i) m.processSample(sine(i, 0.0018), sine(i, 0.0018), 0.0, 0.0);
    EXPECT_NEAR((1.0 - m.targetGain()) / gap, std::pow(0.9975, 100), 1e-12);
}

// When the playing stops, the slow reference falls faster than a reverb tail;
// matching on would pull the tail down and swing back seconds later. From the
// moment the dry input stops the gain holds, whatever the output does, and
// matching resumes when the input returns.
TEST(AutoGainMatcher, GainHoldsFromTheMomentTheInputStopsUntilItReturns) {
    AutoGainMatcher m;
    m.prepare(48000.0);
    PinkNoise n(11);
    for (int i = 0; i < 48000 * 3; ++i) {
        const double d = n.next();
        m.processSample(d, d, 0.5 * d, 0.5 * d);
    }
    const double matched = m.currentGain();
    EXPECT_NEAR(matched, 2.0, 0.1);

    // Silence in; out, a frozen sound at the level the output had, for ten
    // seconds. The gain stays within 1.5 dB of its value when the input stopped.
    const double outRms = 0.5 * std::sqrt(m.referenceTracker().meanSquare());
    double lo = matched, hi = matched;
    for (int i = 0; i < 48000 * 10; ++i) {
        const double tail = std::sqrt(2.0) * outRms * std::sin(0.05 * i);
        const double g = m.processSample(0.0, 0.0, tail, tail);
        lo = std::min(lo, g);
        hi = std::max(hi, g);
    }
    EXPECT_TRUE(m.holding());
    EXPECT_GT(20.0 * std::log10(lo / matched), -1.5);
    EXPECT_LT(20.0 * std::log10(hi / matched), 1.5);

    // The input returns four times louder than the output: matching resumes.
    for (int i = 0; i < 48000 * 2; ++i) {
        const double d = n.next();
        m.processSample(d, d, 0.25 * d, 0.25 * d);
    }
    EXPECT_FALSE(m.holding());
    EXPECT_NEAR(m.currentGain(), 2.81838293, 0.05);
}

TEST(AutoGainMatcher, PrepareRestartsTheAppliedGainAndKeepsTheTarget) {
    AutoGainMatcher m;
    m.prepare(48000.0);
    PinkNoise n(3);
    for (int i = 0; i < 48000 * 3; ++i) {
        const double d = n.next();
        m.processSample(d, d, 2 * d, 2 * d);
    }
    const double target = m.targetGain();
    EXPECT_NEAR(target, 0.5, 0.02);
    EXPECT_NEAR(m.currentGain(), target, 1e-3);

    m.prepare(96000.0);
    EXPECT_EQ(m.currentGain(), 1.0);
    EXPECT_EQ(m.targetGain(), target);
    // The applied gain glides back with its 80 ms time constant.
    for (int i = 0; i < 96000 / 2; ++i) {
        const double d = n.next();
        m.processSample(d, d, 2 * d, 2 * d);
    }
    EXPECT_NEAR(m.currentGain(), target, 0.02);

    m.reset();
    EXPECT_EQ(m.currentGain(), 1.0);
    EXPECT_EQ(m.targetGain(), 1.0);
    EXPECT_EQ(m.referenceTracker().meanSquare(), 1e-8);
}
