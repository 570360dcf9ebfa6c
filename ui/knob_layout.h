#pragma once
// The 19 rotary knobs of the panel: where each one sits and which parameter
// it edits. The row index is the knob index used everywhere in the editor
// (drawing, hit tests, hover cards, the language packs' knob texts).

#include <array>
#include <cstdint>

#include "ui/ui_rect.h"

namespace brunmoor::ui {

struct KnobWidgetSpec {
    std::uint32_t paramId;
    const char* label;  // caption drawn above the knob
    UiRect cellRect;    // the whole cell: target of drags, scrolls and hovering
    UiRect knobRect;    // the rotor
    UiRect valueRect;   // the value readout, also where the inline field opens
    bool bipolar;       // the value arc grows from the top centre
    bool compact;       // smaller knob of the modulation row
};

inline constexpr int kKnobCount = 19;
inline constexpr int kMainRowKnobCount = 14;  // rows 0..13; 14..18 are compact

using KnobTable = std::array<KnobWidgetSpec, kKnobCount>;

namespace knob_geometry {
// Main row, knob k: cells 74 units apart from x = 22.
constexpr KnobWidgetSpec mainRow(std::uint32_t paramId, const char* label, int k, bool bipolar) {
    const float dx = 74.0f * static_cast<float>(k);
    return {paramId,
            label,
            {22.0f + dx, 418.0f, 71.0f, 128.0f},
            {29.5f + dx, 438.0f, 56.0f, 56.0f},
            {25.5f + dx, 516.0f, 64.0f, 21.0f},
            bipolar,
            false};
}
// Modulation row: a compact cell starting at x.
constexpr KnobWidgetSpec compactRow(std::uint32_t paramId, const char* label, float x, bool bipolar) {
    return {paramId,
            label,
            {x, 574.0f, 84.0f, 98.0f},
            {x + 16.0f, 590.0f, 52.0f, 52.0f},
            {x + 5.0f, 647.0f, 74.0f, 20.0f},
            bipolar,
            true};
}
}  // namespace knob_geometry

inline constexpr KnobTable kKnobs = {{
    knob_geometry::mainRow(2, "DRIVE", 0, false),
    knob_geometry::mainRow(3, "CORE FLUX", 1, false),
    knob_geometry::mainRow(23, "PRE-DELAY", 2, false),
    knob_geometry::mainRow(4, "SHIMMER", 3, false),
    knob_geometry::mainRow(5, "DECAY T60", 4, false),
    knob_geometry::mainRow(28, "DAMP TILT", 5, true),
    knob_geometry::mainRow(9, "FEEDBACK", 6, false),
    knob_geometry::mainRow(6, "ZDF CUTOFF", 7, false),
    knob_geometry::mainRow(7, "RESO Q", 8, false),
    knob_geometry::mainRow(8, "MORPH", 9, false),
    knob_geometry::mainRow(10, "LOW-CUT", 10, false),
    knob_geometry::mainRow(25, "WIDTH", 11, false),
    knob_geometry::mainRow(11, "DRY / WET", 12, false),
    knob_geometry::mainRow(29, "OUT TRIM", 13, true),
    knob_geometry::compactRow(15, "ENV ATK", 28.0f, false),
    knob_geometry::compactRow(16, "ENV REL", 116.0f, false),
    knob_geometry::compactRow(17, "ENV DEPTH", 204.0f, true),
    knob_geometry::compactRow(19, "LFO RATE", 556.0f, false),
    knob_geometry::compactRow(21, "LFO DEPTH", 644.0f, true),
}};

// The static table kKnobs.
const KnobTable& getRotaryKnobLayout();

// The first knob (in table order) whose cell contains the design-unit point,
// or -1.
int knobCellAt(float x, float y);

}  // namespace brunmoor::ui
