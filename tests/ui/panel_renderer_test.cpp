// ctest-labels: editor
// The panel as the recorder sees it: what is lit, tinted, dimmed and written
// for the states a musician meets.

#include "ui/panel_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>
#include <memory>
#include <string>

#include "platform/graphics/image.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/ui_prefs.h"
#include "recorded_ops.h"
#include "support/german_numeric_locale.h"
#include "ui/editor_host_callbacks.h"
#include "tests/support/ui_prefs_testing.h"

namespace {

using brunmoor::dsp::MetalVisualTelemetry;
using brunmoor::plugin::BrunmoorPluginInstance;
using brunmoor::platform::RecordingCanvas;
using brunmoor::ui::EditorHostCallbacks;
using brunmoor::ui::PanelSnapshot;
using brunmoor::ui::PanelViewState;
using editor_test::firstText;
using editor_test::OpKind;
using editor_test::sameColour;
using editor_test::shapesAt;
namespace param = brunmoor::plugin::param;

// Lit labels are drawn white, unlit ones grey.
bool lit(const RecordingCanvas& c, const std::string& label) {
    // A label that was not drawn counts as unlit, so the null check comes before the colour is
    // read.
    const auto* op = firstText(c.ops(), label);
    return op && op->color.r == 1.0;
}

// Drives the panel renderer through one shared plugin instance. A test sets parameters or
// telemetry, calls draw() or drawInstance(), then searches the recorded operations in canvas or
// the values in snap. Since the instance outlives each test, SetUp brings rate, preset, history
// and preferences back to a known start.
class Panel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared_ = new BrunmoorPluginInstance(); }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    void SetUp() override {
        brunmoor::plugin::resetGlobalUiPrefsForTesting();
        brunmoor::plugin::globalPopoverHintsCache() = 1;
        brunmoor::plugin::globalUiLanguageCache() = 0;
        brunmoor::plugin::globalUiLanguageExplicitCache() = 1;
        inst().prepare(48000.0);
        inst().loadPreset(0, false);
        // History and modified flag are cleared after the load, so anything loading the preset
        // leaves in them does not count as the user's edit.
        inst().resetUndoHistory();
        inst().presetDirty_.store(false);
    }
    void TearDown() override { brunmoor::plugin::resetGlobalUiPrefsForTesting(); }
    static BrunmoorPluginInstance& inst() { return *shared_; }

    // Each draw discards the previous recording and takes a new snapshot, so callbacks, view state
    // and telemetry must be set beforehand. Pointers found in the earlier recording must not be
    // used afterwards.
    void draw(const EditorHostCallbacks& cb, const PanelViewState& view = {}) {
        canvas.clearOps();
        snap = brunmoor::ui::readPanelSnapshot(cb, view, telemetry);
        brunmoor::ui::drawPanel(canvas, snap, {});
    }
    void drawInstance(const PanelViewState& view = {}) { draw(brunmoor::ui::makeDefaultCallbacks(inst()), view); }
    void set(unsigned id, double v) { inst().storePlainValue(id, v); }
    // Builds the text from the snapshot of the latest draw, so it can be looked up in the
    // recording even when a test does not spell it out.
    std::string statusLine() const { return brunmoor::ui::statusLineText(snap); }

    RecordingCanvas canvas;
    PanelSnapshot snap;
    // The framework builds a new fixture object for each test, so telemetry starts at its defaults
    // there; within a test, changes last from one draw to the next.
    MetalVisualTelemetry telemetry;
    static inline BrunmoorPluginInstance* shared_ = nullptr;
};

