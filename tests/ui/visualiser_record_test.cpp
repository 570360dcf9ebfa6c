// ctest-labels: visualiser
// The visualiser's uniform record and peak holds: what a frame hands to the
// pixel function, from the telemetry, three parameters and the clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

#include "dsp/metal_visual_telemetry.h"
#include "ui/visualiser/peak_hold.h"
#include "ui/visualiser/uniform_fill.h"

using namespace brunmoor::ui;
using brunmoor::dsp::MetalVisualTelemetry;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Sets only the four per-channel peaks that the holds follow; the other telemetry fields keep
// their defaults.
MetalVisualTelemetry withLevels(float db) {
    MetalVisualTelemetry t;
    t.inputPeakDbL = t.inputPeakDbR = t.outputPeakDbL = t.outputPeakDbR = db;
    return t;
}

}  // namespace

TEST(VisualiserPeakHold, OneFrameFollowsTheBallisticsTable) {
    struct Case {
        const char* what;
        float hold, age, level;
        double dt;
        float wantHold, wantAge;
    };
    // The rows pin a time step clamped to 0.001..0.1 s and a fall of 18 dB per second. A 0.5 s
    // frame counts as 0.1 s, so a falling hold goes from -6 to -6 - 18 * 0.1 = -7.8 and its age
    // from 2.0 to 2.1. In the row starting at -39.9 the same fall would give -41.7, and the live
    // level stops it at -40.
    const Case cases[] = {
        {"a held peak only ages", -6, 0.0f, -40, 0.016, -6, 0.016f},
        {"a 0.5 s frame ages a hold by 0.1 s", -6, 0.0f, -40, 0.5, -6, 0.1f},
        {"a 0.5 s frame lowers a falling hold by 1.8 dB", -6, 2.0f, -40, 0.5, -7.8f, 2.1f},
        {"a 0.0001 s frame counts as 0.001 s", -6, 2.0f, -40, 0.0001, -6.018f, 2.001f},
        {"a clock that stalls counts as 0.001 s", -6, 2.0f, -40, 0.0, -6.018f, 2.001f},
        {"a clock that runs backwards counts as 0.001 s", -6, 2.0f, -40, -3.0, -6.018f, 2.001f},
        {"a jump of an hour counts as 0.1 s", -6, 2.0f, -40, 3600.0, -7.8f, 2.1f},
        {"a falling hold never drops below the live level", -39.9f, 2.0f, -40, 0.1, -40, 2.1f},
        {"a rise resets hold and age at once", -20, 0.9f, -3, 0.016, -3, 0.0f},
        {"a level equal to the hold restarts the hold", -10, 1.0f, -10, 0.016, -10, 0.0f},
        {"a broken hold reads as the meter floor", std::nanf(""), 0.5f, -50, 0.016, -50, 0.0f},
    };
    for (const Case& c : cases) {
        PeakHoldState s;
        s.holdDb.fill(c.hold);
        s.ageSec.fill(c.age);
        s.lastFrameTimeSec = 100.0;
        // The state's last frame is at 100.0, so the difference the update sees is exactly the
        // row's dt, negative for the clock that runs backwards.
        updatePeakHoldBallistics(s, withLevels(c.level), 100.0 + c.dt);
        // The four channels start with the same hold, age and level, so a channel left out of the
        // update shows up as a mismatch.
        for (int ch = 0; ch < kMeterChannelCount; ++ch) {
            EXPECT_NEAR(s.holdDb[static_cast<std::size_t>(ch)], c.wantHold, 1e-4) << c.what;
            EXPECT_NEAR(s.ageSec[static_cast<std::size_t>(ch)], c.wantAge, 1e-5) << c.what;
        }
    }
}

TEST(VisualiserPeakHold, AHoldAfterADropStaysThenFallsAt18DbPerSecondToTheLevel) {
    PeakHoldState s;
    s.lastFrameTimeSec = 0.0;
    // The first update puts the hold at -6 dB whatever the time step, because a rise is taken at
    // once and resets the age.
    updatePeakHoldBallistics(s, withLevels(-6.0f), 0.0);
    const double frame = 1.0 / 60.0;
    std::optional<float> at1_1, at2_15;
    // Five seconds are enough to reach the live level: 34 dB at 18 dB per second take about 1.9 s,
    // after a holding time of a little over 1.1 s.
    for (int i = 1; i <= 5 * 60; ++i) {
        const double now = i * frame;
        updatePeakHoldBallistics(s, withLevels(-40.0f), now);
        if (i == 66) at1_1 = s.holdDb[0];    // 1.10 s after the drop
        if (i == 129) at2_15 = s.holdDb[0];  // 2.15 s
    }
    EXPECT_FLOAT_EQ(*at1_1, -6.0f);
    // At 18 dB per second, -24 dB means the fall began about 1 s earlier, near 1.15 s after the
    // drop. The tolerance is one frame's fall, 0.3 dB, since the fall can only begin on a frame.
    EXPECT_NEAR(*at2_15, -24.0f, 18.0f * frame + 1e-3f);
    EXPECT_FLOAT_EQ(s.holdDb[0], -40.0f);
}

