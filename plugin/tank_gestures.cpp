/*
 * Hands each canvas or crash gesture to the engine's tank as the dsp type of the same name, values
 * unchanged; they are passed by position, so the order must match that type's members.
 */
#include "plugin/tank_gestures.h"

namespace brunmoor::plugin {

void applyCrashToTank(dsp::BrunmoorEngine& engine, const CrashGesture& g) {
    engine.tank().crash(dsp::CrashGesture{g.strength});
}

void applyPluckToTank(dsp::BrunmoorEngine& engine, const PluckGesture& g) {
    engine.tank().pluck(dsp::PluckGesture{g.x, g.y, g.velocity});
}

void applyBowToTank(dsp::BrunmoorEngine& engine, const BowGesture& g) {
    engine.tank().bow(dsp::BowGesture{g.active, g.x, g.y});
}

void applyFingerDampToTank(dsp::BrunmoorEngine& engine, const FingerDampGesture& g) {
    engine.tank().fingerDamp(dsp::FingerDampGesture{g.active, g.x, g.y});
}

}  // namespace brunmoor::plugin
