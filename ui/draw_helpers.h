#pragma once
// The editor's shared drawing functions, used by the panel, the overlay, the
// preset browser and the off-screen renders. All geometry in design units.
//
// Bad input draws nothing rather than something wrong: a non-finite or
// non-positive size, a non-finite coordinate or line width; a corner radius
// larger than half the shorter side is limited to it (the canvas enforces
// both). Text that is null or not valid UTF-8 draws nothing.
//
// Numbers shown in text go through ui/number_text.h (never the process
// locale: hosts call setlocale, and "2,4ms" must never appear).

#include <string>
#include <string_view>

#include "platform/graphics/canvas.h"
#include "ui/ui_rect.h"

namespace brunmoor::ui {

void fillRoundedRect(platform::Canvas& canvas, const UiRect& r, double radius, double red, double green, double blue,
                     double alpha);

// Strokes at the given line width; the canvas' line width is left as it was.
void strokeRoundedRect(platform::Canvas& canvas, const UiRect& r, double radius, double lineWidth, double red,
                       double green, double blue, double alpha);

// One line vertically centred in r: the text's line height th is measured in
// the font and the line drawn in (x, y + (h − th) / 2, w, th + 2), aligned
// and cut with "…" when wider than r.
void drawCenteredText(platform::Canvas& canvas, std::string_view text, const UiRect& r, const platform::Font& font,
                      platform::Color color, platform::TextAlign align);
void drawCenteredText(platform::Canvas& canvas, const char* text, const UiRect& r, const platform::Font& font,
                      platform::Color color, platform::TextAlign align);

// Left-aligned text wrapped in r (Korean words kept whole), line spacing 1.2,
// clipped to r.
void drawWrappedText(platform::Canvas& canvas, std::string_view text, const UiRect& r, const platform::Font& font,
                     platform::Color color);
void drawWrappedText(platform::Canvas& canvas, const char* text, const UiRect& r, const platform::Font& font,
                     platform::Color color);

// Text from a C string of unknown origin: "" for null or invalid UTF-8,
// otherwise the text unchanged.
std::string utf8NS(const char* utf8);

}  // namespace brunmoor::ui
