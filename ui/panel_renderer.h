#pragma once
// The whole 1080 x 720 panel in design units (y down): backdrop, toolbar,
// selector rows, canvas frame, knobs, modulation row, guide bar, status line,
// resize grip and the file-drop highlight. Stateless: every call draws the
// full panel from one snapshot.

#include <span>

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

// The part of the canvas a drawing has to cover: whole-pixel rectangles at a
// zoom (the canvas's clip). Sections of the panel whose ink lies wholly
// outside them are not drawn at all. No rectangles: the whole panel.
struct PanelArea {
    std::span<const platform::Rect> pixels;
    double scale = 1.0;
};

// Draws into a canvas whose user space is the design space. `visualiser`,
// when given, is drawn into kVisualiserArea; `knobs`, when given, paints the
// knobs (a cache of their pictures); `area`, when given, limits the drawing
// to the sections that reach into it.
void drawPanel(platform::Canvas& canvas, const PanelSnapshot& s, const PanelImages& images,
               const platform::Image* visualiser = nullptr, KnobPainter* knobs = nullptr,
               const PanelArea& area = {});

// The panel is drawn as independent sections, in this order; each one's ink
// (strokes, glows and shadows included) lies within its bounds.
int panelSectionCount();
platform::Rect panelSectionBounds(int section);
void drawPanelSection(platform::Canvas& canvas, int section, const PanelSnapshot& s, const PanelImages& images,
                      const platform::Image* visualiser = nullptr, KnobPainter* knobs = nullptr);
// A section's bounds at a zoom, rounded out to whole pixels.
platform::Rect panelSectionPixels(int section, double scale);

}  // namespace brunmoor::ui
