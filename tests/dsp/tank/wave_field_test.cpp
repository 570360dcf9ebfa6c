#include "support/tank_probe.h"
#include "dsp/tank/mechanical_resonator_tank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

using namespace brunmoor::dsp;

namespace {

using Tank = MechanicalResonatorTankT<float>;

// One tank per topology, at rest, built once for the whole file.
struct WaveFieldTest : ::testing::Test {
    static std::unique_ptr<Tank> spring, plate;

    static void SetUpTestSuite() {
        spring = std::make_unique<Tank>(48000.0);
        spring->configureRouting(kRoutingSpring, 2.8, false);
        plate = std::make_unique<Tank>(48000.0);
        plate->configureRouting(kRoutingPlate, 2.8, false);
    }
    static void TearDownTestSuite() {
        spring.reset();
        plate.reset();
    }
    void TearDown() override {
        spring->clearState();
        plate->clearState();
    }

    // Poses the tank: the displacement of mode k (the tank object is not const).
    static void setDisplacement(Tank& t, int k, float q) { const_cast<float*>(t.displacement())[k] = q; }

    static std::vector<float> field(const Tank& t) {
        std::vector<float> out(256, 12345.0f);
        t.sampleWaveFieldGrid256(out.data());
        return out;
    }
};

std::unique_ptr<Tank> WaveFieldTest::spring;
std::unique_ptr<Tank> WaveFieldTest::plate;

}  // namespace

TEST_F(WaveFieldTest, ATankAtRestDrawsAFlatField) {
    for (Tank* t : {spring.get(), plate.get()}) {
        for (float v : field(*t)) EXPECT_EQ(v, 0.0f);
    }
}

TEST_F(WaveFieldTest, SpringModeSixteenRIsDrawnAsHarmonicRPlusOneAlongTheLine) {
    // Mode 32 is harmonic 3: a standing wave of three half-periods over 64
    // cells, each cell repeated as four linearly interpolated points.
    const int mode = 32;
    setDisplacement(*spring, mode, 1e-4f);
    const double a = 1e-4 * inspect(*spring).modeOmega()[mode];
    ASSERT_LT(0.55 * a, 1.5);
    const auto out = field(*spring);
    for (int k = 0; k < 64; ++k) {
        const double cell = 0.55 * a * std::sin(3.0 * std::numbers::pi * (k + 0.5) / 64.0);
        EXPECT_NEAR(out[4 * k], cell, 1e-5 * std::fabs(0.55 * a)) << "cell " << k;
        if (k < 63) {
            for (int j = 1; j < 4; ++j) {
                const float lerp = out[4 * k] + (out[4 * k + 4] - out[4 * k]) * j / 4.0f;
                EXPECT_NEAR(out[4 * k + j], lerp, 1e-6f * std::fabs(out[4 * k])) << "point " << 4 * k + j;
            }
        }
    }
    // The last cell has no neighbour: its four points are equal.
    EXPECT_EQ(out[252], out[253]);
    EXPECT_EQ(out[253], out[254]);
    EXPECT_EQ(out[254], out[255]);
}

TEST_F(WaveFieldTest, PlateModeIsDrawnAsItsModeShapeOverTheSurface) {
    // Drawn plate modes are 0, 4, .., 124 and 128, 164, .., 668; take one of
    // each run. Row i runs along y (ny), column j along x (mx).
    for (int mode : {8, 164}) {
        setDisplacement(*plate, mode, 1e-5f);
        const double a = 1e-5 * inspect(*plate).modeOmega()[mode];
        const int mx = inspect(*plate).modeMx()[mode];
        const int ny = inspect(*plate).modeNy()[mode];
        const auto out = field(*plate);
        double peak = 0.0;
        for (int i = 0; i < 16; ++i) {
            for (int j = 0; j < 16; ++j) {
                const double shape = std::sin(std::numbers::pi * mx * (j + 0.5) / 16.0) *
                                     std::sin(std::numbers::pi * ny * (i + 0.5) / 16.0);
                EXPECT_NEAR(out[16 * i + j], 0.55 * a * shape, 1e-5 * 0.55 * a) << "mode " << mode;
                peak = std::max(peak, std::fabs(static_cast<double>(out[16 * i + j])));
            }
        }
        EXPECT_GT(peak, 0.1 * 0.55 * a) << "mode " << mode;
        setDisplacement(*plate, mode, 0.0f);
    }
}

TEST_F(WaveFieldTest, ModesThatAreNotDrawnLeaveThePictureFlat) {
    // Mode 1 is drawn by neither topology, 17 not by the spring, 5 not by the plate.
    struct Case { Tank* tank; int mode; };
    for (const Case& c : {Case{spring.get(), 1}, Case{spring.get(), 17}, Case{plate.get(), 1}, Case{plate.get(), 5}}) {
        setDisplacement(*c.tank, c.mode, 10.0f);
        for (float v : field(*c.tank)) EXPECT_EQ(v, 0.0f) << "mode " << c.mode;
        setDisplacement(*c.tank, c.mode, 0.0f);
    }
}

TEST_F(WaveFieldTest, LargeAmplitudesSaturateAtExactlyOneAndAHalfAndBrokenStatesDrawFlat) {
    for (Tank* t : {spring.get(), plate.get()}) {
        setDisplacement(*t, 0, 1e6f);
        setDisplacement(*t, 128, -1e6f);
        const auto big = field(*t);
        EXPECT_EQ(*std::max_element(big.begin(), big.end()), 1.5f);
        EXPECT_EQ(*std::min_element(big.begin(), big.end()), -1.5f);

        setDisplacement(*t, 0, std::numeric_limits<float>::quiet_NaN());
        for (float v : field(*t)) EXPECT_EQ(v, 0.0f);
        setDisplacement(*t, 0, 0.0f);
        setDisplacement(*t, 128, 0.0f);
    }
}
