// Constants of the saturation circuits, read back from the code and checked
// against the values and physical relations they are built from.

#include "dsp/circuits/diode_bridge_stage_1975.h"
#include "dsp/circuits/faraday_transformer_stage.h"
#include "dsp/circuits/multi_topology_drive_channel.h"
#include "dsp/circuits/pentode_stage_ef86.h"
#include "dsp/circuits/tube_stage_12ax7.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace brunmoor::dsp;

namespace {
// Magnitude of a first-order section (b0 + b1 z^-1) / (1 + a1 z^-1) at f.
double sectionGain(double b0, double b1, double a1, double f, double fs) {
    const double w = 2.0 * std::numbers::pi * f / fs;
    const double nr = b0 + b1 * std::cos(w), ni = -b1 * std::sin(w);
    const double dr = 1.0 + a1 * std::cos(w), di = -a1 * std::sin(w);
    return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
}

// Steady-state gain of a chain of filters for a sine at f, by simulation
// (amplitude from the in-phase and quadrature correlations).
template <typename Step>
double measuredGain(Step step, double f, double fs) {
    const int settle = static_cast<int>(fs * 0.05);
    const int measure = static_cast<int>(fs * 0.1);
    double si = 0.0, co = 0.0;
    for (int i = 0; i < settle + measure; ++i) {
        const double ph = 2.0 * std::numbers::pi * f * i / fs;
        const double y = step(std::sin(ph));
        if (i >= settle) {
            si += y * std::sin(ph);
            co += y * std::cos(ph);
        }
    }
    return 2.0 * std::hypot(si, co) / measure;
}
}  // namespace

TEST(CoreAlloys, GainNormalisationMatchesTheSmallSignalSusceptibility) {
    struct Case { const char* name; MagneticCoreAlloySpec spec; double invLinGain; };
    const Case cases[] = {
        {"nickel", kCoreAlloyPresets[0], 640.755},
        {"silicon steel", kCoreAlloyPresets[1], 2112.61},
        {"ferrite", kCoreAlloyPresets[2], 936.69},
        {"default", MagneticCoreAlloySpec{}, 1136.06},
    };
    for (const auto& c : cases) {
        FaradayTransformerStage t;
        t.setRate(192000.0);
        EXPECT_NEAR(t.configureAlloy(c.spec), c.invLinGain, 0.01) << c.name;
        EXPECT_EQ(t.invLinGain(), t.configureAlloy(c.spec)) << c.name;
    }
    // The constructed channel carries the default alloy until a circuit is selected.
    MultiTopologyDriveChannel ch;
    EXPECT_NEAR(ch.transformer().invLinGain(), 1136.06, 0.01);
}

TEST(DriveChannelFilters, CornersAndGainsFollowTheRate) {
    for (double fs : {32000.0, 96000.0, 192000.0, 384000.0}) {
        SCOPED_TRACE(fs);
        MultiTopologyDriveChannel ch;
        ch.prepare(fs);

        // Final DC blocker: a 5 Hz corner.
        EXPECT_DOUBLE_EQ(ch.outputDcAlpha(), std::exp(-10.0 * std::numbers::pi / fs));

        // Bass restorer: 4.2 at DC, about 1 at high frequencies.
        const auto& br = ch.bassRestorer();
        EXPECT_NEAR((br.b0_ + br.b1_) / (1.0 + br.a1_), 4.2, 1e-9);
        EXPECT_NEAR(sectionGain(br.b0_, br.b1_, br.a1_, 5000.0, fs), 1.0, 0.01);

        // Emphasis pair: unity at DC, 1/22 at the top; post is the exact inverse.
        double b0, b1, a1, c0, c1, ca1;
        ch.preEmphasis(b0, b1, a1);
        ch.postEmphasis(c0, c1, ca1);
        EXPECT_NEAR(sectionGain(b0, b1, a1, 0.0, fs), 1.0, 1e-12);
        EXPECT_NEAR(sectionGain(b0, b1, a1, fs / 2.0, fs), 1.0 / 22.0, 1e-12);
        EXPECT_NEAR(sectionGain(b0, b1, a1, 780.0, fs), std::sqrt((1.0 + 1.0 / (22.0 * 22.0)) / 2.0), 1e-3);
        for (double f : {50.0, 780.0, 3000.0, 15000.0})
            EXPECT_NEAR(sectionGain(b0, b1, a1, f, fs) * sectionGain(c0, c1, ca1, f, fs), 1.0, 1e-12) << f;

        // Input low-pass at 21.5 kHz, never above 0.48 fs.
        EXPECT_NEAR(ch.inputLowPass().cachedCutoff_, 21500.0, 0.0);
        EXPECT_DOUBLE_EQ(ch.inputLowPass().maxFc_, 0.48 * fs);
    }
}

