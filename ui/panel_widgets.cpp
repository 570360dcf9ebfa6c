/*
 * Draws the panel's small controls purely from their arguments, keeping nothing between calls.
 * Each button converts its UiRect to a canvas Rect, picks colours from its flags, then paints a
 * rounded fill, an outline on the same rect, and last a label or vector glyph, so later layers sit
 * on top of earlier ones. Fills, outlines and text go through the shared drawing helpers, which
 * take a UiRect, so small local wrappers convert back. Glyphs that change line width, cap or join
 * do so between save and restore, which keeps those settings from reaching the next control.
 */
#include "ui/panel_widgets.h"

#include <numbers>
#include <string>

#include "plugin/ui_language.h"
#include "ui/draw_helpers.h"
#include "ui/i18n/language_pack.h"

namespace brunmoor::ui {
namespace {

using platform::Canvas;
using platform::Color;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using platform::Rect;

constexpr double kPi = std::numbers::pi;

Color white(double level, double alpha = 1.0) { return {level, level, level, alpha}; }

// The casts are spelled out because brace initialization rejects an implicit double to float
// conversion. A rect that began as a UiRect comes back unchanged; one with offsets added in double
// is rounded to float here.
UiRect toUiRect(const Rect& r) {
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w), static_cast<float>(r.h)};
}

void fillRounded(Canvas& c, const Rect& r, double radius, Color colour) {
    fillRoundedRect(c, toUiRect(r), radius, colour.r, colour.g, colour.b, colour.a);
}

void strokeRounded(Canvas& c, const Rect& r, double radius, double width, Color colour) {
    strokeRoundedRect(c, toUiRect(r), radius, width, colour.r, colour.g, colour.b, colour.a);
}

}  // namespace

Rect toCanvasRect(const UiRect& r) { return {r.x, r.y, r.w, r.h}; }

Color rgba(const Rgb& c, double alpha) { return {c.r, c.g, c.b, alpha}; }

void drawLabel(Canvas& canvas, std::string_view text, const Rect& r, const Font& font, Color colour,
               platform::TextAlign align) {
    drawCenteredText(canvas, text, toUiRect(r), font, colour, align);
}

void drawPillButton(Canvas& canvas, const UiRect& ur, std::string_view label, bool active, Rgb accent) {
    const Rect r = toCanvasRect(ur);
    if (active) {
        // The active fill is the accent at 30 percent brightness, dark enough for the white label:
        // an accent of (1.0, 0.7, 0.24) gives (0.3, 0.21, 0.072). The outline keeps the accent at
        // full strength.
        fillRounded(canvas, r, 4.5, {0.3 * accent.r, 0.3 * accent.g, 0.3 * accent.b, 0.92});
        strokeRounded(canvas, r, 4.5, 1.1, rgba(accent, 0.95));
    } else {
        fillRounded(canvas, r, 4.5, {0.068, 0.082, 0.11, 0.92});
        strokeRounded(canvas, r, 4.5, 0.85, {0.21, 0.26, 0.33, 0.72});
    }
    drawLabel(canvas, label, r, {FontFamily::System, 9.5, FontWeight::Bold}, active ? white(1.0) : white(0.78));
}

void drawSelectorButton(Canvas& canvas, const UiRect& ur, std::string_view label, bool active, SelectorRowKind kind,
                        Rgb accent) {
    const Rect r = toCanvasRect(ur);
    Color fillColour{0.045, 0.056, 0.076, 0.74};
    if (active) {
        // Only the lit fill and the font size depend on kind. The lit outline below uses the
        // accent for both rows, so a routing-mode button still needs a meaningful accent passed
        // in.
        fillColour = kind == SelectorRowKind::RoutingMode
                         ? Color{0.12, 0.28, 0.42, 0.92}
                         : Color{0.26 * accent.r, 0.26 * accent.g, 0.26 * accent.b, 0.92};
    }
    fillRounded(canvas, r, 5.5, fillColour);
    if (active)
        strokeRounded(canvas, r, 5.5, 1.3, rgba(accent, 1.0));
    else
        strokeRounded(canvas, r, 5.5, 0.8, {0.18, 0.22, 0.29, 1.0});
    const double size = kind == SelectorRowKind::RoutingMode ? 9.5 : 9.3;
    drawLabel(canvas, label, r, {FontFamily::System, size, FontWeight::Bold}, active ? white(1.0) : white(0.76));
}

void drawCell(Canvas& canvas, const UiRect& ur, std::string_view label, bool selected, CellKind kind,
              double fontSize) {
    const Rect r = toCanvasRect(ur);
    const bool env = kind == CellKind::EnvelopeTarget;
    const Rgb fillSelected = env ? Rgb{0.44, 0.28, 0.1} : Rgb{0.12, 0.34, 0.48};
    const Rgb strokeSelected = env ? Rgb{1.0, 0.7, 0.24} : Rgb{0.28, 0.88, 1.0};
    // Selection swaps the colours but not the alphas: the fill stays at 0.9 and the outline at 1.0
    // in both states. The kind matters only for a selected cell; unselected ones look the same in
    // both kinds.
    fillRounded(canvas, r, 5.0, rgba(selected ? fillSelected : Rgb{0.056, 0.07, 0.096}, 0.9));
    strokeRounded(canvas, r, 5.0, selected ? 1.2 : 0.75, rgba(selected ? strokeSelected : Rgb{0.19, 0.24, 0.31}, 1.0));
    drawLabel(canvas, label, r, {FontFamily::System, fontSize, FontWeight::Bold},
              selected ? white(1.0) : white(0.76));
}

