#pragma once
// Where the panel's picture changes from one snapshot to the next, in design
// units: the few rectangles a frame redraws while audio plays or a knob turns
// (a meter, the status line, a knob, the toolbar, the guide text), or the
// whole panel when a change reaches further (the accent colour, the language,
// the zoom, the drop highlight, anything not listed here).

#include <vector>

#include "platform/graphics/canvas.h"
#include "ui/panel_snapshot.h"

namespace brunmoor::ui {

struct PanelDamage {
    bool everything = false;
    std::vector<platform::Rect> rects;  // with room for strokes and glows
    bool isEmpty() const { return !everything && rects.empty(); }
};

PanelDamage panelDamage(const PanelSnapshot& before, const PanelSnapshot& after);

// The damage's rectangles at a zoom, rounded out to whole pixels (a pixel
// any part of a rectangle touches is in). Nothing for the everything case.
std::vector<platform::Rect> pixelRects(const PanelDamage& damage, double scale);

}  // namespace brunmoor::ui