TEST_F(Panel, WithoutAnyCallbackItShowsThePlateThePentodeAndLevelMatch) {
    // With no callbacks set, what appears comes from the snapshot's own fallbacks: 238 V, no gain
    // change and 2.4 ms of latency.
    draw(EditorHostCallbacks{});
    EXPECT_TRUE(lit(canvas, "MODE A2: 1,024-MODE PLATE"));
    EXPECT_FALSE(lit(canvas, "MODE B: PURE CIRCUIT"));
    EXPECT_TRUE(lit(canvas, "① 1957 PENTODE + NICKEL"));
    EXPECT_TRUE(lit(canvas, "LUFS"));
    EXPECT_FALSE(lit(canvas, "BYP"));
    const auto* status = firstText(canvas.ops(), "Tube 238V | Match +0.0dB | 2.4ms");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(sameColour(status->color, 0.24, 0.86, 1.0, 0.95));
    EXPECT_NE(firstText(canvas.ops(), "☰ 01. 1957 Broadcast Vocal Steel Plate"), nullptr)
        << "the factory name of preset 0 without an instance";
}

TEST_F(Panel, FreezeTintsTheAccentAndTheCanvasFrameIceBlue) {
    // Freeze has to win over the tint of the selected circuit, so it is tried with all three
    // values used here.
    for (double circuit : {0.0, 1.0, 2.0}) {
        set(param::kCircuit, circuit);
        set(param::kFreeze, 1.0);
        drawInstance();
        EXPECT_TRUE(lit(canvas, "❄ FREEZE"));
        EXPECT_TRUE(sameColour(firstText(canvas.ops(), statusLine())->color, 0.42, 0.94, 1.0, 0.95));
        // The frame runs half a unit outside the picture area at 18, 88 of 1044 x 322: the origin
        // moves to 17.5, 87.5 and the size grows by 1 each way.
        const auto frames = shapesAt(canvas.ops(), OpKind::Stroke, 17.5, 87.5, 1045, 323);
        ASSERT_EQ(frames.size(), 1u);
        // The frame's blue is not quite the accent's: red is 0.4 here and 0.42 in the status line.
        // Frozen, the frame has opacity 0.85, against 0.35 in the unfrozen case below.
        EXPECT_TRUE(sameColour(frames[0]->color, 0.4, 0.94, 1.0, 0.85));
    }
    set(param::kFreeze, 0.0);
    set(param::kCircuit, 1.0);
    // With freeze off again, the same instance must return to the amber of circuit 1, so the ice
    // tint does not stick.
    drawInstance();
    EXPECT_TRUE(sameColour(firstText(canvas.ops(), statusLine())->color, 1.0, 0.62, 0.22, 0.95));
    const auto frames = shapesAt(canvas.ops(), OpKind::Stroke, 17.5, 87.5, 1045, 323);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(sameColour(frames[0]->color, 1.0, 0.62, 0.22, 0.35));
}

TEST_F(Panel, PureCircuitModeDimsCrashAndFreeze) {
    set(param::kRoutingMode, 0.0);
    drawInstance();
    // Dimming is read from the canvas-wide alpha in force when the text was drawn, not from the
    // text's own colour. LUFS stays at 1.0, which shows that the alpha is limited to the two
    // buttons.
    EXPECT_NEAR(firstText(canvas.ops(), "⚡ CRASH")->contextAlpha, 0.36, 1e-9);
    EXPECT_NEAR(firstText(canvas.ops(), "❄ FREEZE")->contextAlpha, 0.36, 1e-9);
    EXPECT_NEAR(firstText(canvas.ops(), "LUFS")->contextAlpha, 1.0, 1e-9);
    set(param::kRoutingMode, 1.0);
    drawInstance();
    EXPECT_NEAR(firstText(canvas.ops(), "⚡ CRASH")->contextAlpha, 1.0, 1e-9);
}

