/*
 * Checks a diode bridge stage in two parts: its audio path against a static circuit solution, and
 * its chaos feedback path against closed-form resting values and bounds. Tests build bridges at a
 * chosen rate and reset them, so results start from rest. processSample drives the node voltage,
 * while stepChaosFeedback takes its own amount and time step and drives the chaos position and
 * velocity. State carries over between calls, so the order and number of calls are part of each
 * expectation.
 */
#include "dsp/circuits/diode_bridge_stage_1975.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace brunmoor::dsp;

namespace {
DiodeBridgeStage1975 bridgeAt(double fs) {
    DiodeBridgeStage1975 d;
    d.setRate(fs);
    d.reset();
    return d;
}

// Static node voltage for a source voltage u behind 2.2 kOhm (no capacitor current).
double staticNode(double u) {
    // Bisection on the current balance: a positive remainder means more current arrives through
    // the resistor than the diodes take, so the root lies above mid. The root must lie within 3.5
    // V of zero. 200 halvings of the 7 V bracket go far beyond double precision.
    double lo = -3.5, hi = 3.5;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if ((u - mid) / 2200.0 - DiodeBridgeStage1975::current(mid) > 0.0) lo = mid; else hi = mid;
    }
    return 0.5 * (lo + hi);
}
}  // namespace

TEST(DiodeBridgeStage, ZeroInputFromRestStaysExactlyZero) {
    DiodeBridgeStage1975 d = bridgeAt(192000.0);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(d.processSample(0.0), 0.0);
    EXPECT_EQ(d.nodeVoltage(), 0.0);
}

// A slow sine sees the static clipper: the node follows Gs (u - v) = i(v), and
// the two diodes clip the half-waves differently.
TEST(DiodeBridgeStage, SlowSineFollowsTheAsymmetricStaticCurve) {
    const double fs = 192000.0, f = 20.0, amp = 20.0;  // 4.4 V at the source
    DiodeBridgeStage1975 d = bridgeAt(fs);
    double top = 0.0, bottom = 0.0, worst = 0.0;
    // One period is 192000 / 20 = 9600 samples; the first only settles the stage and the second is
    // measured.
    for (int i = 0; i < static_cast<int>(fs / f) * 2; ++i) {
        const double x = amp * std::sin(2.0 * std::numbers::pi * f * i / fs);
        const double y = d.processSample(x);
        if (i > static_cast<int>(fs / f)) {
            worst = std::fmax(worst, std::fabs(y - 2.15 * staticNode(0.22 * x)));
            top = std::fmax(top, y);
            bottom = std::fmin(bottom, y);
        }
    }
    EXPECT_LT(worst, 2e-3);
    EXPECT_NEAR(top, 2.15 * staticNode(0.22 * amp), 1e-3);
    EXPECT_NEAR(bottom, 2.15 * staticNode(-0.22 * amp), 1e-3);
    EXPECT_LT(top + bottom, -0.02);  // the forward diode (0.34 V slope) clips the positive half earlier
}

TEST(DiodeBridgeStage, ExtremeInputsAreClampedAndTheNodeStaysInRange) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double fs : {8000.0, 32000.0, 384000.0}) {
        DiodeBridgeStage1975 a = bridgeAt(fs), b = bridgeAt(fs);
        for (int i = 0; i < 4000; ++i) {
            // Three samples of minus infinity alternate with three of 1e9. Exact equality with the
            // twin fed -80 and 80 pins the input limit at 80, infinities included.
            const double x = (i / 3) % 2 ? 1e9 : -inf;
            const double y = a.processSample(x);
            ASSERT_EQ(y, b.processSample((i / 3) % 2 ? 80.0 : -80.0));
            ASSERT_LE(std::fabs(y), 2.15 * 3.5);
        }
        DiodeBridgeStage1975 c = bridgeAt(fs);
        ASSERT_EQ(c.processSample(std::numeric_limits<double>::quiet_NaN()), 0.0);
    }
}

TEST(ChaosFeedback, PassesThroughAtLowAmountAndRestsWithoutDrive) {
    DiodeBridgeStage1975 d = bridgeAt(192000.0);
    const double dt = 1.0 / 48000.0;
    // These nonzero samples must leave the chaos state untouched, or the exact zeros expected
    // below would fail.
    for (double x : {-0.7, 0.0, 0.4}) EXPECT_EQ(d.stepChaosFeedback(x, 0.05, dt), x);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(d.stepChaosFeedback(0.0, 1.0, dt), 0.0);
    EXPECT_EQ(d.chaosPosition(), 0.0);
    EXPECT_EQ(d.chaosVelocity(), 0.0);
}

TEST(ChaosFeedback, SettlesInAWellAndRingsDownWhenTheAmountDrops) {
    const double dt = 1.0 / 48000.0;
    for (double push : {0.3, -0.3}) {
        DiodeBridgeStage1975 d = bridgeAt(192000.0);
        // The push is needed because zero is itself a resting point. After 50 steps, two seconds
        // without input let the position settle near 0.752 on the side of the push.
        for (int i = 0; i < 50; ++i) d.stepChaosFeedback(push, 1.0, dt);
        for (int i = 0; i < 96000; ++i) d.stepChaosFeedback(0.0, 1.0, dt);
        EXPECT_NEAR(d.chaosPosition(), std::copysign(std::sqrt(0.65 / 1.15), push), 1e-3);
        // Full depth g = 0.4 from amount 1.3 on: a zero feedback sample returns the offset.
        const double X = d.chaosPosition();
        const double y = d.stepChaosFeedback(0.0, 1.5, dt);
        const double Xn = d.chaosPosition();
        EXPECT_NEAR(y, 0.18 * 0.4 * std::tanh(1.7 * Xn), 1e-6);
        EXPECT_NEAR(Xn, X, 1e-4);
        for (int i = 0; i < 10; ++i) d.stepChaosFeedback(0.0, 0.0, dt);
        // At amount zero each step scales the position by 0.995, so ten steps take 0.752 to about
        // 0.715.
        EXPECT_NEAR(d.chaosPosition(), Xn * std::pow(0.995, 10), 1e-12);
    }
}

TEST(ChaosFeedback, StaysBoundedUnderHeavyFeedback) {
    DiodeBridgeStage1975 d = bridgeAt(192000.0);
    const double dt = 1.0 / 8000.0;  // coarsest host rate
    for (int i = 0; i < 80000; ++i) {
        const double x = 3.0 * std::sin(0.37 * i) + ((i % 101) ? 0.0 : 50.0);
        const double y = d.stepChaosFeedback(x, 1.5, dt);
        ASSERT_TRUE(std::isfinite(y));
        ASSERT_LE(std::fabs(d.chaosPosition()), 1.8);
        ASSERT_LE(std::fabs(d.chaosVelocity()), 18.0);
        // The factor 1.72 equals 1 + 0.4 * 1.8, full depth times the position limit; 0.072 is the
        // largest offset, 0.18 * 0.4.
        ASSERT_LE(std::fabs(y), std::fabs(x) * 1.72 + 0.072 + 1e-12);
    }
}
