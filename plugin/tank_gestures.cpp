#include "plugin/tank_gestures.h"

namespace brunmoor::plugin {

// The resonator in this build has no excitation or damping inputs yet: the
// gestures reach it once its strike, bow and finger entry points exist.
void applyCrashToTank(dsp::BrunmoorEngine&, const CrashGesture&) {}
void applyPluckToTank(dsp::BrunmoorEngine&, const PluckGesture&) {}
void applyBowToTank(dsp::BrunmoorEngine&, const BowGesture&) {}
void applyFingerDampToTank(dsp::BrunmoorEngine&, const FingerDampGesture&) {}

}  // namespace brunmoor::plugin