TEST_F(Panel, TheEnvelopeMeterFillsUpTo108Units) {
    struct Case {
        float env;
        double width;  // 0: no bar
    };
    // The width is the level times 108, held at full scale: 0.5 gives 54, and 1.5 gives 108
    // instead of 162. A level of 0.005 would be a sliver of 0.54 units and draws nothing. NaN and
    // infinity also give no bar, so infinity is not taken as full.
    const Case cases[] = {{1.5f, 108.0}, {0.5f, 54.0}, {0.005f, 0.0}, {-0.1f, 0.0},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0}, {INFINITY, 0.0}};
    for (const Case& c : cases) {
        telemetry.envValue = c.env;
        drawInstance();
        int bars = 0;
        for (const auto& op : canvas.ops()) {
            // The bar is picked out by its opaque amber, since its width is the quantity under
            // test; no other fill in these draws may use that exact colour.
            if (op.kind != OpKind::Fill || !sameColour(op.color, 1.0, 0.68, 0.2, 1.0)) continue;
            ++bars;
            EXPECT_NEAR(op.path.bounds().w, c.width, 1e-9) << c.env;
        }
        EXPECT_EQ(bars, c.width > 0.0 ? 1 : 0) << c.env;
    }
}

TEST_F(Panel, TheSyncButtonNamesItsDivision) {
    set(param::kPreDelaySync, 0.0);
    drawInstance();
    ASSERT_NE(firstText(canvas.ops(), "Sync: Manual ms"), nullptr);
    auto strokes = shapesAt(canvas.ops(), OpKind::Stroke, 416, 574, 108, 22);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_NEAR(strokes[0]->color.a, 0.45, 1e-9);
    set(param::kPreDelaySync, 8.0);
    drawInstance();
    ASSERT_NE(firstText(canvas.ops(), "Sync: 1/4"), nullptr);
    // The shapes are looked up again because the second draw cleared the recording that the first
    // result pointed into. The outline goes from 0.45 to 0.9 opacity once a division is chosen.
    strokes = shapesAt(canvas.ops(), OpKind::Stroke, 416, 574, 108, 22);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_NEAR(strokes[0]->color.a, 0.9, 1e-9);
}

