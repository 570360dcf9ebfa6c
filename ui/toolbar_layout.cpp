/*
 * Finds the control under a point by walking the header's rectangle tables in a fixed order, the
 * first match winning; the lookups keep no state.
 */
#include "ui/toolbar_layout.h"

namespace brunmoor::ui {

namespace toolbar {
std::optional<Button> buttonAt(float x, float y) {
    if (!inRow(y)) return std::nullopt;
    for (int i = 0; i < kButtonCount; ++i) {
        // The cast works because kButtonRects and Button list the buttons in the same order: slot
        // 4 is kPresetPrev and PresetPrev.
        if (kButtonRects[static_cast<std::size_t>(i)].contains(x, y)) return static_cast<Button>(i);
    }
    return std::nullopt;
}
}  // namespace toolbar

const SelectorCells& selectorCells(Selector s) {
    switch (s) {
        case Selector::RoutingMode: return selector_cells::kRoutingMode;
        case Selector::Circuit: return selector_cells::kCircuit;
        case Selector::EnvTarget: return selector_cells::kEnvTarget;
        case Selector::LfoShape: return selector_cells::kLfoShape;
        case Selector::LfoTarget: break;
    }
    return selector_cells::kLfoTarget;
}

std::optional<SelectorHit> selectorAt(float x, float y) {
    constexpr Selector kOrder[] = {Selector::RoutingMode, Selector::Circuit, Selector::EnvTarget,
                                   Selector::LfoShape, Selector::LfoTarget};
    for (Selector s : kOrder) {
        const SelectorCells& sc = selectorCells(s);
        // Stops at cellCount because the unused slots of the six are zero rectangles, which would
        // contain the point (0, 0).
        for (int i = 0; i < sc.cellCount; ++i) {
            if (sc.cells[static_cast<std::size_t>(i)].contains(x, y)) return SelectorHit{s, sc.paramId, i};
        }
    }
    return std::nullopt;
}

}  // namespace brunmoor::ui
