#pragma once
// Process-wide text settings and checks of the text layout behind
// CairoCanvas (Pango at 72 dpi, so a font size in design units is a size in
// pixels at scale 1; zooming is the canvas transform, and widths scale with it
// exactly because metrics are not hinted).
//
// Fonts: a private fontconfig configuration on a font map of our own, pinned
// to Inter (the system face, weights 400..800) and JetBrains Mono (the
// monospaced face), falling back to Noto Sans Math and Symbols, Noto Sans CJK,
// Noto Color Emoji and DejaVu Sans. The host's fontconfig set-up is never
// read or changed. When the pinned fonts are not installed the system's font
// configuration is used instead (also privately).
//
// Thread-safe: every call takes the engine's lock.

#include <string_view>

#include "platform/graphics/canvas.h"

namespace brunmoor::platform {

// Sets the language of every layout from now on, as a code such as "en",
// "ko", "ja", "zh" (line breaking, glyph forms of Chinese characters and
// the CJK font chosen depend on it). Call when the UI language changes;
// cached layouts are dropped. An empty or malformed code means "en".
void setTextLanguage(std::string_view code);

// How many glyphs of the text, laid out on one line in the font, no font can
// show (drawn as boxes). 0 for invalid UTF-8 or empty text.
int unknownGlyphCount(std::string_view utf8, const Font& font);

// True when the pinned fonts were found (Inter and JetBrains Mono); false
// when the system's font configuration stands in.
bool pinnedFontsAvailable();

// Frees the font map, its fonts' configuration and the cached layouts; the
// next call above sets them up again (in English). For a module about to be
// unloaded: only while nothing draws text. Safe to call twice, and when no
// text was ever laid out.
void shutdownTextEngine();

}  // namespace brunmoor::platform
