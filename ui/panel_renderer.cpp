/*
 * Draws the panel from one snapshot as a fixed, ordered table of sections, each pairing a bounding
 * rectangle with a draw function. The table is built on first use and then shared by full drawing,
 * partial drawing and the calls that address a section by index. A partial drawing turns each
 * section's bounds into pixels and skips those that miss the requested area, so bounds that are
 * too small would leave stale ink behind. Draw functions get what they need through a context made
 * for the call, and they restore the canvas state they change, which lets any subset of sections
 * be drawn.
 */
#include "ui/panel_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/brunmoor_params.h"
#include "ui/knob_layout.h"
#include "ui/knob_renderer.h"
#include "ui/panel_regions.h"
#include "ui/panel_widgets.h"
#include "ui/toolbar_layout.h"

namespace brunmoor::ui {
namespace {

using platform::Canvas;
using platform::Color;
using platform::FontFamily;
using platform::FontWeight;
using platform::Rect;
using platform::TextAlign;

constexpr Rect kPanelRect{0.0, 0.0, 1080.0, 720.0};
constexpr Rgb kEnvelopeAccent{1.0, 0.68, 0.22};
constexpr Rgb kLfoAccent{0.24, 0.88, 1.0};
// The crash and freeze pills while routing mode 0 leaves the tank out.
constexpr double kInactivePillAlpha = 0.36;

// Runs as the first section, so the visualiser picture lies over the chassis but under the canvas
// frame and whatever else follows.
void drawBackdrop(Canvas& canvas, const PanelImages& images, const platform::Image* visualiser) {
    if (images.chassis)
        canvas.drawImage(*images.chassis, kPanelRect);
    else
        canvas.fillRect(kPanelRect, {0.042, 0.049, 0.064, 1.0});
    if (visualiser) canvas.drawImage(*visualiser, kVisualiserArea);
}

void drawTitle(Canvas& canvas, const PanelImages& images) {
    if (images.tubeEmblem) canvas.drawImage(*images.tubeEmblem, {20.0, 8.0, 30.0, 33.0});
    drawLabel(canvas, "ORVALIS", {54.0, 6.0, 140.0, 18.0}, {FontFamily::System, 14.2, FontWeight::Heavy},
              {1.0, 1.0, 1.0, 1.0}, TextAlign::Left);
}

void drawPresetBox(Canvas& canvas, const PanelSnapshot& s, Rgb accent) {
    const Rect box = toCanvasRect(toolbar::kPresetMenu);
    canvas.fillRoundedRect(box, 5.0, {0.048, 0.072, 0.112, 0.94});
    // The save and restore pair keeps the line width from leaking into later drawing. The other
    // stroking functions here do the same, which matters because skipping a section must not
    // change how the next one looks.
    canvas.save();
    canvas.setLineWidth(1.0);
    canvas.strokeRoundedRect(box, 5.0, rgba(accent, 0.65));
    canvas.restore();
    // The name is drawn as the snapshot holds it, so an empty one leaves just the menu sign in the
    // box.
    drawLabel(canvas, "☰ " + s.presetName, {box.x + 7.0, box.y, 148.0, box.h},
              {FontFamily::System, 9.9, FontWeight::Semibold}, {1.0, 1.0, 1.0, 1.0}, TextAlign::Left);
}

// Everything here shares one section, so a change to any single button redraws the whole row. A
// new toolbar state also needs its own line in panelDamage, or changing it repaints the full
// panel.
void drawToolbar(Canvas& canvas, const PanelSnapshot& s, Rgb accent) {
    drawVectorUndoRedoButton(canvas, toolbar::kUndo, false, s.undoAvailable);
    drawVectorUndoRedoButton(canvas, toolbar::kRedo, true, s.redoAvailable);
    drawPillButton(canvas, toolbar::kAbToggle, s.slotB ? "B" : "A", s.slotB, {1.0, 0.72, 0.24});
    // The label names the direction of the copy, from the active slot to the other one: with slot
    // B active it reads B→A.
    drawPillButton(canvas, toolbar::kAbCopy, s.slotB ? "B→A" : "A→B", false, {0.5, 0.8, 1.0});
    drawPillButton(canvas, toolbar::kPresetPrev, "◀", false, {0.4, 0.8, 1.0});
    drawPillButton(canvas, toolbar::kPresetFav, s.favourite ? "★" : "☆", s.favourite, {1.0, 0.78, 0.22});
    drawPresetBox(canvas, s, accent);
    drawPillButton(canvas, toolbar::kPresetNext, "▶", false, {0.4, 0.8, 1.0});
    drawSaveButton(canvas, toolbar::kPresetSave, s.presetDirty);
    drawPillButton(canvas, toolbar::kMixLock, s.mixLocked ? "🔒 MIX" : "🔓 MIX", s.mixLocked, {1.0, 0.72, 0.22});

    const bool tankOut = s.routingMode == RoutingMode::PureCircuit;
    canvas.save();
    // The alpha is set between save and restore so that it dims these two pills and not the ones
    // drawn after them.
    if (tankOut) canvas.setAlpha(kInactivePillAlpha);
    drawPillButton(canvas, toolbar::kSpringCrash, "⚡ CRASH", false, {1.0, 0.58, 0.18});
    drawPillButton(canvas, toolbar::kMagFreeze, "❄ FREEZE", s.frozen, {0.36, 0.94, 1.0});
    canvas.restore();

    drawPillButton(canvas, toolbar::kAutoGain, "LUFS", s.levelMatch, {0.25, 0.92, 0.62});
    drawPillButton(canvas, toolbar::kZeroLat, "0-LAT", s.zeroLatency, {0.3, 0.84, 1.0});
    drawPillButton(canvas, toolbar::kBypass, "BYP", s.bypass, {1.0, 0.42, 0.32});
    drawZoomButton(canvas, toolbar::kZoomMenu, s.view.uiScale, s.view.zoomMenuOpen);
    drawLanguageButton(canvas, toolbar::kLangMenu, s.uiLang, s.view.langMenuOpen);
    drawHelpButton(canvas, toolbar::kHelpMenu, s.view.helpMenuOpen, s.hintsOn);
}

// A button lights up when its position in the array equals the enumerator's number, so the order
// of both arrays has to follow RoutingMode and Circuit. RoutingMode::Plate is 2 and lights the
// third mode button.
void drawSelectorRows(Canvas& canvas, const PanelSnapshot& s, Rgb accent) {
    struct Row {
        UiRect rect;
        const char* label;
    };
    static constexpr std::array<Row, 3> kModes = {{
        {{20, 51, 166, 28}, "MODE B: PURE CIRCUIT"},
        {{190, 51, 166, 28}, "MODE A1: 160-STG SPRING"},
        {{360, 51, 166, 28}, "MODE A2: 1,024-MODE PLATE"},
    }};
    static constexpr std::array<Row, 3> kCircuits = {{
        {{546, 51, 168, 28}, "① 1957 PENTODE + NICKEL"},
        {{717, 51, 168, 28}, "② 1964 DUAL-TRIODE + STEEL"},
        {{888, 51, 168, 28}, "③ 1975 DIODE CHAOS + FERRITE"},
    }};
    for (std::size_t i = 0; i < kModes.size(); ++i)
        drawSelectorButton(canvas, kModes[i].rect, kModes[i].label, static_cast<int>(s.routingMode) == int(i),
                           SelectorRowKind::RoutingMode, accent);
    for (std::size_t i = 0; i < kCircuits.size(); ++i)
        drawSelectorButton(canvas, kCircuits[i].rect, kCircuits[i].label, static_cast<int>(s.circuit) == int(i),
                           SelectorRowKind::Circuit, accent);
}

// The same rectangle is repeated as this section's bounds in buildSections; move both together.
void drawCanvasFrame(Canvas& canvas, const PanelSnapshot& s) {
    canvas.save();
    canvas.setLineWidth(1.2);
    canvas.strokeRoundedRect({17.5, 87.5, 1045.0, 323.0}, 5.0, rgba(canvasFrameColour(s), s.frozen ? 0.85 : 0.35));
    canvas.restore();
}

void drawSectionHeading(Canvas& canvas, const char* text, Rect box, Color colour) {
    drawLabel(canvas, text, box, {FontFamily::System, 8.5, FontWeight::Heavy}, colour, TextAlign::Left);
}

void drawEnvelopeMeter(Canvas& canvas, float envValue) {
    canvas.fillRoundedRect(panel_region::kEnvelopeMeter, 4.0, {0.025, 0.032, 0.044, 0.9});
    canvas.save();
    canvas.setLineWidth(0.7);
    canvas.strokeRoundedRect(panel_region::kEnvelopeMeter, 4.0, {0.2, 0.25, 0.32, 1.0});
    canvas.restore();
    // Written as a negated comparison so that NaN leaves the trough empty too, just as a negative
    // value does.
    if (!(envValue >= 0.0f)) return;
    // The bar sits 2 units inside the 112 wide trough on each side, which leaves 108 at full
    // scale. A value of 0.5 gives 54, and anything above 1 stops at 108.
    const double width = envValue > 1.0f ? 108.0 : 108.0 * envValue;
    // Values up to about 0.009 give a bar no wider than one unit, which is left out.
    if (width <= 1.0) return;
    canvas.fillRoundedRect({300.0, 580.0, width, 10.0}, 3.0, {1.0, 0.68, 0.2, 1.0});
}

// Division 0 means not synced and gets the dim colours; its label still comes from
// preDelaySyncName.
void drawSyncButton(Canvas& canvas, int division) {
    const Rect r = toCanvasRect(kPreDelaySyncButton);
    const bool synced = division > 0;
    canvas.fillRoundedRect(r, 5.0, synced ? Color{0.16, 0.36, 0.5, 0.92} : Color{0.06, 0.08, 0.11, 0.92});
    canvas.save();
    canvas.setLineWidth(0.9);
    canvas.strokeRoundedRect(r, 5.0, {0.32, 0.84, 1.0, synced ? 0.9 : 0.45});
    canvas.restore();
    drawLabel(canvas, std::string("Sync: ") + dsp::preDelaySyncName(division), r,
              {FontFamily::System, 9.2, FontWeight::Bold}, {1.0, 1.0, 1.0, 1.0});
}

void drawGuideText(Canvas& canvas, const PanelSnapshot& s) {
    drawLabel(canvas, s.view.guideText, panel_region::kGuideText, {FontFamily::System, 9.6, FontWeight::Medium},
              {0.9, 0.9, 0.9, 1.0}, TextAlign::Left);
}

// panelDamage compares this same text to decide whether the line needs a redraw. Showing another
// value here without putting it into statusLineText would leave it stale on partial redraws.
void drawStatusLine(Canvas& canvas, const PanelSnapshot& s, Rgb accent) {
    drawLabel(canvas, statusLineText(s), panel_region::kStatusLine,
              {FontFamily::Monospaced, 9.1, FontWeight::Semibold}, rgba(accent, 0.95), TextAlign::Right);
}

// The resize grip: three diagonal strokes in the corner.
void drawResizeGrip(Canvas& canvas) {
    // The strokes span x 1061 to 1076 and y 701 to 716, the 15 by 15 box given as this section's
    // bounds.
    const Color grip{0.48, 0.56, 0.68, 0.88};
    canvas.save();
    canvas.setLineWidth(1.4);
    canvas.strokeLine({1071.0, 716.0}, {1076.0, 711.0}, grip);
    canvas.strokeLine({1066.0, 716.0}, {1076.0, 706.0}, grip);
    canvas.strokeLine({1061.0, 716.0}, {1076.0, 701.0}, grip);
    canvas.restore();
}

void drawDropHighlight(Canvas& canvas, const PanelSnapshot& s) {
    // The section stays in the table when nothing is dragged and simply draws nothing, so section
    // indices don't depend on the state.
    if (!s.view.fileDragOver) return;
    canvas.save();
    canvas.setLineWidth(3.0);
    canvas.strokeRoundedRect({4.0, 4.0, 1072.0, 712.0}, 8.0, {0.28, 0.92, 1.0, 0.95});
    canvas.restore();
}

// ---- the sections ----

struct Context {
    // The context borrows the snapshot and images by reference, so it must not outlive the draw
    // call it was made for.
    const PanelSnapshot& s;
    const PanelImages& images;
    const platform::Image* visualiser;
    KnobPainter* knobs;
    Rgb accent;
};

// The draw member is a plain function pointer, so a lambda stored here cannot capture anything.
// State arrives through the context, and arg tells apart sections that share a function, as the
// knobs do with their index.
struct Section {
    Rect bounds;
    void (*draw)(Canvas&, const Context&, int arg);
    int arg = 0;
};

using panel_region::boundsOf;
using panel_region::kOverdraw;
using panel_region::outset;
using panel_region::unite;

// These two overloads convert to canvas units first and then apply the default margin of
// panel_region::outset.
Rect outset(const UiRect& r) { return outset(toCanvasRect(r)); }
Rect outset(const SelectorCells& cells) { return outset(boundsOf(cells)); }

// The higher range has to be tested first: knob 17 also passes the second test and would otherwise
// get the envelope colour.
Rgb knobAccent(int knobIdx, Rgb panel) {
    if (knobIdx >= 17) return kLfoAccent;
    if (knobIdx >= kMainRowKnobCount) return kEnvelopeAccent;
    return panel;
}

// The painter and the direct call receive the same values, so a painter that caches pictures has
// to notice changes in the snapshot and accent by itself.
void drawKnobSection(Canvas& canvas, const Context& c, int knobIdx) {
    const KnobWidgetSpec& spec = getRotaryKnobLayout()[static_cast<std::size_t>(knobIdx)];
    const Rgb accent = knobAccent(knobIdx, c.accent);
    if (c.knobs)
        c.knobs->paint(canvas, c.s, c.images.knobCap, spec, knobIdx, accent);
    else
        drawRotaryKnob(canvas, c.s, c.images.knobCap, spec, knobIdx, accent);
}

// The label's position is the parameter's value: envTarget 2 highlights Shimmer. The order of the
// labels therefore has to match the parameter's choices, and the cells need at least six entries.
void drawEnvelopeTargets(Canvas& canvas, const Context& c, int) {
    static constexpr const char* kTargets[6] = {"Cutoff", "Drive", "Shimmer", "Feedback", "Morph", "Wet Duck"};
    const SelectorCells& cells = selector_cells::kEnvTarget;
    for (int k = 0; k < 6; ++k)
        drawCell(canvas, cells.cells[static_cast<std::size_t>(k)], kTargets[k], k == c.s.envTarget,
                 CellKind::EnvelopeTarget, 9.3);
}

// As with the envelope targets, position is value, so lfoShape 3 highlights S&H.
void drawLfoShapes(Canvas& canvas, const Context& c, int) {
    static constexpr const char* kShapes[5] = {"∿ Sine", "△ Tri", "⟋ Saw", "⎍ S&H", "≈ Drift"};
    for (int j = 0; j < 5; ++j)
        drawCell(canvas, selector_cells::kLfoShape.cells[static_cast<std::size_t>(j)], kShapes[j], j == c.s.lfoShape,
                 CellKind::Lfo, 9.2);
}

// The list matches the envelope targets except for the last entry, so the two arrays can't be
// shared.
void drawLfoTargets(Canvas& canvas, const Context& c, int) {
    static constexpr const char* kTargets[6] = {"Cutoff", "Drive", "Shimmer", "Feedback", "Morph", "Dry / Wet"};
    for (int i = 0; i < 6; ++i)
        drawCell(canvas, selector_cells::kLfoTarget.cells[static_cast<std::size_t>(i)], kTargets[i],
                 i == c.s.lfoTarget, CellKind::Lfo, 9.3);
}

constexpr Rect kEnvelopeHeading{32.0, 557.0, 290.0, 14.0};
constexpr Rect kLfoHeading{560.0, 557.0, 300.0, 14.0};

// The order of the pushes is the drawing order, with later sections on top, and it also fixes the
// index that drawPanelSection and panelSectionBounds take. Inserting a section shifts the indices
// after it. A section's bounds have to enclose its ink, margin included, because partial drawing
// trusts them when it skips.
std::vector<Section> buildSections() {
    std::vector<Section> out;
    out.push_back({kPanelRect, [](Canvas& cv, const Context& c, int) { drawBackdrop(cv, c.images, c.visualiser); }});
    // Passing the margin explicitly selects the two-argument outset, so the braced list becomes a
    // Rect; the other overloads take a single argument.
    out.push_back({outset({20.0, 6.0, 174.0, 35.0}, kOverdraw),
                   [](Canvas& cv, const Context& c, int) { drawTitle(cv, c.images); }});
    // The bounds run from the undo button to the help button, so a button placed outside that span
    // would be missed by partial redraws.
    out.push_back({outset(unite(toCanvasRect(toolbar::kUndo), toCanvasRect(toolbar::kHelpMenu)), kOverdraw),
                   [](Canvas& cv, const Context& c, int) { drawToolbar(cv, c.s, c.accent); }});
    out.push_back({outset({20.0, 51.0, 1036.0, 28.0}, kOverdraw),
                   [](Canvas& cv, const Context& c, int) { drawSelectorRows(cv, c.s, c.accent); }});
    out.push_back({outset({17.5, 87.5, 1045.0, 323.0}, kOverdraw),
                   [](Canvas& cv, const Context& c, int) { drawCanvasFrame(cv, c.s); }});
    const KnobTable& knobs = getRotaryKnobLayout();
    const auto addKnob = [&](int i) {
        // The bounds come from the same cellRect that panelDamage reports for a knob, which keeps
        // the two in step.
        out.push_back({outset(knobs[static_cast<std::size_t>(i)].cellRect), drawKnobSection, i});
    };
    for (int i = 0; i < kMainRowKnobCount; ++i) addKnob(i);
    out.push_back({outset(kEnvelopeHeading, kOverdraw), [](Canvas& cv, const Context&, int) {
                       drawSectionHeading(cv, "ENVELOPE FOLLOWER • WET DUCKING & TEMPO SYNC", kEnvelopeHeading,
                                          {1.0, 0.74, 0.3, 0.95});
                   }});
    for (int i = 14; i <= 16; ++i) addKnob(i);
    out.push_back({outset(panel_region::kEnvelopeMeter),
                   [](Canvas& cv, const Context& c, int) { drawEnvelopeMeter(cv, c.s.envValue); }});
    out.push_back({outset(kPreDelaySyncButton),
                   [](Canvas& cv, const Context& c, int) { drawSyncButton(cv, c.s.syncDivision); }});
    out.push_back({outset(selector_cells::kEnvTarget), drawEnvelopeTargets});
    out.push_back({outset(kLfoHeading, kOverdraw), [](Canvas& cv, const Context&, int) {
                       drawSectionHeading(cv, "MULTI-WAVEFORM LFO MODULATOR", kLfoHeading, {0.32, 0.9, 1.0, 0.95});
                   }});
    for (int i = 17; i <= 18; ++i) addKnob(i);
    out.push_back({outset(selector_cells::kLfoShape), drawLfoShapes});
    out.push_back({outset(selector_cells::kLfoTarget), drawLfoTargets});
    out.push_back({outset(panel_region::kGuideText),
                   [](Canvas& cv, const Context& c, int) { drawGuideText(cv, c.s); }});
    out.push_back({outset(panel_region::kStatusLine),
                   [](Canvas& cv, const Context& c, int) { drawStatusLine(cv, c.s, c.accent); }});
    out.push_back({outset({1061.0, 701.0, 15.0, 15.0}, kOverdraw),
                   [](Canvas& cv, const Context&, int) { drawResizeGrip(cv); }});
    // These bounds cover nearly the whole panel, so partial drawings usually call this section
    // too; it returns at once unless a file is over the panel.
    out.push_back({outset({4.0, 4.0, 1072.0, 712.0}, kOverdraw),
                   [](Canvas& cv, const Context& c, int) { drawDropHighlight(cv, c.s); }});
    return out;
}

const std::vector<Section>& sections() {
    // A function-local static is initialised once, even with several threads calling, and the
    // table isn't changed afterwards, so references into it stay valid.
    static const std::vector<Section> table = buildSections();
    return table;
}

// Rounds the same way as pixelRects, so equal design rectangles give equal pixel rectangles. At
// scale 1.25, x 10 and width 5 span 12.5 to 18.75 and become pixels 12 to 19.
Rect toPixels(Rect r, double scale) {
    const double x0 = std::floor(r.x * scale), y0 = std::floor(r.y * scale);
    const double x1 = std::ceil((r.x + r.w) * scale), y1 = std::ceil((r.y + r.h) * scale);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The comparisons are strict, so boxes that merely share an edge don't overlap: one ending at
// pixel 10 and one starting there are separate.
bool overlaps(Rect a, Rect b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool reaches(Rect bounds, const PanelArea& area) {
    if (area.pixels.empty()) return true;
    // The test is made on whole pixels because a section that covers part of a pixel still
    // contributes to its colour and has to be redrawn with it.
    const Rect px = toPixels(bounds, area.scale);
    for (const Rect& r : area.pixels)
        if (overlaps(px, r)) return true;
    return false;
}

}  // namespace

// No clip is set here. A section that reaches into the area is drawn in full, so for a partial
// redraw the caller's canvas has to be clipped to the same rectangles; otherwise translucent ink
// outside them would be laid on twice.
void drawPanel(Canvas& canvas, const PanelSnapshot& s, const PanelImages& images, const platform::Image* visualiser,
               KnobPainter* knobs, const PanelArea& area) {
    const Context context{s, images, visualiser, knobs, panelAccent(s)};
    for (const Section& section : sections())
        if (reaches(section.bounds, area)) section.draw(canvas, context, section.arg);
}

int panelSectionCount() { return static_cast<int>(sections().size()); }

// The index isn't checked and has to lie between 0 and panelSectionCount() - 1, as in the two
// functions below.
Rect panelSectionBounds(int section) { return sections()[static_cast<std::size_t>(section)].bounds; }

Rect panelSectionPixels(int section, double scale) { return toPixels(panelSectionBounds(section), scale); }

void drawPanelSection(Canvas& canvas, int section, const PanelSnapshot& s, const PanelImages& images,
                      const platform::Image* visualiser, KnobPainter* knobs) {
    // Calling this for each index in ascending order gives the same drawing as drawPanel without
    // an area.
    const Section& entry = sections()[static_cast<std::size_t>(section)];
    entry.draw(canvas, {s, images, visualiser, knobs, panelAccent(s)}, entry.arg);
}

}  // namespace brunmoor::ui
