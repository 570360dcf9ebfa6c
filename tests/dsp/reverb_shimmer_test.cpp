// Plate Shimmer heard as a musician would: drums through the first factory
// program's settings at 100 % wet, level match off, shimmer at 120 against 0.
// Harder hits bloom into airy upper partials that ring on in the tail, soft
// hits far less, and the bloom never lets the tank run away.

#include "tools/preset_sound/preset_sound.h"

#include "dsp/brunmoor_engine.h"
#include "dsp/state/factory_presets.h"
#include "dsp/tank/mechanical_resonator_tank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace brunmoor::dsp;
using namespace preset_sound;

namespace {

constexpr double kFs = 48000.0;
constexpr double kPlaySeconds = 2.0;
// The tail window: from just after the last hit until a second later.
constexpr std::size_t kTailFrom = static_cast<std::size_t>(2.05 * kFs);
constexpr std::size_t kTailTo = static_cast<std::size_t>(3.0 * kFs);

// Energy above 4 kHz: two cascaded Butterworth high-pass sections (4th order).
double energyAbove4kHz(const std::vector<float>& x) {
    struct Section {
        double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
        double run(double v) {
            const double y = b0 * v + z1;
            z1 = b1 * v - a1 * y + z2;
            z2 = b2 * v - a2 * y;
            return y;
        }
    };
    const auto highPass = [](double q) {
        const double w = 2.0 * std::numbers::pi * 4000.0 / kFs;
        const double c = std::cos(w), al = std::sin(w) / (2.0 * q), a0 = 1.0 + al;
        return Section{(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - al) / a0};
    };
    Section s1 = highPass(0.5411961), s2 = highPass(1.3065630);
    double e = 0.0;
    for (std::size_t i = 0; i < kTailTo && i < x.size(); ++i) {
        const double y = s2.run(s1.run(x[i]));
        if (i >= kTailFrom) e += y * y;
    }
    return e;
}

// How much shimmer 120 raises the tail's energy above 4 kHz over shimmer 0, dB.
double tailRiseAbove4kHz(BrunmoorEngine& engine, int routing, double peak) {
    const StereoBuffer drums = makeSignal(Signal::Drums, kFs, kPlaySeconds, 1.0, peak);
    double energy[2];
    for (int k = 0; k < 2; ++k) {
        BrunmoorParams p = getFactoryPresets()[0].params;
        p.topology = routing;
        p.dryWetMix = 1.0;
        p.autoGainEnabled = false;
        p.nonLinearTension = k == 0 ? 0.0 : 120.0;
        loadPreset(engine, p);
        const StereoBuffer out = render(engine, drums);
        energy[k] = energyAbove4kHz(out.l) + energyAbove4kHz(out.r);
    }
    return 10.0 * std::log10(energy[1] / energy[0]);
}

}  // namespace

TEST(ReverbShimmer, HardHitsBloomAboveFourKilohertzAndSoftHitsFarLess) {
    auto engine = BrunmoorEngine::tryCreate(kFs);
    ASSERT_NE(engine, nullptr);
    for (int routing : {kRoutingPlate, kRoutingSpring}) {
        SCOPED_TRACE(testing::Message() << "routing " << routing);
        const double loud = tailRiseAbove4kHz(*engine, routing, 1.0);
        const double soft = tailRiseAbove4kHz(*engine, routing, 0.1);
        EXPECT_GE(loud, 6.0);
        EXPECT_GT(loud, soft + 4.0);
    }
}

// A full-scale square wave at full shimmer drives the upper modes as hard as
// the bloom ever can: the tank stays finite and within a few dB of its level
// without shimmer, and its tail still dies away.
TEST(ReverbShimmer, FullScaleSquareAtFullShimmerStaysBoundedAndDecays) {
    for (int routing : {kRoutingPlate, kRoutingSpring}) {
        SCOPED_TRACE(testing::Message() << "routing " << routing);
        double peak[2] = {}, tail[2] = {};
        for (int k = 0; k < 2; ++k) {
            auto tank = std::make_unique<MechanicalResonatorTank>(kFs);
            tank->configureRouting(routing, 3.2, false);
            const double tension = k == 0 ? 0.0 : 120.0;
            const int play = static_cast<int>(1.5 * kFs), ring = static_cast<int>(3.0 * kFs);
            for (int i = 0; i < play + ring; ++i) {
                const double x = i < play ? ((i / 218) % 2 == 0 ? 1.0 : -1.0) : 0.0;
                double l = 0.0, r = 0.0;
                tank->processSampleMidSide(x, 0.0, tension, l, r);
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "sample " << i;
                const double m = std::max(std::fabs(l), std::fabs(r));
                peak[k] = std::max(peak[k], m);
                if (i >= play + ring - static_cast<int>(0.1 * kFs)) tail[k] = std::max(tail[k], m);
            }
        }
        EXPECT_LT(20.0 * std::log10(peak[1] / peak[0]), 3.0);
        EXPECT_LT(tail[1], 0.05 * peak[1]);
    }
}
