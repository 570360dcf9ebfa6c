/*
 * Draws the layer above the editor, either one of three menus or a hover card, and turns clicks on
 * menu rows into the owner's callbacks. If several flags are set, zoom wins over language,
 * language over help, and help over the card. Drawing and hit tests share the same rectangles in
 * design units: draw scales the canvas by uiScale, and the mouse code divides by it. setState and
 * setPopover store new content and invalidate the old and new areas, while viewWillDraw compares
 * the preferences with those recorded by the last draw.
 */
#include "ui/hud_overlay_view.h"

#include <cmath>
#include <string>

#include "plugin/ui_prefs.h"
#include "ui/draw_helpers.h"
#include "ui/i18n/language_pack.h"
#include "ui/number_text.h"

namespace brunmoor::ui {
namespace {

using platform::Canvas;
using platform::Color;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using platform::TextAlign;

// The design surface the card stays inside, and its margins.
constexpr float kSurfaceWidth = 1080.0f;
constexpr float kSurfaceHeight = 720.0f;
constexpr float kMarginLeft = 18.0f;
constexpr float kMarginTop = 46.0f;
constexpr float kMarginRight = 18.0f;
constexpr float kMarginBottom = 34.0f;
// Zones taller than this hold their card inside their top; controls below
// this line get the card above them.
constexpr float kTallZoneHeight = 200.0f;
constexpr float kLowerHalfTop = 320.0f;

// Menu panels (design units, edges included in hits).
constexpr UiRect kZoomPanel{848.0f, 44.0f, 154.0f, 184.0f};
constexpr UiRect kLangPanel{832.0f, 44.0f, 230.0f, 240.0f};
constexpr UiRect kHelpPanel{742.0f, 44.0f, 320.0f, 116.0f};

// Rows are 22 high at a pitch of 24.5, so 2.5 units lie between them: row 1 spans 94.5 to 116.5. A
// click in such a gap selects nothing.
constexpr float kZoomRowX = 856.0f, kZoomRowW = 138.0f, kZoomRowTop = 70.0f, kZoomRowPitch = 24.5f,
                kZoomRowH = 22.0f;
// With seven languages the last row ends at 71 + 6 * 24 + 21.5 = 236.5, clear of the auto row at
// 245. An eighth would span 239 to 260.5, overlap that row and take its clicks, since mouseDown
// tests the language rows first.
constexpr float kLangRowX = 842.0f, kLangRowW = 210.0f, kLangRowTop = 71.0f, kLangRowPitch = 24.0f,
                kLangRowH = 21.5f;
constexpr UiRect kLangAutoRow{842.0f, 245.0f, 210.0f, 26.0f};
constexpr UiRect kHintsRow{754.0f, 71.0f, 296.0f, 34.0f};
constexpr UiRect kManualRow{754.0f, 112.0f, 296.0f, 34.0f};

// A zoom row is current while the scale lies this close to its own.
constexpr float kCurrentZoomTolerance = 0.04f;

constexpr UiRect zoomRow(int i) { return {kZoomRowX, kZoomRowTop + kZoomRowPitch * static_cast<float>(i), kZoomRowW, kZoomRowH}; }
constexpr UiRect langRow(int i) { return {kLangRowX, kLangRowTop + kLangRowPitch * static_cast<float>(i), kLangRowW, kLangRowH}; }

constexpr const char* kMarkCurrent = "✓";
// Blanks stand in for the tick, which keeps unmarked labels roughly in line with the marked one.
constexpr const char* kMarkOther = "  ";
constexpr const char* kMarkChosen = "⟳";

Font sysFont(double size, FontWeight w) { return {FontFamily::System, size, w}; }
Font monoFont(double size, FontWeight w) { return {FontFamily::Monospaced, size, w}; }
Color rgb(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
Color white(double a) { return {1.0, 1.0, 1.0, a}; }

void fill(Canvas& c, const UiRect& r, double radius, Color k) { fillRoundedRect(c, r, radius, k.r, k.g, k.b, k.a); }
void stroke(Canvas& c, const UiRect& r, double radius, double width, Color k) {
    strokeRoundedRect(c, r, radius, width, k.r, k.g, k.b, k.a);
}
UiRect moved(const UiRect& r, float dx, float dy) { return {r.x + dx, r.y + dy, r.w, r.h}; }
UiRect inset(const UiRect& r, float d) { return {r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d}; }

// Shadow, body and border shared by the three menus; the language and help
// menus add a thin inner border in a second colour.
void drawMenuPanel(Canvas& c, const UiRect& panel, Color border, const Color* innerBorder) {
    constexpr double kRadius = 9.0;
    // Painted back to front: the shadow is the panel's own shape 4 units lower, so the nearly
    // opaque body leaves just a strip of it showing below. A larger offset has to stay within the
    // margin used by drawnExtent, or parts of it would remain on screen after the menu closes.
    fill(c, moved(panel, 0.0f, 4.0f), kRadius, rgb(0, 0, 0, 0.5));
    fill(c, panel, kRadius, rgb(0.032, 0.042, 0.06, 0.988));
    stroke(c, panel, kRadius, 1.4, border);
    if (innerBorder) stroke(c, inset(panel, 2.2f), 7.5, 0.7, *innerBorder);
}

void drawRowFrame(Canvas& c, const UiRect& row, double radius, bool current, Color currentFill, Color currentBorder) {
    if (current) {
        fill(c, row, radius, currentFill);
        stroke(c, row, radius, 1.15, currentBorder);
    } else {
        fill(c, row, radius, rgb(0.072, 0.092, 0.128, 0.96));
        stroke(c, row, radius, 0.75, rgb(0.23, 0.3, 0.4));
    }
}

// A current row reads "✓ 100% (Default)"; another has two blanks and the joining space before its
// label.
std::string markedText(bool current, std::string_view text) {
    std::string s = current ? kMarkCurrent : kMarkOther;
    s += ' ';
    s += text;
    return s;
}

void drawZoomMenu(Canvas& c, float uiScale, i18n::UiLang lang) {
    const bool korean = lang == i18n::kUiLangKorean;
    drawMenuPanel(c, kZoomPanel, rgb(0.44, 0.88, 1.0, 0.9), nullptr);
    drawCenteredText(c, korean ? "화면 배율 (UI SCALE)" : "WINDOW SCALE", {859, 51, 132, 15},
                     sysFont(8.6, FontWeight::Heavy), rgb(0.48, 0.9, 1.0), TextAlign::Left);
    for (int i = 0; i < static_cast<int>(kPresetZoomScales.size()); ++i) {
        const float scale = kPresetZoomScales[static_cast<std::size_t>(i)];
        // A scale of 1.03 still ticks a row for 1.0, but 1.05 does not. A scale that is not near
        // any preset leaves all rows unticked.
        const bool current = std::fabs(uiScale - scale) < kCurrentZoomTolerance;
        const UiRect row = zoomRow(i);
        drawRowFrame(c, row, 5.0, current, rgb(0.12, 0.28, 0.36, 0.96), rgb(0.38, 0.92, 1.0));
        // Scales are floats, so 1.1f times 100 is about 110.0000024. Rounding gives a whole
        // percent for the label and makes the comparison with 100 exact.
        const long percent = std::lround(static_cast<double>(scale) * 100.0);
        std::string label = formatFixed(static_cast<double>(percent), 0) + "%";
        if (percent == 100) label += korean ? " (기본)" : " (Default)";
        drawCenteredText(c, markedText(current, label), {864, row.y, 124, kZoomRowH}, monoFont(9.4, FontWeight::Bold),
                         current ? white(1.0) : white(0.84), TextAlign::Left);
    }
}

void drawLanguageMenu(Canvas& c, const HudMenuLanguage& language) {
    const i18n::LanguagePack& pack = i18n::getLanguagePack(language.lang);
    const Color inner = rgb(0.28, 0.86, 1.0, 0.36);
    drawMenuPanel(c, kLangPanel, rgb(0.88, 0.68, 0.36, 0.9), &inner);
    drawCenteredText(c, pack.langMenuTitle, {844, 52, 206, 16}, sysFont(8.7, FontWeight::Heavy),
                     rgb(0.96, 0.78, 0.42), TextAlign::Left);
    for (int i = 0; i < i18n::kUiLangCount; ++i) {
        const bool current = i == i18n::clampUiLang(language.lang);
        const UiRect row = langRow(i);
        drawRowFrame(c, row, 5.0, current, rgb(0.36, 0.25, 0.09, 0.96), rgb(1.0, 0.76, 0.3));
        // utf8NS turns a null or invalid label into an empty string before it becomes a
        // string_view, which must not be built from null. The mark is then still drawn. The badge
        // below goes straight to the const char* overload, which handles null itself.
        drawCenteredText(c, markedText(current, utf8NS(i18n::langMenuRowLabel(i))), {850, row.y, 166, kLangRowH},
                         sysFont(9.6, FontWeight::Bold), current ? white(1.0) : white(0.84), TextAlign::Left);
        drawCenteredText(c, i18n::langUpperBadge(i), {1018, row.y, 26, kLangRowH}, monoFont(8.6, FontWeight::Bold),
                         current ? rgb(1.0, 0.84, 0.44) : white(0.56), TextAlign::Right);
    }
    constexpr double kAutoRadius = 5.5;
    // The tick means the language follows the system; the other mark shows that one was chosen by
    // hand and this row would return to following.
    std::string autoText = language.followsSystem ? kMarkCurrent : kMarkChosen;
    autoText += ' ';
    autoText += utf8NS(pack.langAutoFollowRow);
    Color textColor;
    if (language.followsSystem) {
        fill(c, kLangAutoRow, kAutoRadius, rgb(0.09, 0.26, 0.32, 0.96));
        stroke(c, kLangAutoRow, kAutoRadius, 1.1, rgb(0.3, 0.92, 0.82));
        textColor = rgb(0.52, 0.98, 0.88);
    } else {
        fill(c, kLangAutoRow, kAutoRadius, rgb(0.065, 0.085, 0.12, 0.96));
        stroke(c, kLangAutoRow, kAutoRadius, 0.8, rgb(0.25, 0.34, 0.46));
        textColor = white(0.8);
    }
    drawCenteredText(c, autoText, {850, kLangAutoRow.y, 194, kLangAutoRow.h}, sysFont(8.9, FontWeight::Bold), textColor,
                     TextAlign::Left);
}

void drawHelpMenu(Canvas& c, const HudMenuLanguage& language) {
    const i18n::LanguagePack& pack = i18n::getLanguagePack(language.lang);
    const Color inner = rgb(0.84, 0.66, 0.36, 0.36);
    drawMenuPanel(c, kHelpPanel, rgb(0.34, 0.86, 1.0, 0.88), &inner);
    drawCenteredText(c, pack.helpMenuTitle, {755, 52, 294, 16}, sysFont(8.8, FontWeight::Heavy), rgb(0.48, 0.9, 1.0),
                     TextAlign::Left);
    constexpr double kRowRadius = 6.0;
    const Font rowFont = sysFont(9.9, FontWeight::Bold);
    // Keeps 11 units free on both sides, so the 296 wide rows leave 274 for text before it is cut.
    const auto rowText = [](const UiRect& r) { return UiRect{r.x + 11, r.y, r.w - 22, r.h}; };
    if (language.hintsOn) {
        fill(c, kHintsRow, kRowRadius, rgb(0.09, 0.26, 0.28, 0.96));
        stroke(c, kHintsRow, kRowRadius, 1.1, rgb(0.28, 0.94, 0.76, 0.9));
    } else {
        fill(c, kHintsRow, kRowRadius, rgb(0.07, 0.09, 0.13, 0.96));
        stroke(c, kHintsRow, kRowRadius, 1.1, rgb(0.3, 0.38, 0.5, 0.9));
    }
    drawCenteredText(c, language.hintsOn ? pack.hintsOnRow : pack.hintsOffRow, rowText(kHintsRow), rowFont,
                     white(1.0), TextAlign::Left);
    fill(c, kManualRow, kRowRadius, rgb(0.08, 0.18, 0.28, 0.96));
    stroke(c, kManualRow, kRowRadius, 1.1, rgb(0.34, 0.86, 1.0, 0.88));
    drawCenteredText(c, pack.openManualRow, rowText(kManualRow), rowFont, white(1.0), TextAlign::Left);
}

void drawCard(Canvas& c, const HoverPopoverCardInfo& card) {
    // drawnExtent computes the same frame from the same anchor and size. If the two differed,
    // moving the card would leave pieces of the old one behind.
    const UiRect f = computeClampedPopoverFrame(card.anchor, kPopoverWidth, kPopoverHeight);
    const Color accent = card.isWarmAmber ? rgb(1.0, 0.72, 0.26) : rgb(0.3, 0.88, 1.0);
    const auto withAlpha = [](Color k, double a) { return Color{k.r, k.g, k.b, a}; };
    constexpr double kRadius = 8.5;
    fill(c, moved(f, 0.0f, 4.0f), kRadius, rgb(0, 0, 0, 0.46));
    fill(c, f, kRadius, rgb(0.028, 0.036, 0.052, 0.96));
    stroke(c, f, kRadius, 1.25, withAlpha(accent, 0.86));
    fill(c, {f.x + 2, f.y + 1.5f, f.w - 4, 8}, 4.0, rgb(0.8, 0.92, 1.0, 0.045));
    // The title ends at f.w - 103 from the card's left edge and the badge pill starts at f.w - 98,
    // so a long title is cut 5 units before it.
    drawCenteredText(c, card.title, {f.x + 11, f.y + 7, f.w - 114, 17}, sysFont(10.2, FontWeight::Heavy), white(1.0),
                     TextAlign::Left);
    const UiRect pill{f.x + f.w - 98, f.y + 6.5f, 88, 17.5f};
    // The pill's fill is the accent darkened to 22 percent, so the warm green part of 0.72 becomes
    // about 0.16 and the badge text in the full accent stands out.
    fill(c, pill, 4.0, rgb(accent.r * 0.22, accent.g * 0.22, accent.b * 0.22, 0.96));
    stroke(c, pill, 4.0, 0.8, withAlpha(accent, 0.85));
    drawCenteredText(c, card.badge, pill, monoFont(8.5, FontWeight::Bold), accent, TextAlign::Center);
    // The body may use 27 to 77 below the card's top; anything longer is clipped there, before the
    // shortcut strip that begins at 80.
    drawWrappedText(c, card.body, {f.x + 11, f.y + 27, f.w - 22, 50}, sysFont(9.2, FontWeight::Medium), white(0.9));
    fill(c, {f.x + 8, f.y + 80, f.w - 16, 17}, 3.5, rgb(0.015, 0.02, 0.03, 0.86));
    drawCenteredText(c, card.shortcut, {f.x + 12, f.y + 80, f.w - 24, 17}, sysFont(8.1, FontWeight::Semibold),
                     withAlpha(accent, 0.95), TextAlign::Left);
}

}  // namespace

// Centres the card on its anchor, picks a side by the anchor's height and position, then pushes
// the result inside the margins. For a 300 x 100 card, anchor {20, 51, 166, 28} gives x = -47,
// raised to 18, and y = 89, just below the button. An anchor at y = 600 with the same height puts
// the card above it, at 490. The clamp comes last, so near an edge the card may be off centre or
// cover its anchor.
UiRect computeClampedPopoverFrame(const UiRect& anchor, float w, float h) {
    float x = anchor.x + anchor.w / 2 - w / 2;
    float y;
    if (anchor.h > kTallZoneHeight) y = anchor.y + 12;
    else if (anchor.y > kLowerHalfTop) y = anchor.y - h - 10;
    else y = anchor.y + anchor.h + 10;
    // Written so that a NaN lands on the lower bound rather than off-screen.
    if (!(x >= kMarginLeft)) x = kMarginLeft;
    else if (x > kSurfaceWidth - w - kMarginRight) x = kSurfaceWidth - w - kMarginRight;
    if (!(y >= kMarginTop)) y = kMarginTop;
    else if (y > kSurfaceHeight - h - kMarginBottom) y = kSurfaceHeight - h - kMarginBottom;
    return {x, y, w, h};
}

HudOverlayView::HudOverlayView(EditorFlavor flavor) : View(editorClassName("OrvalisHudOverlayView", flavor)) {}

void HudOverlayView::setState(const HudOverlayState& state) {
    if (state == state_) return;
    // A new scale moves and resizes everything drawn, so the whole view is repainted instead of
    // two rectangles.
    if (state.uiScale != state_.uiScale) {
        state_ = state;
        setNeedsDisplay();
        return;
    }
    // Has to be measured before state_ is replaced: afterwards the old menu's area could no longer
    // be worked out and its pixels would stay.
    const platform::RectF before = drawnExtent();
    state_ = state;
    markChange(before);
}

void HudOverlayView::setPopover(HoverPopoverCardInfo&& card, bool visible) {
    // An invalid card counts as hidden whatever the caller asks, so popoverVisible_ implies a
    // valid card.
    const bool shown = visible && card.valid;
    // The same card in the same visibility costs no repaint, which matters when the pointer moves
    // about within one control.
    if (shown == popoverVisible_ && card == popover_) return;
    const platform::RectF before = drawnExtent();
    popover_ = std::move(card);
    popoverVisible_ = shown;
    markChange(before);
}

// Tests the flags in the order drawInDesignSpace uses, so the area belongs to what is really
// painted; with nothing shown it is empty. While a menu is open a card change yields the menu's
// area, as the card is not drawn then.
platform::RectF HudOverlayView::drawnExtent() const {
    UiRect r{};
    if (state_.zoomMenuOpen) r = kZoomPanel;
    else if (state_.langMenuOpen) r = kLangPanel;
    else if (state_.helpMenuOpen) r = kHelpPanel;
    else if (popoverVisible_ && popover_.valid) r = computeClampedPopoverFrame(popover_.anchor, kPopoverWidth, kPopoverHeight);
    else return {};
    // The drop shadow hangs 4 units below; the border strokes outside by half its width.
    constexpr float kMargin = 8.0f;
    const float s = state_.uiScale;
    // Design units become view units here. At scale 1.5 the zoom panel gives x = (848 - 8) * 1.5 =
    // 1260, y = 54, width (154 + 16) * 1.5 = 255 and height 300.
    return {(r.x - kMargin) * s, (r.y - kMargin) * s, (r.w + 2.0f * kMargin) * s, (r.h + 2.0f * kMargin) * s};
}

// Both areas are needed: the first erases what was there and the second paints what is there now.
// Opening from nothing makes the first one empty, closing the second.
void HudOverlayView::markChange(const platform::RectF& before) {
    setNeedsDisplayInRect(before);
    setNeedsDisplayInRect(drawnExtent());
}

HudMenuLanguage HudOverlayView::currentLanguage() {
    plugin::ensureGlobalUiPrefsLoaded();
    HudMenuLanguage language;
    language.lang = i18n::clampUiLang(plugin::globalUiLanguageCache());
    // Zero in this cache means no language was picked by hand.
    language.followsSystem = plugin::globalUiLanguageExplicitCache() == 0;
    language.hintsOn = plugin::globalPopoverHintsCache() != 0;
    return language;
}

// The language and hints preferences can change without a setState call. Comparing them with what
// draw last used extends a partial repaint to the whole menu, so rows in two languages do not
// stand side by side. The card is left out because its texts arrive ready-made through setPopover.
void HudOverlayView::viewWillDraw() {
    if (!state_.zoomMenuOpen && !state_.langMenuOpen && !state_.helpMenuOpen) return;
    if (!(currentLanguage() == drawnLanguage_)) setNeedsDisplayInRect(drawnExtent());
}

// Keeps the mouse code from dividing by zero or by a tiny scale: a scale of 0 divides by 0.5.
// Sanitised scales start at 0.75 and are used unchanged.
float HudOverlayView::divisor() const {
    // A NaN scale divides by the floor too.
    return state_.uiScale >= 0.5f ? state_.uiScale : 0.5f;
}

platform::View* HudOverlayView::hitTest(platform::PointF p) {
    if (isHidden()) return nullptr;
    const float d = divisor();
    // The point is relative to the parent, so the frame's origin comes off before scaling;
    // mouseDown takes its position without that step.
    const float x = (p.x - frame().x) / d, y = (p.y - frame().y) / d;
    if (state_.zoomMenuOpen) return kZoomPanel.contains(x, y) ? this : nullptr;
    if (state_.langMenuOpen) return kLangPanel.contains(x, y) ? this : nullptr;
    if (state_.helpMenuOpen) return kHelpPanel.contains(x, y) ? this : nullptr;
    // A hover card does not claim the pointer, so the control it explains can still be used
    // beneath it.
    return nullptr;
}

// Finds the row with the rectangles that drawing uses. Clicks on a title or between rows do
// nothing and leave the menu open, and an empty callback is skipped.
void HudOverlayView::mouseDown(const platform::MouseEvent& event) {
    const float d = divisor();
    const float x = event.position.x / d, y = event.position.y / d;
    if (state_.zoomMenuOpen) {
        for (int i = 0; i < static_cast<int>(kPresetZoomScales.size()); ++i) {
            if (!zoomRow(i).contains(x, y)) continue;
            if (onSelectZoomScale) onSelectZoomScale(kPresetZoomScales[static_cast<std::size_t>(i)]);
            // The view reads nothing of its own after a callback, so the owner may close the menu
            // or change the state from inside it. The other branches keep to this too.
            return;
        }
    } else if (state_.langMenuOpen) {
        for (int i = 0; i < i18n::kUiLangCount; ++i) {
            if (!langRow(i).contains(x, y)) continue;
            if (onSelectLanguage) onSelectLanguage(i);
            return;
        }
        if (kLangAutoRow.contains(x, y) && onResetAutoLanguage) onResetAutoLanguage();
    } else if (state_.helpMenuOpen) {
        if (kHintsRow.contains(x, y)) {
            if (onToggleHints) onToggleHints();
        } else if (kManualRow.contains(x, y)) {
            if (onOpenManual) onOpenManual();
        }
    }
}

void HudOverlayView::draw(platform::Canvas& canvas) {
    if (!state_.zoomMenuOpen && !state_.langMenuOpen && !state_.helpMenuOpen && !popoverVisible_) return;
    const HudMenuLanguage language = currentLanguage();
    // Recorded on each draw that shows something, as viewWillDraw needs to know which preferences
    // the pixels on screen were made with.
    drawnLanguage_ = language;
    canvas.save();
    // From here on the drawing code works in design units; restore gives the caller's transform
    // back.
    canvas.scale(state_.uiScale, state_.uiScale);
    drawInDesignSpace(canvas, language);
    canvas.restore();
}

void HudOverlayView::drawInDesignSpace(platform::Canvas& canvas, const HudMenuLanguage& language) const {
    // This order has to match drawnExtent, hitTest and mouseDown, or one menu would be painted
    // while another took the clicks. The scale is passed to mark the current row, not to size
    // anything, since the canvas is already scaled.
    if (state_.zoomMenuOpen) drawZoomMenu(canvas, state_.uiScale, language.lang);
    else if (state_.langMenuOpen) drawLanguageMenu(canvas, language);
    else if (state_.helpMenuOpen) drawHelpMenu(canvas, language);
    else if (popoverVisible_ && popover_.valid) drawCard(canvas, popover_);
}

}  // namespace brunmoor::ui
