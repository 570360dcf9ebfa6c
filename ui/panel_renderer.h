#pragma once
// The whole 1080 x 720 panel in design units (y down): backdrop, toolbar,
// selector rows, canvas frame, knobs, modulation row, guide bar, status line,
// resize grip and the file-drop highlight. Stateless: every call draws the
// full panel from one snapshot.

#include "platform/graphics/canvas.h"
#include "platform/graphics/image.h"
#include "ui/panel_snapshot.h"

namespace brunmoor::ui {

// The decoded art; any of them may be missing (the backdrop then becomes a
// plain fill, the emblem and knob caps are left out).
struct PanelImages {
    const platform::Image* chassis = nullptr;
    const platform::Image* knobCap = nullptr;
    const platform::Image* tubeEmblem = nullptr;
};

// The visualiser's area, where a picture of it is drawn in renders (on
// screen the live canvas view covers it).
inline constexpr platform::Rect kVisualiserArea{18.0, 88.0, 1044.0, 322.0};

struct KnobWidgetSpec;

// Draws one knob for the panel; the default draws it directly.
class KnobPainter {
public:
    virtual ~KnobPainter() = default;
    virtual void paint(platform::Canvas& canvas, const PanelSnapshot& s, const platform::Image* capImage,
                       const KnobWidgetSpec& spec, int knobIdx, Rgb accent) = 0;
};

// Draws into a canvas whose user space is the design space. `visualiser`,
// when given, is drawn into kVisualiserArea; `knobs`, when given, paints the
// knobs (a cache of their pictures).
void drawPanel(platform::Canvas& canvas, const PanelSnapshot& s, const PanelImages& images,
               const platform::Image* visualiser = nullptr, KnobPainter* knobs = nullptr);

}  // namespace brunmoor::ui
