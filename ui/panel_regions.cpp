/*
 * Rectangle helpers in design units that grow a box, join two boxes and enclose a selector row's
 * cells, shared by drawing and damage tracking.
 */
#include "ui/panel_regions.h"

#include <algorithm>

#include "ui/panel_widgets.h"

namespace brunmoor::ui::panel_region {

platform::Rect outset(platform::Rect r, double by) { return {r.x - by, r.y - by, r.w + 2.0 * by, r.h + 2.0 * by}; }

platform::Rect unite(platform::Rect a, platform::Rect b) {
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const double x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

platform::Rect boundsOf(const SelectorCells& cells) {
    // Starts from the first cell, so a row must have at least one.
    platform::Rect box = toCanvasRect(cells.cells[0]);
    for (int i = 1; i < cells.cellCount; ++i) box = unite(box, toCanvasRect(cells.cells[static_cast<std::size_t>(i)]));
    return box;
}

}  // namespace brunmoor::ui::panel_region