void drawVectorUndoRedoButton(Canvas& canvas, const UiRect& ur, bool redo, bool enabled) {
    const Rect r = toCanvasRect(ur);
    if (enabled) {
        fillRounded(canvas, r, 4.5, {0.11, 0.25, 0.35, 0.94});
        strokeRounded(canvas, r, 4.5, 1.1, {0.36, 0.88, 1.0, 0.95});
    } else {
        fillRounded(canvas, r, 4.5, {0.068, 0.082, 0.11, 0.94});
        strokeRounded(canvas, r, 4.5, 0.8, {0.19, 0.23, 0.3, 0.65});
    }
    const Color glyph = enabled ? Color{1.0, 1.0, 1.0, 1.0} : Color{0.5, 0.56, 0.66, 0.78};
    // The arrow's end on a circle of radius 5.6 at -0.78π (undo) or -0.22π (redo).
    constexpr double kArrowEndX = 4.31487;
    // Both constants follow from the arc below: 5.6 · cos(0.78π) has magnitude 4.31487 and 5.6 ·
    // sin(-0.78π) is -3.56957. Changing the radius or the end angle means recomputing them, or the
    // arrowhead comes off the end of the curve.
    constexpr double kArrowEndY = -3.56957;
    // Multiplies the horizontal offsets, so one set of numbers serves both directions. On a button
    // 24 wide at x = 0, undo has cx = 13 and its arrow at 8.69, redo has cx = 11 and its arrow at
    // 15.31: mirror images about 12.
    const double mirror = redo ? -1.0 : 1.0;
    const double cx = r.x + r.w / 2.0 + mirror;
    const double cy = r.y + r.h / 2.0 + 1.8;

    canvas.save();
    canvas.setLineCap(platform::LineCap::Round);
    canvas.setLineJoin(platform::LineJoin::Round);
    canvas.setLineWidth(2.15);
    canvas.beginPath();
    // Mirroring left to right turns an angle θ into π - θ: 0.36π becomes 0.64π, and -0.78π becomes
    // 1.78π, the same direction as -0.22π. It also reverses the way round the circle, which is why
    // the last argument differs between the branches.
    if (redo)
        canvas.arc(cx, cy, 5.6, 0.64 * kPi, -0.22 * kPi, false);
    else
        canvas.arc(cx, cy, 5.6, 0.36 * kPi, -0.78 * kPi, true);
    canvas.stroke(glyph);

    const double ax = cx - mirror * kArrowEndX;
    const double ay = cy + kArrowEndY;
    canvas.beginPath();
    canvas.moveTo(ax - mirror * 3.6, ay + 2.2);
    canvas.lineTo(ax + mirror * 2.6, ay - 3.2);
    canvas.lineTo(ax + mirror * 3.2, ay + 2.8);
    canvas.closePath();
    canvas.fill(glyph);
    canvas.restore();
}

void drawSaveButton(Canvas& canvas, const UiRect& ur, bool modified) {
    const Rect r = toCanvasRect(ur);
    const Color fillColour = modified ? Color{0.24, 0.17, 0.07, 0.94} : Color{0.075, 0.098, 0.135, 0.94};
    const Color strokeColour = modified ? Color{1.0, 0.72, 0.24, 0.95} : Color{0.36, 0.86, 1.0, 0.75};
    const Color outline = modified ? Color{1.0, 0.88, 0.62, 0.96} : Color{0.9, 0.95, 1.0, 0.96};
    fillRounded(canvas, r, 4.5, fillColour);
    strokeRounded(canvas, r, 4.5, modified ? 1.15 : 0.9, strokeColour);

    // A floppy disk with its upper right corner cut off.
    const double x0 = r.x + r.w / 2.0 - 6.2;
    // The disk is 12.4 units square, so stepping back 6.2 from the middle centres it in the button
    // whatever the button's size.
    const double y0 = r.y + r.h / 2.0 - 6.2;
    canvas.save();
    canvas.setLineJoin(platform::LineJoin::Round);
    canvas.setLineWidth(1.45);
    canvas.beginPath();
    canvas.moveTo(x0, y0);
    canvas.lineTo(x0 + 9.4, y0);
    // The cut corner runs from 9.4 across the top to 3.0 down the right side. The shutter drawn
    // later ends at 2.4 + 6.6 = 9.0, just short of it.
    canvas.lineTo(x0 + 12.4, y0 + 3.0);
    canvas.lineTo(x0 + 12.4, y0 + 12.4);
    canvas.lineTo(x0, y0 + 12.4);
    canvas.closePath();
    canvas.stroke(outline);
    canvas.restore();
    fillRounded(canvas, {x0 + 2.4, y0 + 0.8, 6.6, 3.8}, 0.8, {strokeColour.r, strokeColour.g, strokeColour.b, 0.85});
    fillRounded(canvas, {x0 + 2.2, y0 + 6.4, 8.0, 5.2}, 1.0, {0.92, 0.96, 1.0, 0.88});
}

