// What a musician hears after the playing stops: the tail rings out at its own
// pace, level match does not ride it, and a tail left behind by the
// pure-circuit routing never comes back.

#include "tools/preset_sound/preset_sound.h"

#include "dsp/brunmoor_engine.h"
#include "dsp/state/factory_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
// keeps the ratio it had to the output with it off, for a frozen tail and for
// the self-oscillating drone preset alike. The drone rings on below full scale
// and does not swell once the playing has stopped.
TEST(ReverbTail, LevelMatchDoesNotRideTheTailAfterTheInputStops) {
    constexpr int kDronePreset = 53;
    struct Case {
        const char* name;
        BrunmoorParams params;
        bool freezeAtStop;
    };
    const Case cases[] = {{"frozen plate", factory(0), true}, {"self-oscillating drone", factory(kDronePreset), false}};
    for (const Case& c : cases) {
        BrunmoorParams on = c.params, off = c.params;
        on.autoGainEnabled = true;
        off.autoGainEnabled = false;
        auto withMatch = BrunmoorEngine::tryCreate(kFs);
        auto without = BrunmoorEngine::tryCreate(kFs);
        ASSERT_TRUE(withMatch && without);
        loadPreset(*withMatch, on);
        loadPreset(*without, off);
        const StereoBuffer music = makeSignal(Signal::Pad, kFs, 3.0);
        render(*withMatch, music);
        render(*without, music);
        if (c.freezeAtStop) {
            on.magneticFreeze = off.magneticFreeze = true;
            withMatch->applyParams(on, false);
            without->applyParams(off, false);
        }
        const StereoBuffer a = render(*withMatch, silence(10.0));
        const StereoBuffer b = render(*without, silence(10.0));
        const std::vector<double> ea = envelopeDb(a, kFs, 0.1);
        const std::vector<double> eb = envelopeDb(b, kFs, 0.1);
        ASSERT_EQ(ea.size(), eb.size());
        const double atStop = ea[0] - eb[0];
        for (std::size_t k = 0; k < ea.size(); ++k) {
            if (eb[k] < -80.0) break;  // the tail has died away
            EXPECT_NEAR(ea[k] - eb[k], atStop, 1.5) << c.name << " at " << 0.1 * static_cast<double>(k) << " s";
        }
        // Both sustain; neither passes full scale nor grows after the stop.
        EXPECT_GT(eb.back(), -60.0) << c.name;
        EXPECT_LE(peakAbs(a), 1.0) << c.name;
        const std::size_t second = static_cast<std::size_t>(kFs);
        EXPECT_LE(rmsDb(a, a.size() - second), rmsDb(a, 0, second) + 0.5) << c.name;
    }
}
