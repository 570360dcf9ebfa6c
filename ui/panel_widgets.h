#pragma once
// The panel's small controls, each drawn in design units from its state:
// pills, selector buttons, modulation cells, the vector undo and redo
// buttons and the toolbar's own buttons (save, zoom, language, help).

#include <string_view>

#include "platform/graphics/canvas.h"
#include "ui/panel_snapshot.h"
#include "ui/ui_rect.h"

namespace brunmoor::ui {

platform::Rect toCanvasRect(const UiRect& r);
platform::Color rgba(const Rgb& c, double alpha);

// One line of text vertically centred in r (the panel's way of placing
// labels), aligned and cut with an ellipsis by the canvas.
void drawLabel(platform::Canvas& canvas, std::string_view text, const platform::Rect& r, const platform::Font& font,
               platform::Color colour, platform::TextAlign align = platform::TextAlign::Center);

// The standard toolbar button.
void drawPillButton(platform::Canvas& canvas, const UiRect& r, std::string_view label, bool active, Rgb accent);

// The two selector rows: the routing-mode row lights in its own blue, the
// circuit row in the panel accent.
enum class SelectorRowKind { RoutingMode, Circuit };
void drawSelectorButton(platform::Canvas& canvas, const UiRect& r, std::string_view label, bool active,
                        SelectorRowKind kind, Rgb accent);

// The modulation row's cells: envelope targets in amber, LFO shapes and
// targets in cyan.
enum class CellKind { EnvelopeTarget, Lfo };
void drawCell(platform::Canvas& canvas, const UiRect& r, std::string_view label, bool selected, CellKind kind,
              double fontSize);

// A curved arrow button; redo is the mirror image of undo.
void drawVectorUndoRedoButton(platform::Canvas& canvas, const UiRect& r, bool redo, bool enabled);

void drawSaveButton(platform::Canvas& canvas, const UiRect& r, bool presetModified);
void drawZoomButton(platform::Canvas& canvas, const UiRect& r, float uiScale, bool menuOpen);
void drawLanguageButton(platform::Canvas& canvas, const UiRect& r, int uiLang, bool menuOpen);
void drawHelpButton(platform::Canvas& canvas, const UiRect& r, bool menuOpen, bool hintsOn);

}  // namespace brunmoor::ui
