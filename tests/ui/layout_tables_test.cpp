// The editor's hit tables: every control answers where it is drawn, and no
// two controls claim the same point.
#include "ui/knob_layout.h"
#include "ui/toolbar_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace brunmoor::ui;

namespace {

// Checks the tables that turn a point on the panel into a knob, a toolbar button or a selector
// value. Two rectangle predicates serve the geometric test, which holds each knob cell against its
// own rotor and readout, then against the other cells, the selector cells and the sync button. The
// other tests feed literal points to the lookup functions, among them corners, gaps and NaN
// coordinates, and compare the answers. The tests share no state, so their order does not matter.
bool inside(const UiRect& inner, const UiRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

bool overlap(const UiRect& a, const UiRect& b) {
    // The comparisons are closed: rectangles that share just an edge count as overlapping. That
    // suits lookups that answer on their edges, where a point on a shared border would belong to
    // two controls, so the tables must keep a real gap.
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

}  // namespace

TEST(KnobLayout, RotorAndReadoutLieInsideTheirOwnCellAndCellsNeverTouch) {
    const KnobTable& knobs = getRotaryKnobLayout();
    for (int k = 0; k < kKnobCount; ++k) {
        const KnobWidgetSpec& a = knobs[static_cast<std::size_t>(k)];
        SCOPED_TRACE(a.label);
        EXPECT_TRUE(inside(a.knobRect, a.cellRect));
        EXPECT_TRUE(inside(a.valueRect, a.cellRect));
        // The table's order carries meaning: the full-size knobs fill the indices below
        // kMainRowKnobCount and the compact ones follow, so a knob inserted in the wrong group
        // fails here.
        EXPECT_EQ(a.compact, k >= kMainRowKnobCount);
        // Overlap is symmetric, so starting at k + 1 tests each pair once and never a cell against
        // itself.
        for (int j = k + 1; j < kKnobCount; ++j) {
            EXPECT_FALSE(overlap(a.cellRect, knobs[static_cast<std::size_t>(j)].cellRect)) << j;
        }
        // Selectors are tested before knobs on a click: none may hide a knob.
        for (Selector s : {Selector::RoutingMode, Selector::Circuit, Selector::EnvTarget, Selector::LfoShape,
                           Selector::LfoTarget}) {
            const SelectorCells& sc = selectorCells(s);
            // Selectors differ in their number of cells; the entries of the array from cellCount
            // on are not part of the layout.
            for (int i = 0; i < sc.cellCount; ++i) {
                EXPECT_FALSE(overlap(a.cellRect, sc.cells[static_cast<std::size_t>(i)]));
            }
        }
        EXPECT_FALSE(overlap(a.cellRect, kPreDelaySyncButton));
    }
}

TEST(KnobLayout, CellLookupFindsTheKnobUnderThePoint) {
    struct Case {
        float x, y;
        int knob;
    };
    const Case cases[] = {
        {22, 418, 0},      // DRIVE's top-left corner
        {93, 546, 0},      // and its bottom-right corner
        {94.5f, 480, -1},  // the gap between DRIVE and CORE FLUX
        {1055, 500, 13},   // OUT TRIM
        {222, 592, 16},    // ENV DEPTH
        {700, 600, 18},    // LFO DEPTH
        {400, 600, -1},    // envelope target grid, no knob
        {NAN, 500, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(knobCellAt(c.x, c.y), c.knob) << c.x << ", " << c.y;
    }
    // A knob's place in the table and its parameter id are separate numbers: knob 16 drives
    // parameter 17, so neither can stand in for the other.
    EXPECT_EQ(kKnobs[16].paramId, 17u);
    EXPECT_STREQ(kKnobs[16].label, "ENV DEPTH");
}

TEST(ToolbarLayout, ButtonsAnswerOnTheirEdgesAndNotBetweenOrOffTheRow) {
    using toolbar::Button;
    struct Case {
        float x, y;
        std::optional<Button> button;
    };
    // Undo covers x 198 to 224 with both edges included, 225 falls in the gap, and Redo starts at
    // 226. The row spans y 10 to 38, so 9.9 and 38.1 miss it by a tenth.
    const Case cases[] = {
        {198, 10, Button::Undo},       {224, 38, Button::Undo},      {225, 20, std::nullopt},
        {226, 20, Button::Redo},       {300, 20, Button::AbCopy},    {333, 20, std::nullopt},
        {530, 20, Button::PresetNext}, {600, 20, Button::MixLock},   {1000, 20, Button::LangMenu},
        {1060, 20, Button::HelpMenu},  {1061, 20, std::nullopt},     {600, 9.9f, std::nullopt},
        {600, 38.1f, std::nullopt},    {NAN, 20, std::nullopt},      {600, NAN, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toolbar::buttonAt(c.x, c.y), c.button) << c.x << ", " << c.y;
    }
    // Left to right, never overlapping: the hit order cannot matter.
    for (int i = 1; i < toolbar::kButtonCount; ++i) {
        const UiRect& prev = toolbar::kButtonRects[static_cast<std::size_t>(i - 1)];
        EXPECT_LT(prev.x + prev.w, toolbar::kButtonRects[static_cast<std::size_t>(i)].x) << i;
    }
}

TEST(SelectorLayout, CellsSetTheValueOfTheButtonDrawnThere) {
    struct Case {
        float x, y;
        std::optional<Selector> selector;
        int value;
    };
    // Points sit on both sides of each gap: 714 is still the first circuit cell, 715.5 hits
    // nothing and 717 is the second. For a miss the value column is ignored.
    const Case cases[] = {
        {18, 50, Selector::RoutingMode, 0},  {187, 60, std::nullopt, 0},       {356, 80, Selector::RoutingMode, 1},
        {526, 60, Selector::RoutingMode, 2}, {714, 60, Selector::Circuit, 0},  {715.5f, 60, std::nullopt, 0},
        {717, 60, Selector::Circuit, 1},     {885, 60, Selector::Circuit, 1},  {888, 60, Selector::Circuit, 2},
        {1056, 60, Selector::Circuit, 2},    {1058, 60, std::nullopt, 0},      {460, 650, Selector::EnvTarget, 5},
        {300, 610, Selector::EnvTarget, 0},  {372, 610, std::nullopt, 0},      {1000, 580, Selector::LfoShape, 4},
        {950, 640, Selector::LfoTarget, 5},  {738, 633, Selector::LfoTarget, 0}, {740, 635, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::optional<SelectorHit> hit = selectorAt(c.x, c.y);
        // Once both sides agree on whether there is a hit, the single check of hit below also
        // makes *c.selector valid to read.
        ASSERT_EQ(hit.has_value(), c.selector.has_value()) << c.x << ", " << c.y;
        if (!hit) continue;
        EXPECT_EQ(hit->selector, *c.selector) << c.x << ", " << c.y;
        EXPECT_EQ(hit->value, c.value) << c.x << ", " << c.y;
        EXPECT_EQ(hit->paramId, selectorCells(*c.selector).paramId);
    }
}
