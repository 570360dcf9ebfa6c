/*
 * Scans the knob table in order; points in the 3-unit gaps between main-row cells give -1.
 */
#include "ui/knob_layout.h"

namespace brunmoor::ui {

const KnobTable& getRotaryKnobLayout() { return kKnobs; }

int knobCellAt(float x, float y) {
    for (int k = 0; k < kKnobCount; ++k) {
        if (kKnobs[static_cast<std::size_t>(k)].cellRect.contains(x, y)) return k;
    }
    return -1;
}

}  // namespace brunmoor::ui
