/*
 * Runs the pentode and triode stage models first as bare current laws and then as working
 * circuits. The law tests compare each analytic partial they read with a central difference taken
 * through the same evaluation call. The circuit tests start from a stage at rest, feed it one
 * sample at a time and then read back voltages, currents or sub-step counts. A stage carries its
 * state from sample to sample, so the results depend on the order and number of the samples, and
 * separate cases build fresh stages.
 */
#include "dsp/circuits/pentode_stage_ef86.h"
#include "dsp/circuits/tube_stage_12ax7.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brunmoor::dsp;

namespace {
constexpr double kRate = 192000.0;

// The rate is set before the reset, so the resting state is taken up with the rate already in
// place. Returning by value gives each caller its own stage, which lets two of them run side by
// side without sharing state.
PentodeStageEF86 restingPentode(double fs = kRate) {
    PentodeStageEF86 p;
    p.setRate(fs);
    p.reset();
    return p;
}
TubeStage12AX7 restingTriode(double fs = kRate) {
    TubeStage12AX7 t;
    t.setRate(fs);
    t.reset();
    return t;
}
}  // namespace

// Newton's method relies on these; a wrong partial shows only as slow or failed
// convergence. The tolerance covers the x^0.4 approximation, whose own slope
// differs from 0.4 x^-0.6 by a few parts in 1e5.
TEST(PentodeTubeLaw, PartialsMatchFiniteDifferences) {
    const PentodeStageEF86 p = restingPentode();
    struct Point { double vp, vg2, vk, vg; };
    const Point points[] = {
        {105.0, 119.0, 2.4, 0.0},   // operating point
        {40.0, 150.0, 3.0, 1.5},    // low plate: knee and screen stealing
        {240.0, 200.0, 0.5, -6.0},  // near cut-off
        {8.0, 30.0, 10.0, 12.0},    // grid driven positive
    };
    for (const auto& pt : points) {
        PentodeStageEF86::Currents c{}, hi{}, lo{};
        p.evalCurrentsAndPartials(pt.vp, pt.vg2, pt.vk, pt.vg, c);
        // The difference spans 2h = 2e-5 V. That is small against the curvature of the law, yet
        // far above the spacing of doubles near 100 V (about 1.4e-14), so rounding of the voltages
        // costs only about one part in 1e9.
        const double h = 1e-5;
        // The measured slope sets the tolerance: 1e-4 of its size, plus 1e-12 so that a slope
        // close to zero near cut-off is not held to an impossibly small margin.
        auto check = [&](double dIp, double dIg2, double analyticIp, double analyticIg2, const char* var) {
            EXPECT_NEAR(analyticIp, dIp, 1e-4 * std::fabs(dIp) + 1e-12) << var << " at vp " << pt.vp;
            EXPECT_NEAR(analyticIg2, dIg2, 1e-4 * std::fabs(dIg2) + 1e-12) << var << " at vp " << pt.vp;
        };
        p.evalCurrentsAndPartials(pt.vp + h, pt.vg2, pt.vk, pt.vg, hi);
        p.evalCurrentsAndPartials(pt.vp - h, pt.vg2, pt.vk, pt.vg, lo);
        check((hi.ip - lo.ip) / (2 * h), (hi.ig2 - lo.ig2) / (2 * h), c.dIp_dvp, c.dIg2_dvp, "vp");
        p.evalCurrentsAndPartials(pt.vp, pt.vg2 + h, pt.vk, pt.vg, hi);
        p.evalCurrentsAndPartials(pt.vp, pt.vg2 - h, pt.vk, pt.vg, lo);
        check((hi.ip - lo.ip) / (2 * h), (hi.ig2 - lo.ig2) / (2 * h), c.dIp_dvg2, c.dIg2_dvg2, "vg2");
        p.evalCurrentsAndPartials(pt.vp, pt.vg2, pt.vk + h, pt.vg, hi);
        p.evalCurrentsAndPartials(pt.vp, pt.vg2, pt.vk - h, pt.vg, lo);
        check((hi.ip - lo.ip) / (2 * h), (hi.ig2 - lo.ig2) / (2 * h), c.dIp_dvk, c.dIg2_dvk, "vk");
    }
}