TEST(VisualiserPeakHold, EachMeterChannelHoldsItsOwnLevel) {
    MetalVisualTelemetry t;
    t.inputPeakDbL = -1.0f;
    t.inputPeakDbR = -2.0f;
    t.outputPeakDbL = -3.0f;
    t.outputPeakDbR = -4.0f;
    PeakHoldState s;
    updatePeakHoldBallistics(s, t, 0.02);
    // The order of the holds is input left, input right, output left, output right. Other tests
    // rely on it, such as the pipeline test that reads index 2 for the left output.
    EXPECT_EQ(s.holdDb, (std::array<float, 4>{-1.0f, -2.0f, -3.0f, -4.0f}));
}

TEST(VisualiserTelemetry, NonFiniteValuesBecomeTheFloorForLevelsAndZeroElsewhere) {
    MetalVisualTelemetry t;
    t.inputPeakDbL = std::nanf("");
    t.outputPeakDbR = kInf;
    t.inputPeakDb = -kInf;
    t.autoGainDb = kInf;
    t.bPlusSagVolts = std::nanf("");
    t.waveGrid256[17] = -kInf;
    t.bhLoopB[127] = std::nanf("");
    t.pickXR = kInf;
    t.inputPeakDbR = -12.0f;
    // Levels go to -100 rather than 0 because 0 dB would show as a nearly full meter. The
    // automatic gain is in dB too, but its resting value is 0, so it is treated like the voltages
    // and positions. Finite values, such as the -12 dB set above, must pass unchanged.
    sanitizeTelemetryForDisplay(t);
    EXPECT_EQ(t.inputPeakDbL, -100.0f);
    EXPECT_EQ(t.outputPeakDbR, -100.0f);
    EXPECT_EQ(t.inputPeakDb, -100.0f);
    EXPECT_EQ(t.inputPeakDbR, -12.0f);
    EXPECT_EQ(t.autoGainDb, 0.0f);
    EXPECT_EQ(t.bPlusSagVolts, 0.0f);
    EXPECT_EQ(t.waveGrid256[17], 0.0f);
    EXPECT_EQ(t.bhLoopB[127], 0.0f);
    EXPECT_EQ(t.pickXR, 0.0f);
}

TEST(VisualiserRecord, TheFillCopiesTheTelemetryIntoTheRecordsFields) {
    MetalVisualTelemetry t;
    for (int i = 0; i < 256; ++i) t.waveGrid256[i] = 0.001f * static_cast<float>(i);
    // Each array gets its own ramp, so a swapped pair of arrays or a shift by one element changes
    // the bytes compared below.
    for (int i = 0; i < 128; ++i) {
        t.bhLoopH[i] = static_cast<float>(i);
        t.bhLoopB[i] = -static_cast<float>(i);
        t.modTraceEnv[i] = 0.5f + static_cast<float>(i);
        t.modTraceLfo[i] = -0.5f - static_cast<float>(i);
    }
    for (int i = 0; i < 64; ++i) t.waveGrid[i] = 99.0f;  // the coarse picture is not passed on
    t.bandEnergyDb[0] = 0.1f;
    t.bandEnergyDb[3] = 0.9f;
    t.pickXL = 0.11f;
    t.pickYL = 0.22f;
    t.pickXR = 0.33f;
    t.pickYR = 0.44f;
    t.bPlusSagVolts = 231.0f;
    t.envValue = 0.7f;
    t.lfoValue = -0.3f;
    t.autoGainDb = -4.5f;
    t.inputPeakDbL = -1.0f;
    t.inputPeakDbR = -2.0f;
    t.outputPeakDbL = -3.0f;
    t.outputPeakDbR = -4.0f;

    GPUUniforms u;
    std::memset(&u, 0x7f, sizeof u);  // the fill zeroes what it does not set
    fillGpuUniforms(u, t, {}, PeakHoldState{}, false, 12.5f);

    // The comparison is bitwise over the whole record field, so the fill may not scale, clamp or
    // round the samples on their way through.
    EXPECT_EQ(std::memcmp(u.waveGrid256, t.waveGrid256, sizeof u.waveGrid256), 0);
    EXPECT_EQ(std::memcmp(u.bandEnergy, t.bandEnergyDb, sizeof u.bandEnergy), 0);
    EXPECT_EQ(std::memcmp(u.bhH, t.bhLoopH, sizeof u.bhH), 0);
    EXPECT_EQ(std::memcmp(u.bhB, t.bhLoopB, sizeof u.bhB), 0);
    EXPECT_EQ(std::memcmp(u.modEnv, t.modTraceEnv, sizeof u.modEnv), 0);
    EXPECT_EQ(std::memcmp(u.modLfo, t.modTraceLfo, sizeof u.modLfo), 0);
    EXPECT_EQ((std::array{u.pickL_x, u.pickL_y, u.pickR_x, u.pickR_y}), (std::array{0.11f, 0.22f, 0.33f, 0.44f}));
    EXPECT_EQ(u.sagVolts, 231.0f);
    EXPECT_EQ(u.envNow, 0.7f);
    EXPECT_EQ(u.lfoNow, t.lfoValue);
    EXPECT_EQ(u.timeSec, 12.5f);
    EXPECT_EQ((std::array{u.inDbL, u.inDbR, u.outDbL, u.outDbR}), (std::array{-1.0f, -2.0f, -3.0f, -4.0f}));
    EXPECT_EQ(u.autoGainDb, -4.5f);
    // These checks depend on the memset above: padding that the fill skipped would still hold 0x7f
    // bytes, which are not zero. Leftover bytes there could also make two equal frames look
    // different to a bytewise comparison.
    EXPECT_EQ(u.pad1, 0);
    EXPECT_EQ((std::array{u.padF1, u.padF2, u.padF3}), (std::array{0.0f, 0.0f, 0.0f}));
}