void drawZoomButton(Canvas& canvas, const UiRect& ur, float uiScale, bool open) {
    const Rect r = toCanvasRect(ur);
    fillRounded(canvas, r, 5.0, open ? Color{0.14, 0.28, 0.38, 0.94} : Color{0.08, 0.1, 0.14, 0.94});
    strokeRounded(canvas, r, 5.0, open ? 1.15 : 0.9, open ? Color{0.4, 0.9, 1.0, 1.0} : Color{0.28, 0.34, 0.44, 1.0});
    drawLabel(canvas, zoomPillText(uiScale), r, {FontFamily::Monospaced, 9.4, FontWeight::Bold}, white(1.0));
}

void drawLanguageButton(Canvas& canvas, const UiRect& ur, int uiLang, bool open) {
    const Rect r = toCanvasRect(ur);
    fillRounded(canvas, r, 4.8, open ? Color{0.22, 0.16, 0.07, 0.94} : Color{0.075, 0.098, 0.135, 0.94});
    strokeRounded(canvas, r, 4.8, open ? 1.2 : 0.9, open ? Color{1.0, 0.76, 0.3, 0.96} : Color{0.36, 0.62, 0.82, 0.78});

    const Color globe = open ? Color{1.0, 0.82, 0.38, 0.98} : Color{0.44, 0.88, 1.0, 0.94};
    const double m = r.y + r.h / 2.0;
    const double left = r.x + 5.7;
    canvas.save();
    canvas.setLineWidth(1.15);
    canvas.strokeEllipse({left, m - 5.3, 10.6, 10.6}, globe);
    // The meridian shares the circle's centre: 2.756 + 5.088 / 2 = 5.3, half of 10.6. Resizing the
    // globe means changing both ellipses and the equator line together.
    canvas.strokeEllipse({left + 2.756, m - 5.3, 5.088, 10.6}, globe);
    canvas.strokeLine({left, m}, {left + 10.6, m}, globe);
    canvas.restore();

    // Clamped once up front, so the font choice and the label lookup work from the same language
    // id.
    const int lang = i18n::clampUiLang(uiLang);
    const bool cjk = lang == i18n::kUiLangKorean || lang == i18n::kUiLangJapanese || lang == i18n::kUiLangChinese;
    const std::string label = std::string(i18n::langPillLabel(lang)) + "▾";
    // The text area starts 19 units in, clear of the globe, which ends at 5.7 + 10.6 = 16.3. Its
    // 47 units are fixed rather than taken from r.w.
    drawLabel(canvas, label, {r.x + 19.0, r.y, 47.0, r.h}, {FontFamily::System, cjk ? 8.8 : 9.3, FontWeight::Bold},
              white(1.0));
}

void drawHelpButton(Canvas& canvas, const UiRect& ur, bool open, bool hintsOn) {
    const Rect r = toCanvasRect(ur);
    const bool lit = open || hintsOn;
    // An open menu takes precedence over hints being on; either one gives the bright outline and
    // the full white label.
    Rgb fillColour = open ? Rgb{0.14, 0.32, 0.44} : (hintsOn ? Rgb{0.085, 0.19, 0.27} : Rgb{0.068, 0.082, 0.11});
    fillRounded(canvas, r, 4.5, rgba(fillColour, 0.94));
    if (lit)
        strokeRounded(canvas, r, 4.5, 1.1, {0.34, 0.88, 1.0, 0.92});
    else
        strokeRounded(canvas, r, 4.5, 0.85, {0.24, 0.3, 0.4, 0.72});
    // Shifted 1.5 units left to leave room for the dot at the right edge.
    drawLabel(canvas, "?", {r.x - 1.5, r.y, r.w, r.h}, {FontFamily::System, 11.5, FontWeight::Heavy},
              lit ? white(1.0) : white(0.78));

    // The hints dot, 6.2 units in from the right edge.
    const double x = r.x + r.w - 6.2;
    if (hintsOn) {
        // Halo and core are concentric at y = 16.2 (13.0 + 3.2 and 14.4 + 1.8), as is the dimmer
        // dot of the other branch (14.7 + 1.5). These are canvas coordinates, not offsets from
        // r.y.
        canvas.fillEllipse({x - 3.2, 13.0, 6.4, 6.4}, {0.26, 0.94, 0.78, 0.35});
        canvas.fillEllipse({x - 1.8, 14.4, 3.6, 3.6}, {0.32, 0.96, 0.82, 0.98});
    } else {
        canvas.fillEllipse({x - 1.5, 14.7, 3.0, 3.0}, {0.35, 0.42, 0.52, 0.55});
    }
}

}  // namespace brunmoor::ui
