#pragma once
// One rotary knob of the panel: caption, a ring of LED dots showing the value
// and, for the six modulated parameters, the live modulation, the cap image
// with its pointer, and the value readout. A knob that has no effect in the
// current routing mode is drawn dimmed.

#include "platform/graphics/canvas.h"
#include "platform/graphics/image.h"
#include "ui/knob_layout.h"
#include "ui/panel_snapshot.h"

namespace brunmoor::ui {

// The travel in user space (y down, so increasing angles turn clockwise on
// screen): from lower left through straight up to lower right.
inline constexpr double kKnobStartAngle = 0.75 * 3.14159265358979323846;
inline constexpr double kKnobSweep = 1.5 * 3.14159265358979323846;

// Entry of the telemetry's per-target modulation a knob shows, or -1.
int knobModulationIndex(unsigned paramId);

// The knob's colour in this frame: the accent passed in while frozen, else
// the colour of its family.
Rgb knobColour(int knobIdx, Rgb accent, bool frozen);

// The value text under the knob ("7.5 dB", "♩ 1/8D"); empty for an id past
// the parameter table.
std::string knobValueText(const PanelSnapshot& s, const KnobWidgetSpec& spec);

void drawRotaryKnob(platform::Canvas& canvas, const PanelSnapshot& s, const platform::Image* capImage,
                    const KnobWidgetSpec& spec, int knobIdx, Rgb accent);

}  // namespace brunmoor::ui
