// ctest-labels: i18n
// The overlay: where the hover card lies, which presses the open menus take
// and which rows they hit, what each menu and the card draw, a language chosen
// through the view tree, and pictures of the menus and a card per language.

#include "ui/hud_overlay_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image_codec.h"
#include "platform/graphics/recording_canvas.h"
#include "platform/graphics/text_engine.h"
#include "plugin/env_sandbox.h"
#include "plugin/ui_prefs.h"
#include "recording_callbacks.h"
#include "tests/support/ui_prefs_testing.h"
#include "ui/i18n/language_pack.h"
#include "ui/root_editor_view.h"
#include "ui/visualiser_canvas_view.h"

namespace {

namespace platform = brunmoor::platform;
namespace i18n = brunmoor::i18n;
using brunmoor::ui::EditorFlavor;
using brunmoor::ui::HoverPopoverCardInfo;
using brunmoor::ui::HudMenuLanguage;
using brunmoor::ui::HudOverlayState;
using brunmoor::ui::HudOverlayView;
using brunmoor::ui::UiRect;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Keeps the texts in the order they were drawn, with single-line and wrapped text alike and the
// other drawing operations skipped. The test that compares the card's whole text list relies on
// this order.
std::vector<std::string> texts(const platform::RecordingCanvas& c) {
    std::vector<std::string> out;
    for (const auto& op : c.ops())
        if (op.kind == platform::OpKind::TextLine || op.kind == platform::OpKind::TextWrapped) out.push_back(op.text);
    return out;
}

bool hasText(const std::vector<std::string>& all, const std::string& t) {
    for (const auto& s : all)
        if (s == t) return true;
    return false;
}

// Calling rfind with position 0 can match only at the start of the string, so this is a prefix
// test: "✓ 125%" counts for "✓", while a mark further along a text would not.
int countStartingWith(const std::vector<std::string>& all, const std::string& prefix) {
    int n = 0;
    for (const auto& s : all) n += s.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// The anchor is the lower-half control from the geometry table below, so a card of 352 x 104 at
// this anchor lands at (158, 490). TheCardLiesAtItsClampedFrameInTheScale depends on that
// position.
HoverPopoverCardInfo sampleCard(std::string title) {
    HoverPopoverCardInfo card;
    card.valid = true;
    card.isWarmAmber = true;
    card.anchor = {298, 604, 72, 27};
    card.title = std::move(title);
    card.badge = "ON";
    card.body = "Body text";
    card.shortcut = "Click";
    return card;
}

TEST(HudOverlay, TheCardIsCentredOnItsControlAndKeptOnTheSurface) {
    struct Case {
        UiRect anchor;
        float x, y;
    };
    // Worked from the rows: x is the anchor's centre less half the card, so 198 + 13 - 176 = 35,
    // held between 18 and 1080 - 352 - 18 = 710. Below a control, y is 10 + 28 + 10 = 48; above
    // one it is 604 - 104 - 10 = 490. A tall zone places the card 12 inside its top, 88 + 12 =
    // 100. The vertical bounds are 46 and 582, so 700 + 12 = 712 comes back to 582.
    const Case cases[] = {
        {{198, 10, 26, 28}, 35, 48},     // below the undo button
        {{298, 604, 72, 27}, 158, 490},  // above a control in the lower half
        {{948, 638, 101, 27}, 710, 524}, // held by the right bound
        {{18, 88, 600, 322}, 142, 100},  // inside the top of a tall zone
        {{0, 0, 10, 10}, 18, 46},        // held by the left and top bounds
        {{500, 700, 20, 200.5f}, 334, 582},  // tall zone low down: held by the bottom bound
        {{kNaN, kNaN, 10, 10}, 18, 46},  // nonsense lands on the bounds, never off-screen
    };
    for (const Case& c : cases) {
        const UiRect f = brunmoor::ui::computeClampedPopoverFrame(c.anchor, 352, 104);
        EXPECT_FLOAT_EQ(f.x, c.x) << c.anchor.x << "," << c.anchor.y;
        EXPECT_FLOAT_EQ(f.y, c.y) << c.anchor.x << "," << c.anchor.y;
        EXPECT_FLOAT_EQ(f.w, 352);
        EXPECT_FLOAT_EQ(f.h, 104);
    }
}

// An overlay over a 1080 x 720 editor at `scale`, logging the row actions.
struct OverlayFixture {
    // The actions capture this, so a fixture has to stay where it was constructed; a copy would go
    // on writing to the first object's log. Each action writes its own word, which lets a test
    // tell which row was chosen as well as that something was.
    explicit OverlayFixture(float scale, bool zoom, bool lang, bool help) : view(EditorFlavor::Plugin) {
        view.setFrame({0, 0, 1080 * scale, 720 * scale});
        view.setState({scale, zoom, lang, help});
        view.onSelectZoomScale = [this](float s) { log.push_back("zoom " + std::to_string(s)); };
        view.onSelectLanguage = [this](int l) { log.push_back("lang " + std::to_string(l)); };
        view.onResetAutoLanguage = [this] { log.push_back("auto"); };
        view.onToggleHints = [this] { log.push_back("hints"); };
        view.onOpenManual = [this] { log.push_back("manual"); };
    }
    // Presses at a design point; the log of what it chose ("" when nothing).
    std::string pressDesign(float x, float y) {
        // Cleared on each press, so an empty result means that this press chose nothing, not that
        // an earlier choice was left over.
        log.clear();
        // Mirrors the overlay's lower limit of 0.5 on the scale, so that the design point survives
        // the trip to view coordinates and back. The comparison is written so that a NaN scale,
        // for which >= is false, also becomes 0.5.
        const float s = view.state().uiScale >= 0.5f ? view.state().uiScale : 0.5f;
        platform::MouseEvent e;
        e.position = {x * s, y * s};
        // The event goes straight to the view with no router in between, so both positions are
        // filled in here.
        e.windowPosition = e.position;
        view.mouseDown(e);
        return log.empty() ? "" : log.back();
    }
    HudOverlayView view;
    std::vector<std::string> log;
};

TEST(HudOverlay, OnlyTheOpenMenusPanelTakesPresses) {
    struct Case {
        bool zoom, lang, help;
        float scale, x, y;  // view point
        bool taken;
    };
    // View points are divided by the scale before they are compared with a panel. At 0.75 the x of
    // 1030 * 0.75 is design 1030, right of the zoom panel's edge at 1002 but inside the language
    // panel. At 0.25 the divisor is held at 0.5, so (450, 50) becomes (900, 100) and is taken;
    // dividing by 0.25 would give (1800, 200), outside the panel.
    const Case cases[] = {
        {false, false, false, 1.0f, 900, 100, false},  // no menu: everything passes
        {true, false, false, 0.75f, 700, 80, true},    // design (933.3, 106.7)
        {true, false, false, 0.75f, 1030 * 0.75f, 75, false},
        {false, true, false, 0.75f, 1030 * 0.75f, 75, true},
        {true, false, false, 1.0f, 848, 44, true},     // edges are inside
        {true, false, false, 1.0f, 1002, 228, true},
        {true, false, false, 1.0f, 1002.5f, 228, false},
        {false, false, true, 1.0f, 742, 160, true},
        {false, false, true, 1.0f, 741, 100, false},
        {false, false, true, 2.0f, 742, 100, false},   // design 371: left of the panel
        {true, false, false, 0.25f, 900 * 0.5f, 100 * 0.5f, true},  // tiny scales divide by 0.5
        {true, false, false, kNaN, 900 * 0.5f, 100 * 0.5f, true},
    };
    for (const Case& c : cases) {
        HudOverlayView v(EditorFlavor::Application);
        v.setState({c.scale, c.zoom, c.lang, c.help});
        // The overlay covers the whole editor, so a point it doesn't want has to yield something
        // other than the overlay itself. That is what lets the views underneath receive the press.
        EXPECT_EQ(v.hitTest({c.x, c.y}) == &v, c.taken) << c.x << "," << c.y << " scale " << c.scale;
    }
    EXPECT_EQ(HudOverlayView(EditorFlavor::Application).className(), "OrvalisHudOverlayView_APP");
}

TEST(HudOverlay, PressesChooseTheRowUnderThemAndNothingBetweenRows) {
    // The zoom rows repeat every 24.5 design units: row 0 still takes y 70, y 93 falls in the gap
    // after it, and 92 + 24.5 * 5 = 214.5 belongs to row 5. The logged scale has six decimals
    // because std::to_string prints floats that way.
    OverlayFixture zoom(0.75f, true, false, false);
    EXPECT_EQ(zoom.pressDesign(700 / 0.75f, 80 / 0.75f), "zoom 1.000000");  // view (700, 80): the 100% row
    EXPECT_EQ(zoom.pressDesign(856, 70), "zoom 0.750000");
    EXPECT_EQ(zoom.pressDesign(994, 92 + 24.5f * 5), "zoom 2.000000");
    EXPECT_EQ(zoom.pressDesign(900, 93), "");  // between rows 0 and 1
    EXPECT_EQ(zoom.pressDesign(850, 100), "");  // panel margin

    // Language rows repeat every 24 units from about y 71, so y 100 is in row 1 and 71 + 24 * 6 =
    // 215 is in row 6. The automatic row lies below them and answers at y 260, but no longer at
    // 280.
    OverlayFixture lang(1.0f, false, true, false);
    EXPECT_EQ(lang.pressDesign(1030, 100), "lang 1");
    EXPECT_EQ(lang.pressDesign(842, 71 + 24 * 6), "lang 6");
    EXPECT_EQ(lang.pressDesign(900, 93), "");  // between rows 0 and 1
    EXPECT_EQ(lang.pressDesign(900, 260), "auto");
    EXPECT_EQ(lang.pressDesign(900, 280), "");

    // The help panel has two rows with a gap between them: y 71 toggles the hints, y 146 opens the
    // manual, and y 108 does neither.
    OverlayFixture help(1.0f, false, false, true);
    EXPECT_EQ(help.pressDesign(754, 71), "hints");
    EXPECT_EQ(help.pressDesign(1050, 146), "manual");
    EXPECT_EQ(help.pressDesign(900, 108), "");

    OverlayFixture closed(1.0f, false, false, false);
    EXPECT_EQ(closed.pressDesign(900, 100), "");

    // Unset actions are skipped, not called.
    OverlayFixture bare(1.0f, false, true, false);
    // The same point chose "lang 1" above, so the empty result comes from the missing action and
    // not from a press that missed the row.
    bare.view.onSelectLanguage = nullptr;
    EXPECT_EQ(bare.pressDesign(1030, 100), "");
}

// The language facts come in as an argument, so the tests using this helper choose language,
// automatic following and hints themselves without touching the global preference caches.
std::vector<std::string> drawnTexts(const HudOverlayView& v, const HudMenuLanguage& lang) {
    platform::RecordingCanvas c;
    v.drawInDesignSpace(c, lang);
    return texts(c);
}

TEST(HudOverlay, TheZoomMenuMarksTheRowNearTheScale) {
    struct Case {
        float scale;
        const char* marked;  // null: no row is current
    };
    // The mark tolerates a small difference: 1.27 still counts as 125%, 0.02 away, while 1.3 is
    // 0.05 away and leaves the menu without a current row.
    const Case cases[] = {{1.25f, "✓ 125%"}, {1.27f, "✓ 125%"}, {1.3f, nullptr}, {1.0f, "✓ 100% (Default)"}};
    for (const Case& c : cases) {
        HudOverlayView v(EditorFlavor::Plugin);
        v.setState({c.scale, true, false, false});
        const auto all = drawnTexts(v, {});
        EXPECT_TRUE(hasText(all, "WINDOW SCALE"));
        EXPECT_EQ(countStartingWith(all, "✓"), c.marked ? 1 : 0) << c.scale;
        if (c.marked) {
            EXPECT_TRUE(hasText(all, c.marked)) << c.scale;
        }
        // Unmarked rows start with three spaces in place of the mark. With six rows in the menu,
        // that gives five such texts when one is marked and six when none is.
        EXPECT_EQ(countStartingWith(all, "   "), c.marked ? 5 : 6) << c.scale;
    }
    HudOverlayView ko(EditorFlavor::Plugin);
    ko.setState({2.0f, true, false, false});
    const auto all = drawnTexts(ko, {i18n::kUiLangKorean, true, true});
    EXPECT_TRUE(hasText(all, "화면 배율 (UI SCALE)"));
    EXPECT_TRUE(hasText(all, "   100% (기본)"));
    EXPECT_TRUE(hasText(all, "✓ 200%"));
}

TEST(HudOverlay, TheLanguageAndHelpMenusFollowTheirPreferences) {
    HudOverlayView v(EditorFlavor::Plugin);
    v.setState({1.0f, false, true, false});
    const auto& de = i18n::getLanguagePack(i18n::kUiLangGerman);
    // The second fact says whether the language follows automatically and the third whether hints
    // are on. With following off, the automatic row carries "⟳", so the single "✓" belongs to the
    // German row; with it on, that row gets a "✓" too.
    auto all = drawnTexts(v, {i18n::kUiLangGerman, false, true});
    EXPECT_TRUE(hasText(all, de.langMenuTitle));
    EXPECT_TRUE(hasText(all, std::string("✓ ") + i18n::langMenuRowLabel(i18n::kUiLangGerman)));
    EXPECT_EQ(countStartingWith(all, "✓"), 1);
    EXPECT_TRUE(hasText(all, std::string("⟳ ") + de.langAutoFollowRow));  // chosen by hand
    for (int l = 0; l < i18n::kUiLangCount; ++l) EXPECT_TRUE(hasText(all, i18n::langUpperBadge(l)));
    all = drawnTexts(v, {i18n::kUiLangGerman, true, true});
    EXPECT_TRUE(hasText(all, std::string("✓ ") + de.langAutoFollowRow));

    v.setState({1.0f, false, false, true});
    const auto& en = i18n::getLanguagePack(i18n::kUiLangEnglish);
    all = drawnTexts(v, {i18n::kUiLangEnglish, true, true});
    EXPECT_TRUE(hasText(all, en.hintsOnRow));
    EXPECT_TRUE(hasText(all, en.openManualRow));
    EXPECT_TRUE(hasText(all, en.helpMenuTitle));
    all = drawnTexts(v, {i18n::kUiLangEnglish, true, false});
    EXPECT_TRUE(hasText(all, en.hintsOffRow));
    EXPECT_FALSE(hasText(all, en.hintsOnRow));
}

TEST(HudOverlay, OneThingIsDrawnAtATimeAndTheCardOnlyWithoutAMenu) {
    HudOverlayView v(EditorFlavor::Plugin);
    // The title holds printf directives on purpose. Had it been used as a format string, the drawn
    // text would differ from the one expected below.
    v.setPopover(sampleCard("100% wet %s %n"), true);
    auto all = drawnTexts(v, {});
    // The card's texts, drawn literally, and nothing else.
    EXPECT_EQ(all, (std::vector<std::string>{"100% wet %s %n", "ON", "Body text", "Click"}));

    // All three flags are set at once, with the card still set from before. The zoom title must
    // appear, and neither the card's title nor the language menu's may be drawn with it.
    v.setState({1.0f, true, true, true});  // the zoom menu wins
    all = drawnTexts(v, {});
    EXPECT_TRUE(hasText(all, "WINDOW SCALE"));
    EXPECT_FALSE(hasText(all, "100% wet %s %n"));
    EXPECT_FALSE(hasText(all, i18n::getLanguagePack(0).langMenuTitle));

    v.setState({1.0f, false, false, false});
    v.setPopover(sampleCard("Hidden"), false);
    platform::RecordingCanvas c;
    v.draw(c);
    EXPECT_TRUE(c.ops().empty());
    HoverPopoverCardInfo invalid = sampleCard("Invalid");
    // An invalid card overrides the request to show it: popoverVisible() stays false although true
    // is passed, and the same canvas, empty until now, must still be empty after a second draw.
    invalid.valid = false;
    v.setPopover(std::move(invalid), true);
    EXPECT_FALSE(v.popoverVisible());
    v.draw(c);
    EXPECT_TRUE(c.ops().empty());
}

TEST(HudOverlay, TheCardLiesAtItsClampedFrameInTheScale) {
    HudOverlayView v(EditorFlavor::Plugin);
    v.setState({2.0f, false, false, false});
    v.setPopover(sampleCard("Title"), true);
    // draw() looks up the language and hint preferences itself, unlike drawInDesignSpace(), so the
    // caches are filled before it is called.
    brunmoor::plugin::globalPopoverHintsCache() = 1;  // loaded: no settings file is read
    brunmoor::plugin::globalUiLanguageCache() = i18n::kUiLangEnglish;
    brunmoor::plugin::globalUiLanguageExplicitCache() = 0;
    platform::RecordingCanvas c;
    v.draw(c);
    ASSERT_FALSE(c.ops().empty());
    for (const auto& op : c.ops()) {
        if (op.kind != platform::OpKind::TextLine || op.text != "Title") continue;
        // The recorded rectangle stays in design units and the scale is found in the transform.
        // The title is therefore expected at x 158 + 11 = 169 with a factor of 2, not at 338.
        EXPECT_DOUBLE_EQ(op.transform.xx, 2.0);
        EXPECT_NEAR(op.rect.x, 158 + 11, 1e-9);  // the card at (158, 490)
        EXPECT_GE(op.rect.y, 490 + 7);  // centred in the title line
        EXPECT_LE(op.rect.y, 490 + 7 + 17);
    }
    // These caches are global to the process, so values left here would carry over into later
    // tests.
    brunmoor::plugin::resetGlobalUiPrefsForTesting();
}

// Runs the overlay inside a complete editor with real event routing. The sandbox provides
// dataDir(), where the click's saved preference is looked for.
class OverlayInTheTree : public orvalis_test::EnvSandbox {
protected:
    std::unique_ptr<brunmoor::ui::RootEditorView> makeView() {
        // The recorded callbacks write to the fixture's log, which outlives the view because each
        // test holds its view in a local variable.
        return std::make_unique<brunmoor::ui::RootEditorView>(editor_test::recordingCallbacks(log, nullptr), 1.0f,
                                                              EditorFlavor::Plugin);
    }
    // Fills in only the window position, since the event goes through the router. The view is made
    // at scale 1, so window and design coordinates are the same numbers here.
    static void click(platform::EventRouter& router, float x, float y) {
        platform::MouseEvent e;
        e.windowPosition = {x, y};
        router.mouseDown(e);
        router.mouseUp(e);
    }
    editor_test::CallLog log;
};

TEST_F(OverlayInTheTree, AClickOnTheKoreanRowSwitchesTheEditorToKorean) {
    auto view = makeView();
    platform::EventRouter router(*view);
    view->setMenusOpen(false, true, false);
    click(router, 1030, 100);
    // The newline is part of the search, so only a complete value of "ko" matches and not a longer
    // one that begins with it.
    EXPECT_NE(readText(dataDir() / "ui_prefs.cfg").find("ui_lang=ko\n"), std::string::npos);
    EXPECT_EQ(view->guideText(), i18n::getLanguagePack(i18n::kUiLangKorean).readyStatus);
    EXPECT_EQ(log.count("onUiLanguageChanged()"), 1);
    // The open menu is recorded in the root view and again in the overlay's state. Both must be
    // closed, or the overlay would go on drawing the menu and taking presses.
    EXPECT_FALSE(view->langMenuOpen());
    EXPECT_FALSE(view->overlayView().state().langMenuOpen);
    // The click also moved text layout to Korean. That setting belongs to the process, so it is
    // put back for the tests that follow.
    platform::setTextLanguage("en");
}

TEST_F(OverlayInTheTree, WithTheZoomMenuOpenAClickBesideItReachesTheEditorBelow) {
    auto view = makeView();
    platform::EventRouter router(*view);
    view->setMenusOpen(true, false, false);
    platform::MouseEvent e;
    // This is the point that hits the Korean row when the language menu is open. With the zoom
    // menu open it lies right of the panel's edge at 1002, so the overlay lets it through.
    e.windowPosition = {1030, 100};
    router.mouseDown(e);
    EXPECT_NE(router.pressedView(), &view->overlayView());
    EXPECT_EQ(router.pressedView(), &view->canvasView());  // the visualiser lies under that point
    router.mouseUp(e);
    EXPECT_TRUE(view->zoomMenuOpen());  // the overlay closed nothing
    EXPECT_EQ(log.count("onUiLanguageChanged()"), 0);
}

TEST_F(OverlayInTheTree, NoCardWithoutAPointerOverTheEditor) {
    auto view = makeView();
    // No mouse event has been sent to this view, so the refresh has no hover point and must leave
    // the card hidden.
    view->refreshHudOverlay();
    EXPECT_FALSE(view->overlayView().popoverVisible());
}

// Pictures to look at: the three menus (moved apart) and a card over the
// panel at scale 2, one per language.
class OverlayPictures : public ::testing::TestWithParam<int> {
protected:
    // The reset comes first so that the values assigned after it are the ones in force. The text
    // language is set as well because it decides which CJK font face is tried first.
    void SetUp() override {
        brunmoor::plugin::resetGlobalUiPrefsForTesting();
        brunmoor::plugin::globalPopoverHintsCache() = 1;
        brunmoor::plugin::globalUiLanguageCache() = GetParam();
        brunmoor::plugin::globalUiLanguageExplicitCache() = 1;
        platform::setTextLanguage(i18n::langCode(GetParam()));
    }
    void TearDown() override {
        brunmoor::plugin::resetGlobalUiPrefsForTesting();
        platform::setTextLanguage("en");
    }
};

TEST_P(OverlayPictures, MenusAndACardAtScaleTwo) {
    const int lang = GetParam();
    editor_test::CallLog log;
    brunmoor::ui::RootEditorView root(editor_test::recordingCallbacks(log, nullptr), 2.0f, EditorFlavor::Plugin);
    // Twice the 1080 x 720 design surface, to match the root view's scale of 2.
    auto canvas = platform::CairoCanvas::create(2160, 1440);
    ASSERT_NE(canvas, nullptr);
    root.draw(*canvas);

    const HudMenuLanguage facts{lang, false, true};
    HudOverlayView v(EditorFlavor::Plugin);
    // Scaling comes before translating, so dx is in design units: -640 moves a menu 1280 pixels to
    // the left. Saving and restoring keeps one shift from adding to the next.
    const auto drawAt = [&](const HudOverlayState& state, double dx) {
        v.setState(state);
        canvas->save();
        canvas->scale(2.0, 2.0);
        canvas->translate(dx, 0.0);
        v.drawInDesignSpace(*canvas, facts);
        canvas->restore();
    };
    drawAt({2.0f, true, false, false}, -640.0);
    drawAt({2.0f, false, true, false}, -320.0);
    drawAt({2.0f, false, false, true}, 0.0);
    const auto reader = [](std::uint32_t) { return 0.5; };
    // The card is set after the menus and drawn with all of them closed, because an open menu is
    // drawn instead of the card. The reader answers 0.5 for every parameter, which keeps the
    // picture the same from run to run.
    v.setPopover(brunmoor::ui::findHoverCard(lang, 222, 592, reader, -1.5f, false), true);
    ASSERT_TRUE(v.popoverVisible());
    drawAt({2.0f, false, false, false}, 0.0);
    // Flushed before the status check and the snapshot, so both cover all the drawing above.
    canvas->flush();
    ASSERT_TRUE(canvas->ok());

    const std::filesystem::path dir = std::filesystem::current_path() / "test-artifacts";
    std::filesystem::create_directories(dir);
    auto image = canvas->snapshot();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(platform::writePngFile(dir / (std::string("overlay_") + i18n::langCode(lang) + ".png"), *image,
                                       platform::PngChannels::Rgb));
}

// Range leaves out its upper end, so the last language is kUiLangCount - 1. The language code
// names each case, which keeps test names unique and readable.
INSTANTIATE_TEST_SUITE_P(Languages, OverlayPictures, ::testing::Range(0, i18n::kUiLangCount),
                         [](const auto& info) { return std::string(i18n::langCode(info.param)); });

}  // namespace
