// What a musician hears after the playing stops: the tail rings out at its own
// pace, level match does not ride it, and a tail left behind by the
// pure-circuit routing never comes back.

#include "tools/preset_sound/preset_sound.h"

#include "dsp/brunmoor_engine.h"
#include "dsp/state/factory_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace brunmoor::dsp;
using namespace preset_sound;

namespace {

constexpr double kFs = 48000.0;

StereoBuffer silence(double seconds) { return StereoBuffer(static_cast<std::size_t>(seconds * kFs)); }

const BrunmoorParams& factory(int index) { return getFactoryPresets()[static_cast<std::size_t>(index)].params; }

}  // namespace

// The pure-circuit routing leaves the tank and the pre-delay alone; coming
// back to a reverb routing starts them from silence instead of replaying the
// old tail and the old pre-delayed audio into a quiet track.
TEST(ReverbTail, ReturningFromThePureCircuitRoutingReplaysNoOldTail) {
    auto engine = BrunmoorEngine::tryCreate(kFs);
    ASSERT_NE(engine, nullptr);
    BrunmoorParams plate = factory(0);
    plate.topology = kRoutingPlate;
    plate.dryWetMix = 1.0;
    plate.preDelayMs = 250.0;
    plate.preDelaySyncDiv = 0;
    loadPreset(*engine, plate);
    // Drums fill the tank and the pre-delay; the input stops at once.
    render(*engine, makeSignal(Signal::Drums, kFs, 1.0));

    BrunmoorParams pure = plate;
    pure.topology = kRoutingPureCircuit;
    engine->applyParams(pure, false);
    render(*engine, silence(0.2));

    engine->applyParams(plate, false);
    const StereoBuffer back = render(*engine, silence(2.0));
    // Only the circuits' own residue is left, far below hearing.
    EXPECT_LT(rmsDb(back), -95.0);
    EXPECT_LT(peakDb(back), -80.0);
}

// Between spring and plate the running sound carries on into the other tank.
TEST(ReverbTail, SpringAndPlateHandTheRunningSoundOnToEachOther) {
    auto engine = BrunmoorEngine::tryCreate(kFs);
    ASSERT_NE(engine, nullptr);
    BrunmoorParams plate = factory(0);
    plate.topology = kRoutingPlate;
    plate.dryWetMix = 1.0;
    loadPreset(*engine, plate);
    render(*engine, makeSignal(Signal::Drums, kFs, 1.0));
    BrunmoorParams spring = plate;
    spring.topology = kRoutingSpring;
    engine->applyParams(spring, false);
    const StereoBuffer after = render(*engine, silence(0.3));
    EXPECT_GT(rmsDb(after), -50.0);
}

// Once the dry input stops, level match holds its gain: the output with it on
// keeps the ratio it had to the output with it off.
TEST(ReverbTail, LevelMatchDoesNotRideTheTailAfterTheInputStops) {
    struct Case {
        std::string name;
        BrunmoorParams params;
    };
    BrunmoorParams frozen = factory(0);
    frozen.magneticFreeze = false;
    Case cases[] = {{"frozen plate", frozen}};
    for (Case& c : cases) {
        c.params.autoGainEnabled = true;
        BrunmoorParams off = c.params;
        off.autoGainEnabled = false;
        auto on = BrunmoorEngine::tryCreate(kFs);
        auto ref = BrunmoorEngine::tryCreate(kFs);
        ASSERT_TRUE(on && ref);
        loadPreset(*on, c.params);
        loadPreset(*ref, off);
        const StereoBuffer music = makeSignal(Signal::Pad, kFs, 3.0);
        render(*on, music);
        render(*ref, music);
        if (c.name == "frozen plate") {
            BrunmoorParams f = c.params, g = off;
            f.magneticFreeze = g.magneticFreeze = true;
            on->applyParams(f, false);
            ref->applyParams(g, false);
        }
        const StereoBuffer a = render(*on, silence(10.0));
        const StereoBuffer b = render(*ref, silence(10.0));
        const std::vector<double> ea = envelopeDb(a, kFs, 0.1);
        const std::vector<double> eb = envelopeDb(b, kFs, 0.1);
        ASSERT_EQ(ea.size(), eb.size());
        const double atStop = ea[0] - eb[0];
        for (std::size_t k = 0; k < ea.size(); ++k) {
            if (eb[k] < -80.0) break;  // the tail has died away
            EXPECT_NEAR(ea[k] - eb[k], atStop, 1.5) << c.name << " at " << 0.1 * static_cast<double>(k) << " s";
        }
        // The frozen tail sustains.
        EXPECT_GT(eb.back(), -60.0) << c.name;
    }
}