TEST_F(Panel, TheStatusLineShowsSupplyMatchAndLatency) {
    struct Case {
        double rate;
        bool live;
        float sag;
        float gain;
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Volts are rounded to whole numbers, so 212.4 shows 212 and 212.6 shows 213. The gain of
    // -3.25 is exact in binary and rounds to the even digit, -3.2. Live mode replaces the
    // milliseconds, and readings that are not finite show as zero.
    const Case cases[] = {
        {48000.0, false, 238.0f, 0.0f, "Tube 238V | Match +0.0dB | 2.4ms"},
        {96000.0, false, 212.4f, -3.25f, "Tube 212V | Match -3.2dB | 1.0ms"},
        {96000.0, true, 212.6f, 12.0f, "Tube 213V | Match +12.0dB | LIVE 0ms"},
        {48000.0, false, nan, INFINITY, "Tube 0V | Match +0.0dB | 2.4ms"},  // no "nan" on screen
    };
    for (const Case& c : cases) {
        // Latency is shown as time and so depends on the sample rate: 2.4 ms at 48 kHz becomes 1.0
        // ms at 96 kHz. The rate must be set before the snapshot is taken.
        inst().prepare(c.rate);
        set(param::kZeroLatency, c.live ? 1.0 : 0.0);
        telemetry.bPlusSagVolts = c.sag;
        telemetry.autoGainDb = c.gain;
        drawInstance();
        // The text is checked twice, as the function returns it and as the panel draws it, so a
        // panel that wrote something else would fail the next line.
        EXPECT_EQ(statusLine(), c.text);
        EXPECT_NE(firstText(canvas.ops(), c.text), nullptr) << c.text;
    }
}

TEST_F(Panel, ZoomAndLanguagePills) {
    PanelViewState view;
    view.uiScale = 1.25f;
    brunmoor::plugin::globalUiLanguageCache() = 6;
    drawInstance(view);
    EXPECT_NE(firstText(canvas.ops(), "125%▾"), nullptr);
    const auto* pill = firstText(canvas.ops(), "中文▾");
    ASSERT_NE(pill, nullptr);
    // The pill's type size depends on the language: 8.8 for this label, 9.3 for the two Latin
    // letters of DE below.
    EXPECT_DOUBLE_EQ(pill->font.size, 8.8);
    brunmoor::plugin::globalUiLanguageCache() = 3;
    drawInstance(view);
    ASSERT_NE(firstText(canvas.ops(), "DE▾"), nullptr);
    EXPECT_DOUBLE_EQ(firstText(canvas.ops(), "DE▾")->font.size, 9.3);
}

TEST_F(Panel, AModifiedPresetShowsItsStarAndTheAmberSaveButton) {
    drawInstance();
    // A fresh history: both arrows disabled.
    for (double x : {198.0, 226.0}) {
        // Undo and Redo begin at x 198 and 226, both 26 wide. The first fill recorded on that
        // rectangle is taken as the button's background.
        const auto fills = shapesAt(canvas.ops(), OpKind::Fill, x, 10, 26, 28);
        ASSERT_FALSE(fills.empty());
        EXPECT_TRUE(sameColour(fills[0]->color, 0.068, 0.082, 0.11, 0.94)) << x;
    }
    auto cb = brunmoor::ui::makeDefaultCallbacks(inst());
    // The change goes through the host callbacks, as an edit on the panel would, and beginEdit
    // comes before the new value so that there is an earlier state for undo to return to.
    cb.beginEdit(param::kDrive);
    cb.setPlainParam(param::kDrive, 11.0);
    drawInstance();
    EXPECT_NE(firstText(canvas.ops(), "☰ " + inst().activePresetCleanName() + " *"), nullptr);
    const auto save = shapesAt(canvas.ops(), OpKind::Fill, 545, 10, 27, 28);
    ASSERT_FALSE(save.empty());
    // ASSERT_FALSE above protects the access to the first element: an empty result ends the test
    // instead of reading past the vector.
    EXPECT_TRUE(sameColour(save[0]->color, 0.24, 0.17, 0.07, 0.94));
    const auto undo = shapesAt(canvas.ops(), OpKind::Fill, 198, 10, 26, 28);
    EXPECT_TRUE(sameColour(undo[0]->color, 0.11, 0.25, 0.35, 0.94)) << "one step to undo";
}

TEST_F(Panel, ANameThatIsNotUtf8IsLeftOut) {
    {
        // The name is written under the instance's mutex, and the inner block releases it before
        // drawInstance(), which reads the name back.
        std::lock_guard lock(inst().stateMutex_);
        // 0xC3 opens a two-byte sequence and needs a second byte from 0x80 to 0xBF; 0x28 is a
        // plain parenthesis, so the string is invalid in the middle although both ends are ASCII.
        inst().customUserPresetName_ = "bad \xC3\x28 name";
    }
    drawInstance();
    // Only the icon and its space remain: the whole name is dropped, including its readable parts.
    EXPECT_NE(firstText(canvas.ops(), "☰ "), nullptr);
    {
        std::lock_guard lock(inst().stateMutex_);
        inst().customUserPresetName_ = std::string(10 * 1024, 'x');
    }
    drawInstance();  // cut by the canvas, drawn in its box
    bool found = false;
    // The name has 10,240 characters and the length left after the cut is not fixed here, so only
    // the start is compared; rfind with position 0 tests for a prefix.
    for (const auto& op : canvas.ops()) found |= op.kind == OpKind::TextLine && op.text.rfind("☰ xxx", 0) == 0;
    EXPECT_TRUE(found);
    std::lock_guard lock(inst().stateMutex_);
    // The instance is shared by the suite, so the name is taken out again for the tests that
    // follow.
    inst().customUserPresetName_.clear();
}

TEST_F(Panel, AReaderGivingNonsenseShowsTheTablesValuesAndNoNan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Two kinds of nonsense: values that are not finite, and finite ones far outside the range of
    // a parameter. Both must end within the table's limits.
    for (double bad : {nan, inf, -inf, 1e300, -1e300}) {
        EditorHostCallbacks cb;
        cb.getPlainParam = [bad](unsigned) { return bad; };
        draw(cb);
        const auto& meta = brunmoor::plugin::getParameterMetadata();
        for (unsigned id = 0; id < brunmoor::plugin::kNumParams; ++id) {
            EXPECT_TRUE(std::isfinite(snap.plain[id])) << id;
            EXPECT_GE(snap.plain[id], meta[id].min) << id;
            EXPECT_LE(snap.plain[id], meta[id].max) << id;
        }
        // The search is for bare substrings, so a new label with lowercase "inf" or "nan" inside a
        // word, such as "info", would fail here as well.
        for (const std::string& text : editor_test::allTexts(canvas.ops())) {
            EXPECT_EQ(text.find("nan"), std::string::npos) << text;
            EXPECT_EQ(text.find("inf"), std::string::npos) << text;
        }
    }
}

TEST_F(Panel, PicturesAreDrawnUprightInTheirPlaces) {
    // 4 x 4 pixels of 4 bytes, all 0x80. Premultiplied colour may not exceed alpha, and with equal
    // bytes it does not: a valid half-transparent white.
    const std::vector<std::uint8_t> pixel(4 * 4 * 4, 0x80);
    const auto picture = brunmoor::platform::Image::fromPremultipliedRgba(pixel, 4, 4);
    ASSERT_NE(picture, nullptr);
    // The snapshot and the draw are done by hand because the fixture's draw() passes no pictures.
    snap = brunmoor::ui::readPanelSnapshot(brunmoor::ui::makeDefaultCallbacks(inst()), {}, telemetry);
    canvas.clearOps();
    brunmoor::ui::drawPanel(canvas, snap, {picture.get(), picture.get(), picture.get()}, picture.get());
    std::vector<brunmoor::platform::Rect> places;
    for (const auto& op : canvas.ops()) {
        if (op.kind != OpKind::Image) continue;
        EXPECT_GT(op.transform.yy, 0.0) << "never flipped";
        places.push_back(op.rect);
    }
    // The count is asserted before the indexed checks below, which also rely on the drawing order:
    // 3 + 19 = 22 images, with the first cap at index 3.
    ASSERT_EQ(places.size(), 3u + 19u);  // backdrop, visualiser, emblem, 19 caps
    const auto is = [](const brunmoor::platform::Rect& r, double x, double y, double w, double h) {
        return editor_test::near(r.x, x, 1e-6) && editor_test::near(r.y, y, 1e-6) && editor_test::near(r.w, w, 1e-6) &&
               editor_test::near(r.h, h, 1e-6);
    };
    EXPECT_TRUE(is(places[0], 0, 0, 1080, 720));
    EXPECT_TRUE(is(places[1], 18, 88, 1044, 322));
    EXPECT_TRUE(is(places[2], 20, 8, 30, 33));
    // DRIVE's cap: a square of side 2 x 20.8 around the rotor's centre (57.5, 466).
    EXPECT_TRUE(is(places[3], 57.5 - 20.8, 466 - 20.8, 41.6, 41.6));
}

// Numbers on screen never follow the process locale (hosts call setlocale).
TEST_F(Panel, TextsAreTheSameUnderAGermanNumericLocale) {
    inst().prepare(48000.0);
    telemetry.autoGainDb = -1.5f;
    PanelViewState view;
    view.uiScale = 1.25f;
    set(param::kDrive, 7.5);
    {
        // The locale is changed only for this block. Texts are formatted during the draw, so
        // checking them after the locale is restored still shows what was written under it.
        orvalis::test::GermanNumericLocale german;
        // The skip returns from the test at once; the guard's destructor still runs on the way
        // out.
        if (!german.active()) GTEST_SKIP() << "no German numeric locale can be had here";
        drawInstance(view);
    }
    // Three separate texts with numbers are covered: status line, zoom pill and knob value. A
    // locale-bound formatter would write a comma, as in "-1,5dB" or "7,5 dB".
    EXPECT_NE(firstText(canvas.ops(), "Tube 238V | Match -1.5dB | 2.4ms"), nullptr);
    EXPECT_NE(firstText(canvas.ops(), "125%▾"), nullptr);
    EXPECT_NE(firstText(canvas.ops(), "7.5 dB"), nullptr);
}

}  // namespace
