#pragma once
// Applies the canvas and crash gestures to the engine's resonator tank. Runs
// on the audio thread between blocks; every gesture arrives whole and
// sanitised (finite, coordinates inside the tank).

#include "dsp/brunmoor_engine.h"
#include "plugin/gesture_mailboxes.h"

namespace brunmoor::plugin {

void applyCrashToTank(dsp::BrunmoorEngine& engine, const CrashGesture& g);
void applyPluckToTank(dsp::BrunmoorEngine& engine, const PluckGesture& g);
void applyBowToTank(dsp::BrunmoorEngine& engine, const BowGesture& g);
void applyFingerDampToTank(dsp::BrunmoorEngine& engine, const FingerDampGesture& g);

}  // namespace brunmoor::plugin
