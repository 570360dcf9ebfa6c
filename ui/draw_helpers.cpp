/*
 * Thin drawing helpers that turn UiRect values and loose colour components into canvas calls. The
 * text functions come in pairs: the C string version drops null and passes the rest to the
 * string_view version, which does the drawing.
 */
#include "ui/draw_helpers.h"

#include "platform/graphics/text_sanitize.h"

namespace brunmoor::ui {
namespace {

platform::Rect toRect(const UiRect& r) { return {r.x, r.y, r.w, r.h}; }

}  // namespace

void fillRoundedRect(platform::Canvas& canvas, const UiRect& r, double radius, double red, double green, double blue,
                     double alpha) {
    canvas.fillRoundedRect(toRect(r), radius, {red, green, blue, alpha});
}

void strokeRoundedRect(platform::Canvas& canvas, const UiRect& r, double radius, double lineWidth, double red,
                       double green, double blue, double alpha) {
    // The line width is canvas state, so it is set between save and restore to keep it from
    // affecting later strokes.
    canvas.save();
    canvas.setLineWidth(lineWidth);
    canvas.strokeRoundedRect(toRect(r), radius, {red, green, blue, alpha});
    canvas.restore();
}

void drawCenteredText(platform::Canvas& canvas, std::string_view text, const UiRect& r, const platform::Font& font,
                      platform::Color color, platform::TextAlign align) {
    // Centres by measured height: a 14 high text in a box at y 10 and 30 high starts at 18. The
    // extra 2 units add room below without moving the top. Text that measures no height is
    // skipped.
    const double th = canvas.measureText(text, font).height;
    if (th <= 0.0) return;
    const double top = static_cast<double>(r.y) + (static_cast<double>(r.h) - th) / 2.0;
    canvas.drawTextLine(text, {r.x, top, r.w, th + 2.0}, font, color, align);
}

void drawCenteredText(platform::Canvas& canvas, const char* text, const UiRect& r, const platform::Font& font,
                      platform::Color color, platform::TextAlign align) {
    // Building a string_view from a null pointer is undefined, so the check must come first.
    if (text == nullptr) return;
    drawCenteredText(canvas, std::string_view(text), r, font, color, align);
}

void drawWrappedText(platform::Canvas& canvas, std::string_view text, const UiRect& r, const platform::Font& font,
                     platform::Color color) {
    canvas.drawTextWrapped(text, toRect(r), font, color);
}

void drawWrappedText(platform::Canvas& canvas, const char* text, const UiRect& r, const platform::Font& font,
                     platform::Color color) {
    if (text == nullptr) return;
    drawWrappedText(canvas, std::string_view(text), r, font, color);
}

// Null and malformed UTF-8 both give an empty string; bad text is dropped whole, not repaired.
std::string utf8NS(const char* utf8) {
    if (utf8 == nullptr) return {};
    const std::string_view text(utf8);
    return platform::isValidUtf8(text) ? std::string(text) : std::string();
}

}  // namespace brunmoor::ui
