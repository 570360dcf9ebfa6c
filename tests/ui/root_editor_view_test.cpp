// ctest-labels: editor
// The root editor view without a display: sizes and zoom, the overlay's and
// the browser's actions, focus loss, frames while detached, the manual.

#include "ui/root_editor_view.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>

#include "platform/graphics/recording_canvas.h"
#include "plugin/env_sandbox.h"
#include "plugin/ui_prefs.h"
#include "recording_callbacks.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/hud_overlay_view.h"
#include "ui/i18n/language_pack.h"
#include "ui/preset_browser_view.h"
#include "ui/visualiser/visualiser_renderer.h"
#include "ui/visualiser_canvas_view.h"

namespace {

using brunmoor::plugin::BrunmoorPluginInstance;
using brunmoor::ui::BrunmoorMacEditor;
using brunmoor::ui::EditorFlavor;
using brunmoor::ui::EditorHostCallbacks;
using brunmoor::ui::RootEditorServices;
using brunmoor::ui::RootEditorView;
using editor_test::CallLog;
using editor_test::recordingCallbacks;
namespace platform = brunmoor::platform;

// Drives the root editor view through its own calls and through the action members of its overlay
// and browser, then reads back frames, status text, saved preferences and calls to the owner. Most
// tests build the view with the fixture's makeView, which wires it to a call log, a settable clock
// and a list of opened targets. Frames need an order: viewDidMoveToWindow(true) first, then tick,
// because a detached view captures no telemetry and renders no picture. Pictures come from other
// threads, so tests that need one tick in a loop against real time.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A window that grants the pointer lock while focused and counts it.
class FakeWindow : public platform::WindowServices {
public:
    void viewsNeedDisplay() override { ++redrawRequests; }
    bool lockPointer() override {
        // A refused request returns before the counter, so `locks` counts grants and can be
        // compared with `unlocks` once a drag is over.
        if (!focused) return false;
        ++locks;
        locked = true;
        return true;
    }
    void unlockPointer() override {
        // Counts even when nothing is locked, so a needless or repeated release makes `unlocks`
        // run ahead of `locks`.
        ++unlocks;
        locked = false;
    }
    bool isPointerLocked() const override { return locked; }
    bool isFocused() const override { return focused; }