TEST(TriodeTubeLaw, PartialsMatchFiniteDifferences) {
    const TubeStage12AX7 t = restingTriode();
    struct Point { double vpk, vgk; };
    // Two of the four points have a positive vgk (0.5 and 2.0) and two a negative one, so the
    // partials are checked on both sides of zero grid voltage.
    for (const Point pt : {Point{170.0, -1.0}, Point{30.0, 0.5}, Point{250.0, -3.5}, Point{2.0, 2.0}}) {
        TubeStage12AX7::PlateCurrent c{}, hi{}, lo{};
        t.evalPlateCurrentAndPartials(pt.vpk, pt.vgk, c);
        const double h = 1e-5;
        t.evalPlateCurrentAndPartials(pt.vpk + h, pt.vgk, hi);
        t.evalPlateCurrentAndPartials(pt.vpk - h, pt.vgk, lo);
        const double dvpk = (hi.ip - lo.ip) / (2 * h);
        EXPECT_NEAR(c.dIp_dvpk, dvpk, 1e-4 * std::fabs(dvpk) + 1e-12) << pt.vpk;
        t.evalPlateCurrentAndPartials(pt.vpk, pt.vgk + h, hi);
        t.evalPlateCurrentAndPartials(pt.vpk, pt.vgk - h, lo);
        const double dvgk = (hi.ip - lo.ip) / (2 * h);
        EXPECT_NEAR(c.dIp_dvgk, dvgk, 1e-4 * std::fabs(dvgk) + 1e-12) << pt.vgk;
    }
    for (double vgk : {-1.0, -0.2, 0.0, 0.7}) {
        double d = 0.0;
        // The slope comes back through the optional second argument; the difference below calls
        // the same function without it. The values of vgk lie on both sides of zero and on zero
        // itself.
        TubeStage12AX7::gridCurrent(vgk, &d);
        const double fd = (TubeStage12AX7::gridCurrent(vgk + 1e-6) - TubeStage12AX7::gridCurrent(vgk - 1e-6)) / 2e-6;
        EXPECT_NEAR(d, fd, 1e-6 * std::fabs(fd) + 1e-12) << vgk;
    }
}

// The state after reset must be a true equilibrium at each rate. If it were only close, the stage
// would creep towards the real one and the output would leave zero during the quarter second
// (2,000 samples at 8 kHz, 96,000 at 384 kHz).
TEST(TubeStages, SilenceFromRestStaysSilentAtTheOperatingPoint) {
    for (double fs : {8000.0, 32000.0, 192000.0, 384000.0}) {
        PentodeStageEF86 p = restingPentode(fs);
        TubeStage12AX7 t = restingTriode(fs);
        const double vp0 = p.plateVoltage(), vt0 = t.plateVoltage();
        for (int i = 0; i < static_cast<int>(fs / 4); ++i) {
            ASSERT_NEAR(p.processSample(0.0), 0.0, 1e-12) << fs;
            ASSERT_NEAR(t.processSample(0.0), 0.0, 1e-12) << fs;
        }
        EXPECT_NEAR(p.plateVoltage(), vp0, 1e-9);
        EXPECT_NEAR(t.plateVoltage(), vt0, 1e-9);
        EXPECT_EQ(t.lastSubSteps(), t.quietSubSteps());  // quiet grid: no refinement
        // Says that one quiet sub-step lasts no longer than one period of kLowestStepRate. A low
        // sample rate must therefore split its samples, while a rate at or above that limit needs
        // no split.
        EXPECT_LE(1.0 / (fs * t.quietSubSteps()), 1.0 / TubeStage12AX7::kLowestStepRate);
        if (fs >= TubeStage12AX7::kLowestStepRate) {
            EXPECT_EQ(t.quietSubSteps(), 1);
        }
    }
}

TEST(TubeStages, InputsBeyondEightyVoltsAndNonFiniteInputsAreClamped) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // `same` is the finite input that must act exactly like `in`.
    struct Case { double in, same; };
    for (const Case c : {Case{1000.0, 80.0}, Case{-500.0, -80.0}, Case{inf, 80.0}, Case{-inf, -80.0}, Case{nan, 0.0}}) {
        PentodeStageEF86 pa = restingPentode(), pb = restingPentode();
        TubeStage12AX7 ta = restingTriode(), tb = restingTriode();
        // The odd input arrives at samples 3, 10, 17 and so on, with a small sine between, so its
        // after-effects on the state are compared too. Exact equality is fair because both stages
        // start alike and run the same arithmetic, and a NaN that got into the state would fail
        // it, since NaN equals nothing.
        for (int i = 0; i < 200; ++i) {
            const double x = (i % 7 == 3) ? c.in : 0.3 * std::sin(0.01 * i);
            const double y = (i % 7 == 3) ? c.same : x;
            ASSERT_EQ(pa.processSample(x), pb.processSample(y)) << c.in;
            ASSERT_EQ(ta.processSample(x), tb.processSample(y)) << c.in;
        }
    }
}