TEST(VisualiserRecord, ModeCircuitAndFreezeComeFromTheParameterTable) {
    const double nan = std::nan("");
    struct Case {
        const char* what;
        double mode, circuit, freeze;
        std::int32_t wantTopology, wantCircuit, wantFrozen;
    };
    // Mode and circuit end up in 0..2 and freeze in 0 or 1. A value is rounded to the nearest
    // whole number and limited to its range, so 1.5 becomes 2 and 1e9 also becomes 2. NaN must be
    // caught separately, because no comparison with it is true and a plain clamp could let it
    // through.
    const Case cases[] = {
        {"plain values", 1.0, 2.0, 0.0, 1, 2, 0},
        {"1.5 rounds half away from zero", 1.5, 0.5, 0.0, 2, 1, 0},
        {"freeze at 0.5 is on", 2.0, 0.0, 0.5, 2, 0, 1},
        {"freeze at 0.49 is off", 2.0, 0.0, 0.49, 2, 0, 0},
        {"values beyond the table are clamped to it", 1e9, 3.0, 7.0, 2, 2, 1},
        {"values below the table are clamped to it", -1.0, -1e9, -3.0, 0, 0, 0},
        {"a non-finite value is the table's default", nan, nan, nan, 2, 0, 0},
    };
    const MetalVisualTelemetry t;
    for (const Case& c : cases) {
        const PlainParamReader read = [&](unsigned id) {
            return id == 0 ? c.mode : (id == 1 ? c.circuit : (id == 26 ? c.freeze : 0.0));
        };
        GPUUniforms u;
        fillGpuUniforms(u, t, read, PeakHoldState{}, false, 0.0f);
        EXPECT_EQ(u.topology, c.wantTopology) << c.what;
        EXPECT_EQ(u.driveCircuit, c.wantCircuit) << c.what;
        EXPECT_EQ(u.frozen, c.wantFrozen) << c.what;
    }

    GPUUniforms u;
    fillGpuUniforms(u, t, {}, PeakHoldState{}, false, 0.0f);
    EXPECT_EQ((std::array{u.topology, u.driveCircuit, u.frozen}), (std::array<std::int32_t, 3>{2, 0, 0}))
        << "without a reader: plate, circuit 0, not frozen";
    // The fill has to catch what the reader throws; otherwise the exception would leave through
    // the frame that asked for the record.
    const PlainParamReader throwing = [](unsigned) -> double { throw std::runtime_error("no instance"); };
    fillGpuUniforms(u, t, throwing, PeakHoldState{}, false, 0.0f);
    EXPECT_EQ((std::array{u.topology, u.driveCircuit, u.frozen}), (std::array<std::int32_t, 3>{2, 0, 0}))
        << "a failing reader counts as the defaults";
}

TEST(VisualiserRecord, HoldsAreNeverBelowTheLevelAndStandAboveItInTheShowcase) {
    const MetalVisualTelemetry t = withLevels(-20.0f);
    PeakHoldState holds;
    // The holds are written directly, without the update that keeps them above the level, so the
    // fill itself has to apply the lower limit. With levels at -20, the -30 and -100 holds are
    // raised to -20.
    holds.holdDb = {-10.0f, -30.0f, -15.0f, -100.0f};
    GPUUniforms u;
    fillGpuUniforms(u, t, {}, holds, false, 0.0f);
    EXPECT_EQ((std::array{u.inHoldL, u.inHoldR, u.outHoldL, u.outHoldR}), (std::array{-10.0f, -20.0f, -15.0f, -20.0f}));
    // With the showcase flag a hold must stand a little above its level: 2.1 dB for the right
    // input, giving -17.9, and 2.5 dB for the right output, giving -17.5. The holds at -10 and -15
    // are already higher and stay as they are.
    fillGpuUniforms(u, t, {}, holds, true, 0.0f);
    EXPECT_EQ((std::array{u.inHoldL, u.inHoldR, u.outHoldL, u.outHoldR}),
              (std::array{-10.0f, -20.0f + 2.1f, -15.0f, -20.0f + 2.5f}));
}