    // Clearing this makes the next lock request fail; it does not release a lock that is already
    // held.
    bool focused = true;
    bool locked = false;
    int locks = 0;
    int unlocks = 0;
    int redrawRequests = 0;
};

// The view's callbacks and services point back at this fixture's log, clock and list, so a view
// must be destroyed before the fixture. Views held as locals of a test body meet that rule.
class RootView : public orvalis_test::EnvSandbox {
protected:
    // With no instance the callbacks are still logged, but parameter reads give 0.0 and nothing is
    // forwarded. Pass an instance when a test needs real parameter values behind the view.
    std::unique_ptr<RootEditorView> makeView(float scale, BrunmoorPluginInstance* inst = nullptr,
                                             EditorFlavor flavor = EditorFlavor::Plugin) {
        RootEditorServices services;
        services.clock = [this] { return clock; };
        // Records the target and reports success, so no browser starts during a test.
        services.openExternal = [this](const std::string& target) {
            opened.push_back(target);
            return true;
        };
        return std::make_unique<RootEditorView>(recordingCallbacks(log, inst), scale, flavor, services);
    }
    // Ticks (the renderer works on its own threads) until the canvas shows a
    // picture or a few seconds have passed.
    static void tickUntilPicture(RootEditorView& view) {
        // Real time, not the fixture's `clock`, which stands still during the loop. Reaching the
        // deadline is not reported here, so a caller that needs the picture must check for it. The
        // view must already be attached, or the loop runs for its full length.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!view.canvasView().picture() && std::chrono::steady_clock::now() < deadline) {
            view.tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    static void expectFrame(const platform::RectF& f, float x, float y, float w, float h) {
        EXPECT_FLOAT_EQ(f.x, x);
        EXPECT_FLOAT_EQ(f.y, y);
        EXPECT_FLOAT_EQ(f.w, w);
        EXPECT_FLOAT_EQ(f.h, h);
    }

    CallLog log;
    // Stays put until a test advances it, so the time the view sees does not depend on how fast
    // the test runs.
    double clock = 100.0;
    std::vector<std::string> opened;
};

TEST_F(RootView, TheInitialScaleGivesTheViewItsSize) {
    struct Case {
        float scale;
        float expected;
        float width;
        float height;
    };
    // Finite scales are held between 0.75 and 2.0, while NaN and infinity become 1.0 instead of a
    // limit. The size is 1080 x 720 times the result: 0.5 becomes 0.75 and gives 810 x 540, and
    // 1.1 passes unchanged and gives 1188 x 792.
    const Case cases[] = {
        {kNaN, 1.0f, 1080, 720},     {0.5f, 0.75f, 810, 540},   {3.0f, 2.0f, 2160, 1440},
        {1.25f, 1.25f, 1350, 900},   {-1.0f, 0.75f, 810, 540},  {INFINITY, 1.0f, 1080, 720},
        {0.0f, 0.75f, 810, 540},     {1e9f, 2.0f, 2160, 1440},  {1.1f, 1.1f, 1188, 792},
    };
    for (const Case& c : cases) {
        auto view = makeView(c.scale);
        EXPECT_FLOAT_EQ(view->uiScale(), c.expected) << c.scale;
        expectFrame(view->frame(), 0, 0, c.width, c.height);
    }
}

TEST_F(RootView, SubviewsStackCanvasOverlayBrowserFieldAndFollowTheZoom) {
    auto view = makeView(1.25f);
    const auto& kids = view->subviews();
    // The order is the stacking order. The later checks index into it, so the size is asserted
    // first.
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(kids[0]->className(), "OrvalisMetalCanvasView_VST3ZYN");
    EXPECT_EQ(kids[1]->className(), "OrvalisHudOverlayView_VST3ZYN");
    EXPECT_EQ(kids[2]->className(), "OrvalisPresetBrowserView_VST3ZYN");
    EXPECT_EQ(view->className(), "OrvalisRootEditorView_VST3ZYN");
    // Child frames are the 100% layout times the zoom: the canvas is 18, 88, 1044 x 322 at scale
    // 1, and times 1.25 that gives 22.5, 110, 1305 x 402.5.
    expectFrame(view->canvasView().frame(), 22.5f, 110.0f, 1305.0f, 402.5f);
    expectFrame(view->overlayView().frame(), 0, 0, 1350, 900);
    expectFrame(view->browserView().frame(), 100.0f, 65.0f, 1150.0f, 780.0f);
    EXPECT_TRUE(view->browserView().isHidden());
    EXPECT_TRUE(kids[3]->isHidden());

    auto app = makeView(1.0f, nullptr, EditorFlavor::Application);
    EXPECT_EQ(app->className(), "OrvalisRootEditorView_APP");
    EXPECT_EQ(app->canvasView().className(), "OrvalisMetalCanvasView_APP");
}

TEST_F(RootView, ALogicalSizeOfAnotherShapeGetsTheThreeToTwoSizeOfTheMeanScale) {
    auto view = makeView(1.0f);
    // Drops whatever construction logged, so the counts below belong to applyLogicalSize alone.
    log.calls.clear();
    // The scale is the mean of the two ratios: 1620 / 1080 is 1.5 and 720 / 720 is 1.0, so the
    // mean is 1.25 and the view becomes 1350 x 900, not the size asked for.
    view->applyLogicalSize(1620, 720, true);
    EXPECT_FLOAT_EQ(view->uiScale(), 1.25f);
    expectFrame(view->frame(), 0, 0, 1350, 900);
    expectFrame(view->canvasView().frame(), 22.5f, 110.0f, 1305.0f, 402.5f);
    ASSERT_EQ(log.count("requestHostResize"), 1);
    // The log writes the scale with std::to_string, which prints six decimals, hence 1.250000.
    EXPECT_EQ(log.calls.back(), "requestHostResize(1350,900,1.250000)");
    EXPECT_EQ(log.count("setUiScale(1.250000)"), 1);

    struct Case {
        int w;
        int h;
        float scale;
    };
    // The extremes check that the mean is taken without integer overflow and then limited. INT_MIN
    // with INT_MAX still ends at 2.0, because the larger height ratio outweighs the negative width
    // ratio; 2160 x 0 averages 2.0 and 0.0 to exactly 1.0.
    const Case cases[] = {{0, 0, 0.75f},          {-500, -500, 0.75f},     {INT_MAX, INT_MAX, 2.0f},
                          {INT_MIN, INT_MAX, 2.0f}, {1080, 720, 1.0f},     {2160, 0, 1.0f}};
    for (const Case& c : cases) {
        log.calls.clear();
        view->applyLogicalSize(c.w, c.h, false);
        EXPECT_FLOAT_EQ(view->uiScale(), c.scale) << c.w << " x " << c.h;
        EXPECT_EQ(log.count("requestHostResize"), 0) << "the host is told only when asked";
    }
}

TEST_F(RootView, APinchZoomsOnlyPastTheDeadBandAndNeverOnANonFiniteMagnification) {
    auto view = makeView(1.0f);
    // Kept to show that an ignored pinch leaves the status text alone as well as the scale.
    const std::string ready = view->guideText();
    for (float m : {0.003f, kNaN, INFINITY, -INFINITY}) {
        platform::PinchEvent e;
        e.magnification = m;
        view->magnify(e);
        EXPECT_FLOAT_EQ(view->uiScale(), 1.0f) << m;
        EXPECT_EQ(view->guideText(), ready) << m;
    }
    EXPECT_EQ(log.count("requestHostResize"), 0);

    platform::PinchEvent e;
    e.magnification = 0.1f;
    view->magnify(e);
    EXPECT_NEAR(view->uiScale(), 1.1f, 1e-6);
    expectFrame(view->frame(), 0, 0, 1188, 792);
    // Matches by prefix, which leaves the logged scale out of the comparison.
    EXPECT_EQ(log.count("requestHostResize(1188,792"), 1);
    EXPECT_EQ(view->guideText(), "Trackpad Pinch Zoom: 110% (1188 × 792) — Right-click zoom pill to reset 100%");
}

TEST_F(RootView, ChoosingALanguageSavesItAndShowsItsReadyText) {
    auto view = makeView(1.0f);
    view->setMenusOpen(false, true, false);
    // Calls the action member directly, as a click in the menu would lead to. The index is brought
    // back to 6, and that value is what reaches the file, the cache and the status text.
    view->overlayView().onSelectLanguage(9);  // past the last language: Chinese
    EXPECT_EQ(readText(dataDir() / "ui_prefs.cfg"), "popover_hints=1\nui_lang=zh\n");
    EXPECT_EQ(brunmoor::plugin::globalUiLanguageCache(), 6);
    EXPECT_EQ(brunmoor::plugin::globalUiLanguageExplicitCache(), 1);
    EXPECT_FALSE(view->langMenuOpen());
    EXPECT_FALSE(view->overlayView().state().langMenuOpen);
    EXPECT_EQ(view->guideText(), brunmoor::i18n::getLanguagePack(6).readyStatus);
    EXPECT_EQ(log.count("onUiLanguageChanged()"), 1);

    // Changed after the view was made, so the result below shows that going back to automatic
    // looks the language up again. The file then says auto, while the cache holds the language
    // found, 1 for ko_KR.
    setenv("LANGUAGE", "ko_KR", 1);
    view->overlayView().onResetAutoLanguage();
    EXPECT_EQ(readText(dataDir() / "ui_prefs.cfg"), "popover_hints=1\nui_lang=auto\n");
    EXPECT_EQ(brunmoor::plugin::globalUiLanguageCache(), 1);
    EXPECT_EQ(view->guideText(), brunmoor::i18n::getLanguagePack(1).readyStatus);
    EXPECT_EQ(log.count("onUiLanguageChanged()"), 2);
}

TEST_F(RootView, TogglingHintsSavesThemAndSaysSo) {
    auto view = makeView(1.0f);
    view->overlayView().onToggleHints();
    EXPECT_EQ(brunmoor::plugin::globalPopoverHintsCache(), 0);
    // Compares only the start of the file, so the language line after it may hold anything.
    EXPECT_EQ(readText(dataDir() / "ui_prefs.cfg").rfind("popover_hints=0\n", 0), 0u);
    EXPECT_EQ(view->guideText(), brunmoor::i18n::getLanguagePack(0).hintsOffToast);
    view->overlayView().onToggleHints();
    EXPECT_EQ(view->guideText(), brunmoor::i18n::getLanguagePack(0).hintsOnToast);
}

TEST_F(RootView, TheZoomMenuResizesAndTellsTheHost) {
    auto view = makeView(1.0f);
    view->setMenusOpen(true, false, false);
    view->overlayView().onSelectZoomScale(1.5f);
    EXPECT_FALSE(view->zoomMenuOpen());
    expectFrame(view->frame(), 0, 0, 1620, 1080);
    EXPECT_EQ(log.count("requestHostResize(1620,1080"), 1);
    // A NaN choice falls back to scale 1.0, so the view goes from 1620 x 1080 to 1080 x 720 and
    // does not stay at 1.5.
    view->overlayView().onSelectZoomScale(kNaN);
    expectFrame(view->frame(), 0, 0, 1080, 720);
}

TEST_F(RootView, BrowserActionsReachTheOwner) {
    auto view = makeView(1.0f);
    // Shown first, so the hidden checks below reflect what the actions did and not the browser's
    // initial state.
    view->browserView().setHidden(false);
    // The second argument says whether to close the browser after loading: false leaves it open
    // for trying further presets, true hides it.
    view->browserView().onSelectPreset(5, false);
    EXPECT_EQ(log.count("loadPreset(5)"), 1);
    EXPECT_FALSE(view->browserView().isHidden());
    view->browserView().onSelectPreset(6, true);
    EXPECT_TRUE(view->browserView().isHidden());
    // No instance: a user preset cannot load, so the host is not synchronised.
    view->browserView().onLoadUserPreset(root_ / "missing.ovxpreset", true);
    EXPECT_EQ(log.count("syncAllParamsToHost"), 0);
    view->browserView().onSyncHostAll();
    EXPECT_EQ(log.count("syncAllParamsToHost"), 1);
}

TEST_F(RootView, FocusLossMidDragEndsTheEditOnceAndGivesThePointerBack) {
    auto view = makeView(1.0f);
    FakeWindow window;
    platform::EventRouter router(*view, &window);
    view->viewDidMoveToWindow(true);

    // Knob indices are not parameter ids: knob 0 edits parameter 2 here, and knob 3 edits
    // parameter 4 further down.
    view->beginKnobDrag(0, false);
    EXPECT_TRUE(window.locked);
    EXPECT_EQ(log.count("beginEdit(2)"), 1);
    router.focusLost();
    router.focusLost();  // a second notice changes nothing
    EXPECT_EQ(log.count("endEdit(2)"), 1);
    EXPECT_EQ(view->activeKnob(), -1);
    EXPECT_FALSE(window.locked);
    // Equal counts after two focus notices mean the second one did not release the pointer again.
    EXPECT_EQ(window.locks, window.unlocks);

    // Without the focus the drag still edits, with a visible pointer.
    window.focused = false;
    view->beginKnobDrag(3, true);
    EXPECT_FALSE(view->isPointerLocked());
    view->viewWillMoveToWindow(false);  // leaving the window ends it too
    EXPECT_EQ(log.count("endEdit(4)"), 1);
    // The second drag got no lock, so it must not release one either; both counts stay where the
    // first drag left them.
    EXPECT_EQ(window.locks, window.unlocks);
}

TEST_F(RootView, FramesRunOnlyWhileAttachedAndRepaintOnlyWhatChanged) {
    BrunmoorPluginInstance inst;
    auto view = makeView(1.0f, &inst);
    view->tick();
    EXPECT_EQ(log.count("captureTelemetry"), 0) << "no frames before the view has a window";

    view->viewDidMoveToWindow(true);
    EXPECT_FALSE(view->canvasView().isPaused());
    view->tick();
    EXPECT_EQ(log.count("captureTelemetry"), 1);
    // Has to come before the quiet-frame check. A first picture arriving later would mark the view
    // dirty and fail that check by timing alone.
    tickUntilPicture(*view);  // the visualiser's first picture is news too

    platform::RecordingCanvas canvas;
    view->draw(canvas);
    // Clears the mark by hand after drawing, so the next tick starts from a clean state and only
    // new changes can set it.
    view->clearNeedsDisplay();
    view->tick();
    EXPECT_FALSE(view->needsDisplay()) << "a frame with nothing new draws nothing";
    // Written to the instance behind the view's back, as automation would be; the next tick has to
    // notice the new value through the parameter callback.
    inst.storePlainValue(2, 9.0);
    view->tick();
    EXPECT_TRUE(view->needsDisplay());

    view->viewWillMoveToWindow(false);
    view->viewDidMoveToWindow(false);
    EXPECT_TRUE(view->canvasView().isPaused());
    // The number of frames so far depends on how long the first picture took, so the check
    // compares with this count and not with a fixed one.
    const int framesBefore = log.count("captureTelemetry");
    view->tick();
    EXPECT_EQ(log.count("captureTelemetry"), framesBefore);
}

TEST_F(RootView, AttachedFramesShowTheVisualiserPictureAtTheCanvasSizeAndKeepTheHolds) {
    EditorHostCallbacks cb = recordingCallbacks(log, nullptr);
    // Replaces the logging version, so telemetry captures do not appear in the log in this test.
    cb.captureTelemetry = [](brunmoor::dsp::MetalVisualTelemetry& t) {
        t.inputPeakDbL = -6.0f;
        t.outputPeakDbR = -12.0f;
        t.outputPeakDbL = std::numeric_limits<float>::infinity();  // cleaned before the holds see it
    };
    RootEditorServices services;
    services.clock = [this] { return clock; };
    RootEditorView view(cb, 1.5f, EditorFlavor::Plugin, services);
    view.viewDidMoveToWindow(true);
    // Moves the view's time on by about one frame at 60 Hz before the first tick.
    clock += 0.016;
    tickUntilPicture(view);

    const platform::Image* picture = view.canvasView().picture();
    ASSERT_NE(picture, nullptr);
    const auto size = brunmoor::ui::visualiserCanvasSize(1.5);
    EXPECT_EQ(picture->width(), size.width);
    EXPECT_EQ(picture->height(), size.height);

    using brunmoor::ui::MeterChannel;
    const auto& holds = view.peakHolds().holdDb;
    EXPECT_FLOAT_EQ(holds[static_cast<int>(MeterChannel::InputLeft)], -6.0f);
    EXPECT_FLOAT_EQ(holds[static_cast<int>(MeterChannel::OutputRight)], -12.0f);
    // The infinite left output peak must not enter the hold, since a hold at infinity could not
    // fall back by subtraction.
    EXPECT_TRUE(std::isfinite(holds[static_cast<int>(MeterChannel::OutputLeft)]));
    EXPECT_FALSE(std::isfinite(view.telemetry().outputPeakDbL)) << "the panel keeps the telemetry it was given";
}

TEST_F(RootView, ADetachedViewRendersNoVisualiserPicture) {
    BrunmoorPluginInstance inst;
    auto view = makeView(1.0f, &inst);
    for (int i = 0; i < 5; ++i) {
        view->tick();
        // Leaves time for a render to finish if one had been started by mistake; without the pause
        // a late picture would go unseen.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(view->canvasView().picture(), nullptr);
    EXPECT_FLOAT_EQ(view->peakHolds().holdDb[0], brunmoor::ui::kPeakHoldRestDb);
}

TEST_F(RootView, WithoutAManualFileTheOnlineManualOpensInTheCurrentLanguage) {
    setenv("LANGUAGE", "ja", 1);
    auto view = makeView(1.0f);
    view->setMenusOpen(false, false, true);
    view->overlayView().onOpenManual();
    EXPECT_FALSE(view->helpMenuOpen());
    // Asserted, because the next line indexes the list.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::string(brunmoor::ui::kOnlineManualBase) + "manual.html?lang=ja");
}

TEST_F(RootView, AnInstalledManualOpensAsItsLocalisedCopyWhateverItsPath) {
    // A home folder whose path a shell would split or expand.
    const std::filesystem::path home = root_ / "my home 'q' \"$(x)\" ;&";
    setenv("HOME", home.c_str(), 1);
    const std::filesystem::path data = home / ".local" / "share" / "Orvalis";
    writeText(data / "ORVALIS_User_Manual.html", "<html><head></head><body>manual</body></html>");
    auto view = makeView(1.0f);
    view->openManual();
    ASSERT_EQ(opened.size(), 1u);
    // The target is the plain path of the generated copy, with no quoting or escaping added, and
    // not the path of the installed file.
    EXPECT_EQ(opened[0], (data / "ORVALIS_Studio_Manual_Active.html").string());
    EXPECT_NE(readText(opened[0]).find("__OVX_FORCE_LANG__=\"en\""), std::string::npos);
}

TEST_F(RootView, TheFacadeSizesItsViewAndTakesItDownInOrder) {
    BrunmoorMacEditor::destroy(nullptr);
    BrunmoorMacEditor* editor = BrunmoorMacEditor::create(EditorHostCallbacks{}, 3.0f);
    ASSERT_NE(editor, nullptr);
    int w = 0, h = 0;
    editor->getLogicalSize(w, h);
    EXPECT_EQ(w, 2160);
    EXPECT_EQ(h, 1440);
    EXPECT_FLOAT_EQ(editor->currentScale(), 2.0f);
    // Both ratios are 1.5, so this size already has the right shape and comes back unchanged.
    editor->setLogicalSize(1620, 1080);
    editor->getLogicalSize(w, h);
    EXPECT_EQ(w, 1620);
    EXPECT_EQ(h, 1080);

    platform::RecordingCanvas canvas;
    editor->drawLiveSnapshot(canvas);  // no instance, no callbacks: the defaults
    EXPECT_FALSE(canvas.ops().empty());
    // The caller owns what create returned and gives it back here; the destroy at the top shows
    // that null is accepted too.
    BrunmoorMacEditor::destroy(editor);
}

}  // namespace