// The cathode current has a floor: E = (E1 + sqrt(E1^2 + 0.12)) / 2 >= sqrt(0.03)
// because E1 >= 0, so a grid far below cut-off leaves about 74 uA flowing, not
// zero; the plate settles a few volts below the supply and the output's DC part
// decays through the coupling high-pass.
TEST(PentodeStage, GridFarBelowCutOffLeavesTheFloorCurrentAndTheOutputDecays) {
    PentodeStageEF86 p = restingPentode();
    double last = 0.0;
    for (int i = 0; i < static_cast<int>(kRate); ++i) last = p.processSample(-80.0);
    const double floorIk = std::pow(std::sqrt(0.03), 1.4) / 1150.0;
    EXPECT_GT(p.plateCurrent(), 0.5 * floorIk);
    // The plate gets only part of the cathode current, the screen takes the rest, so the floor is
    // an upper bound. Between half and all of 74 uA, 82 kOhm drops about 3 to 6 V, which puts the
    // plate at roughly 244 to 247 V and inside the limits below.
    EXPECT_LE(p.plateCurrent(), floorIk * (1.0 + 1e-6));
    EXPECT_NEAR(p.plateVoltage(), 250.0 - 82000.0 * p.plateCurrent(), 0.05);
    EXPECT_LT(p.plateVoltage(), 250.0);
    EXPECT_GT(p.plateVoltage(), 240.0);
    EXPECT_NEAR(last, 0.0, 1e-6);
}

TEST(TriodeStage, GridConductionClampsAndSubStepsWhenDrivenPositive) {
    TubeStage12AX7 t = restingTriode();
    // Each level is held for 2,000 samples, about 10 ms. The negative one must leave the count at
    // a single sub-step, so the 2 seen later comes from the positive drive.
    for (int i = 0; i < 2000; ++i) t.processSample(-20.0);
    EXPECT_EQ(t.lastSubSteps(), 1);
    for (int i = 0; i < 2000; ++i) t.processSample(20.0);
    EXPECT_EQ(t.lastSubSteps(), 2);
    // 20 V behind 68 kOhm: grid current holds the grid within a volt of the cathode.
    EXPECT_LT(t.gridVoltage() - t.cathodeVoltage(), 1.0);
    EXPECT_GT(t.gridVoltage() - t.cathodeVoltage(), -0.2);
}

TEST(TriodeStage, SupplySagsUnderLoadAndRecovers) {
    TubeStage12AX7 t = restingTriode();
    const double rest = t.supplyVoltage();
    double lowest = rest, highest = rest;
    for (int i = 0; i < static_cast<int>(kRate); ++i) {
        // The input swings between 2 and 10 V and so stays positive throughout, which keeps the
        // load on the supply for the whole second.
        t.processSample(6.0 + 4.0 * std::sin(2.0 * 3.141592653589793 * 100.0 * i / kRate));  // grid held hot
        lowest = std::fmin(lowest, t.supplyVoltage());
        highest = std::fmax(highest, t.supplyVoltage());
    }
    EXPECT_LT(lowest, rest - 3.0);
    EXPECT_GE(lowest, 50.0);
    EXPECT_LE(highest, 260.0);
    // Two seconds of silence give the supply time to climb back to within 0.05 V of its resting
    // value.
    for (int i = 0; i < static_cast<int>(2 * kRate); ++i) t.processSample(0.0);
    EXPECT_NEAR(t.supplyVoltage(), rest, 0.05);
}

TEST(TubeStages, ConstantInputDecaysThroughTheCouplingHighPass) {
    PentodeStageEF86 p = restingPentode();
    TubeStage12AX7 t = restingTriode();
    double firstP = 0.0, firstT = 0.0, lastP = 0.0, lastT = 0.0;
    for (int i = 0; i < static_cast<int>(kRate); ++i) {
        lastP = p.processSample(-1.0);
        lastT = t.processSample(-1.0);
        // Sample 100 is about 0.5 ms after the step, while the response is still large. The last
        // sample comes a full second after the step and must have fallen below a thousandth of it,
        // that is by 60 dB.
        if (i == 100) {
            firstP = lastP;
            firstT = lastT;
        }
    }
    // Both stages must first have answered the step, so that the ratios below are measured against
    // a real signal.
    EXPECT_GT(std::fabs(firstP), 1e-3);
    EXPECT_GT(std::fabs(firstT), 1e-3);
    EXPECT_LT(std::fabs(lastP), 1e-3 * std::fabs(firstP));
    EXPECT_LT(std::fabs(lastT), 1e-3 * std::fabs(firstT));
}
