#pragma once
// Where the panel's parts lie, in design units, and how far their ink reaches
// past those boxes. The renderer uses them to skip parts a redraw does not
// reach; the damage diff, to say which parts a change touched.

#include "platform/graphics/canvas.h"
#include "ui/toolbar_layout.h"

namespace brunmoor::ui::panel_region {

// Past a widget's box: the widest stroke, glow or shadow drawn around it.
inline constexpr double kOverdraw = 3.0;

inline constexpr platform::Rect kGuideText{28.0, 688.0, 826.0, 25.0};
inline constexpr platform::Rect kStatusLine{856.0, 688.0, 190.0, 25.0};
inline constexpr platform::Rect kEnvelopeMeter{298.0, 578.0, 112.0, 14.0};

// `r` grown by `by` on every side.
platform::Rect outset(platform::Rect r, double by = kOverdraw);
// The smallest rectangle holding both.
platform::Rect unite(platform::Rect a, platform::Rect b);
// The box around a selector row's cells (without overdraw).
platform::Rect boundsOf(const SelectorCells& cells);

}  // namespace brunmoor::ui::panel_region