TEST(DriveChannelFilters, AirRestorersFlattenTheLowPassesUpToTheirPole) {
    struct Case { double fs, poleHz; };
    for (const Case c : {Case{96000.0, 40320.0}, Case{192000.0, 72000.0}, Case{384000.0, 72000.0}}) {
        SCOPED_TRACE(c.fs);
        MultiTopologyDriveChannel ch;
        ch.prepare(c.fs);
        // Each low-pass with its restorer becomes a single pole at poleHz.
        const double tPole = std::tan(std::numbers::pi * c.poleHz / c.fs);
        for (double f : {1000.0, 10000.0, 20000.0}) {
            auto lp1 = ch.inputLowPass();
            auto r1 = ch.airRestorer1();
            auto lp2 = ch.interstageLowPass();
            auto r2 = ch.airRestorer2();
            const double withRestorers = measuredGain(
                [&](double x) { return r2.process(lp2.process(r1.process(lp1.process(x)))); }, f, c.fs);
            const double r = std::tan(std::numbers::pi * f / c.fs) / tPole;
            EXPECT_NEAR(withRestorers, 1.0 / (1.0 + r * r), 1e-3) << f;

            auto lpOnly = ch.inputLowPass();
            auto lpOnly2 = ch.interstageLowPass();
            const double lowPassesOnly =
                measuredGain([&](double x) { return lpOnly2.process(lpOnly.process(x)); }, f, c.fs);
            if (f == 20000.0) {
                EXPECT_LT(lowPassesOnly, 0.6);  // what the restorers give back
            }
        }
    }
}

TEST(OperatingPoints, TubesRestOnTheirDcEquations) {
    PentodeStageEF86 p;
    p.setRate(192000.0);
    p.reset();
    // Capacitors carry no current at rest: Ohm's law at each node.
    EXPECT_NEAR((p.v_supply() - p.plateVoltage()) / p.r_plate(), p.plateCurrent(), 1e-9);
    EXPECT_NEAR((p.v_supply() - p.screenVoltage()) / p.r_screen(), p.screenCurrent(), 1e-9);
    EXPECT_NEAR(p.cathodeVoltage() / p.r_cathode(), p.plateCurrent() + p.screenCurrent(), 1e-9);
    EXPECT_LT(p.plateVoltage(), p.screenVoltage());
    EXPECT_LT(p.screenVoltage(), 250.0);
    EXPECT_GT(p.cathodeVoltage(), 1.0);
    EXPECT_LT(p.cathodeVoltage(), 5.0);

    TubeStage12AX7 t;
    t.setRate(192000.0);
    t.reset();
    const double ig = TubeStage12AX7::gridCurrent(t.gridVoltage() - t.cathodeVoltage());
    EXPECT_NEAR((250.0 - t.supplyVoltage()) / 12000.0, t.plateCurrent(), 1e-9);
    EXPECT_NEAR((t.supplyVoltage() - t.plateVoltage()) / 100000.0, t.plateCurrent(), 1e-9);
    EXPECT_NEAR(t.cathodeVoltage() / 1500.0, t.plateCurrent() + ig, 1e-9);
    EXPECT_NEAR(-t.gridVoltage() / TubeStage12AX7::kGridResistor, ig, 1e-9);
    EXPECT_GT(t.supplyVoltage(), t.plateVoltage());
    EXPECT_LT(t.supplyVoltage(), 250.0);
    EXPECT_GT(t.cathodeVoltage(), 0.5);
    EXPECT_LT(t.cathodeVoltage(), 3.0);

    DiodeBridgeStage1975 d;
    EXPECT_EQ(d.nodeVoltage(), 0.0);
    EXPECT_EQ(DiodeBridgeStage1975::current(0.0), 0.0);
}
