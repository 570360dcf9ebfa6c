// ctest-labels: editor-input
// What a musician's pointer and wheel do to the panel, without a display:
// knob drags and their travel, double clicks, scroll edits and how they group,
// the toolbar, the selector rows, right clicks, the corner resize and the
// inline value field. Every change must reach the owner as one balanced
// begin / set / end, so host automation and undo stay right.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "plugin/env_sandbox.h"
#include "plugin/parameter_table.h"
#include "plugin/ui_prefs.h"
#include "ui/i18n/language_pack.h"
#include "ui/inline_value_field.h"
#include "ui/knob_layout.h"
#include "ui/preset_browser_view.h"
#include "ui/root_editor_view.h"

namespace {

namespace platform = brunmoor::platform;
namespace plugin = brunmoor::plugin;
using brunmoor::ui::EditorFlavor;
using brunmoor::ui::EditorHostCallbacks;
using brunmoor::ui::RootEditorServices;
using brunmoor::ui::RootEditorView;
using platform::MouseButton;

// Stands in for the window during drags. It grants every lock and reports that it has focus, and
// it counts locks and unlocks so that a test can see whether each drag gave the pointer back.
class FakeWindow : public platform::WindowServices {
public:
    void viewsNeedDisplay() override {}
    bool lockPointer() override {
        ++locks;
        locked = true;
        return true;
    }
    void unlockPointer() override {
        ++unlocks;
        locked = false;
    }
    bool isPointerLocked() const override { return locked; }
    bool isFocused() const override { return true; }
    bool locked = false;
    int locks = 0;
    int unlocks = 0;
};

// An owner holding the 30 plain values and writing every edit call down as
// "begin 2", "set 2 7.5", "end 2".
struct FakeOwner {
    std::array<double, plugin::kNumParams> values{};
    std::vector<std::string> log;
    std::vector<int> loaded;
    int resizeW = 0, resizeH = 0;
    int currentPreset = 0;
    int crashes = 0;
    // Tank gestures are kept apart from the edit log, so an empty log still means that no
    // parameter was touched even when the tank was played.
    std::vector<std::string> gestures;
    // The pickups the engine reports (left, right).
    std::array<float, 4> pickups{0.3f, 0.5f, 0.7f, 0.5f};

    FakeOwner() {
        for (unsigned id = 0; id < plugin::kNumParams; ++id) values[id] = plugin::getParameterMetadata()[id].defaultValue;
    }
    // Prints at most six significant digits and drops trailing zeros, so the expected strings read
    // "7.5" or "0.347826" and whole numbers have no decimal point.
    static std::string num(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }
    // The callbacks capture this object's address, so it must stay where it is while a view uses
    // them. Assigning a fresh FakeOwner to it is fine, because that replaces the contents in
    // place.
    EditorHostCallbacks callbacks() {
        EditorHostCallbacks cb;
        cb.getPlainParam = [this](unsigned id) { return id < plugin::kNumParams ? values[id] : 0.0; };
        cb.beginEdit = [this](unsigned id) { log.push_back("begin " + std::to_string(id)); };
        // The stored value passes through the parameter table, but the log keeps the number
        // exactly as the view sent it. An out-of-range set would therefore show in the log and not
        // in the values.
        cb.setPlainParam = [this](unsigned id, double v) {
            values[id] = plugin::sanitizePlainValue(plugin::getParameterMetadata()[id], v);
            log.push_back("set " + std::to_string(id) + " " + num(v));
        };
        cb.endEdit = [this](unsigned id) { log.push_back("end " + std::to_string(id)); };
        cb.getCurrentPreset = [this] { return currentPreset; };
        // Only records the request. The current preset does not move, so a test that needs another
        // starting point sets currentPreset itself.
        cb.loadPreset = [this](int i) { loaded.push_back(i); };
        cb.requestHostResize = [this](int w, int h, float) {
            resizeW = w;
            resizeH = h;
        };
        cb.onSpringCrash = [this] { ++crashes; };
        cb.onPluck = [this](double x, double y, double s) {
            gestures.push_back("pluck " + num(x) + " " + num(y) + " " + num(s));
        };
        cb.onBow = [this](bool on, double x, double y) {
            gestures.push_back(std::string(on ? "bow " : "bow-off ") + num(x) + " " + num(y));
        };
        cb.onFingerDamp = [this](bool on, double x, double y) {
            gestures.push_back(std::string(on ? "damp " : "damp-off ") + num(x) + " " + num(y));
        };
        cb.onMovePickups = [this](double xl, double yl, double xr, double yr) {
            gestures.push_back("pickups " + num(xl) + " " + num(yl) + " " + num(xr) + " " + num(yr));
        };
        // Fills in the pickups alone and leaves the rest of the telemetry as the caller passed it.
        cb.captureTelemetry = [this](brunmoor::dsp::MetalVisualTelemetry& t) {
            t.pickXL = pickups[0];
            t.pickYL = pickups[1];
            t.pickXR = pickups[2];
            t.pickYR = pickups[3];
        };
        return cb;
    }
    // Counts entries by their beginning. "begin" alone counts the groups of every parameter, and
    // "begin 2" would also match "begin 20", so a short id is exact only where no longer id
    // starting with it is edited.
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& c : log) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // Every begin is followed by exactly one end of the same id before the
    // next begin of any id, and nothing is set outside a group.
    ::testing::AssertionResult balanced() const {
        // Holds the id of the open group as text; empty means that no group is open.
        std::string open;
        for (const auto& c : log) {
            if (c.rfind("begin ", 0) == 0) {
                if (!open.empty()) return ::testing::AssertionFailure() << c << " while " << open << " is open";
                open = c.substr(6);
            } else if (c.rfind("end ", 0) == 0) {
                if (open != c.substr(4)) return ::testing::AssertionFailure() << c << " without its begin";
                open.clear();
            } else if (c.rfind("set ", 0) == 0) {
                // The id is compared together with the space after it. With group 2 open, "set 2
                // 7.5" gives "2 " and matches, while "set 20 1" gives "20" and is refused.
                if (open.empty() || c.substr(4, open.size() + 1) != open + " ")
                    return ::testing::AssertionFailure() << c << " outside its group";
            }
        }
        if (!open.empty()) return ::testing::AssertionFailure() << "group " << open << " left open";
        return ::testing::AssertionSuccess();
    }
};

class EditorInput : public orvalis_test::EnvSandbox {
protected:
    // Builds the view and a router in front of it, without a display. The owner's starting values
    // are best set before this call, and a later call in the same test replaces both objects, for
    // instance to try another zoom.
    void make(float scale) {
        RootEditorServices services;
        // Reads the fixture's clock at each call, so a test moves time forward by adding to that
        // member instead of sleeping.
        services.clock = [this] { return clock; };
        services.openExternal = [](const std::string&) { return true; };
        view = std::make_unique<RootEditorView>(owner.callbacks(), scale, EditorFlavor::Plugin, services);
        router = std::make_unique<platform::EventRouter>(*view, &window);
        // No real window is there to announce itself, so the view is told by hand that it now has
        // one.
        view->viewDidMoveToWindow(true);
    }
    // The router was built on the view, so it goes first. The owner and the fake window are
    // members and outlive both, which matters because the view may still call them while it is
    // destroyed.
    void TearDown() override {
        router.reset();
        view.reset();
        EnvSandbox::TearDown();
    }
    // Design-unit positions; the view is at the window's origin.
    platform::MouseEvent at(float dx, float dy, MouseButton b = MouseButton::Left, int clicks = 1) const {
        platform::MouseEvent e;
        e.button = b;
        // Events carry window positions, so design units are multiplied by the zoom: x = 50
        // becomes 100 at scale 2. Tests can then name the same spot at any zoom.
        e.windowPosition = {dx * view->uiScale(), dy * view->uiScale()};
        e.screenPosition = e.windowPosition;
        e.clickCount = clicks;
        return e;
    }
    // Sends the press alone; a gesture stays open until release() is called. A double click is one
    // press with a click count of 2.
    void press(float dx, float dy, MouseButton b = MouseButton::Left, int clicks = 1, platform::Modifiers m = {}) {
        auto e = at(dx, dy, b, clicks);
        e.modifiers = m;
        router->mouseDown(e);
    }
    // The release comes at the window's origin, far from the knob, so ending a drag must not
    // depend on where the pointer is.
    void release(MouseButton b = MouseButton::Left) { router->mouseUp(at(0, 0, b)); }
    // Drags by `points` view points upward (negative: downward) in `steps` events.
    void dragUp(double points, int steps = 7, MouseButton b = MouseButton::Left, platform::Modifiers m = {}) {
        for (int i = 0; i < steps; ++i) {
            platform::MouseEvent e = at(0, 0, b, 0);
            // Window y grows downward, so upward travel is a negative delta. 175 points in 7 steps
            // become seven events of -25 each. The event's position stays at the origin, because a
            // knob drag follows the deltas.
            e.delta.y = static_cast<float>(-points / steps);
            e.modifiers = m;
            router->mouseDragged(e);
        }
    }
    void wheel(float dx, float dy, float delta, bool precise, platform::Modifiers m = {}) {
        platform::WheelEvent e;
        e.windowPosition = {dx * view->uiScale(), dy * view->uiScale()};
        e.deltaY = delta;
        e.precise = precise;
        e.modifiers = m;
        router->scrollWheel(e);
    }

    FakeOwner owner;
    FakeWindow window;
    // Seconds, as the view's clock reports them. Nothing advances it unless a test does.
    double clock = 100.0;
    std::unique_ptr<RootEditorView> view;
    std::unique_ptr<platform::EventRouter> router;
};

constexpr float kDriveX = 50.0f, kDriveY = 465.0f;  // DRIVE's rotor (parameter 2, 0..30 dB)
constexpr unsigned kDrive = 2;

TEST_F(EditorInput, A175UnitDragSweepsTheWholeRangeAtEveryZoom) {
    struct Case {
        float scale;
        double points;  // view points of upward travel for the whole range
        bool fine;
    };
    // The full sweep is 175 design units, so in view points it grows with the zoom: 175 x 2 = 350
    // and 175 x 0.75 = 131.25. Fine mode needs ten times the travel, 1750 points at scale 1.
    const Case cases[] = {{1.0f, 175.0, false}, {2.0f, 350.0, false}, {0.75f, 131.25, false}, {1.0f, 1750.0, true}};
    for (const Case& c : cases) {
        owner = FakeOwner{};
        owner.values[kDrive] = 0.0;
        make(c.scale);
        press(kDriveX, kDriveY, MouseButton::Left, 1, {.shift = c.fine});
        // Half of the travel must give half of the 30 dB range. Checking at 15 as well as at 30
        // rules out a drag that reaches the end merely by being clamped there.
        dragUp(c.points / 2);
        EXPECT_NEAR(owner.values[kDrive], 15.0, 1e-9) << c.scale << (c.fine ? " fine" : "");
        dragUp(c.points / 2);
        EXPECT_NEAR(owner.values[kDrive], 30.0, 1e-9) << c.scale;
        release();
        EXPECT_EQ(owner.count("begin 2"), 1);
        EXPECT_EQ(owner.count("end 2"), 1);
        EXPECT_TRUE(owner.balanced());
    }
}

TEST_F(EditorInput, TravelPastAnEndMustBeRetracedBeforeTheValueFalls) {
    owner.values[kDrive] = 0.0;
    make(1.0f);
    press(kDriveX, kDriveY);
    // 175 of the 275 points reach 30 dB and the other 100 are remembered. Going back 100 only uses
    // up that surplus, and the next 17.5 points are a tenth of the range, which lowers the value
    // by 3 dB to 27.
    dragUp(275.0, 11);  // 100 units past the top
    EXPECT_DOUBLE_EQ(owner.values[kDrive], 30.0);
    dragUp(-100.0, 4);
    EXPECT_DOUBLE_EQ(owner.values[kDrive], 30.0);
    dragUp(-17.5, 1);
    EXPECT_NEAR(owner.values[kDrive], 27.0, 1e-9);
    release();
    EXPECT_TRUE(owner.balanced());
}

TEST_F(EditorInput, RightButtonDragsAreFineAndShiftOrOptionMidDragMakesTheRestFine) {
    owner.values[kDrive] = 0.0;
    make(1.0f);
    press(kDriveX, kDriveY, MouseButton::Right);
    // The right button is fine without any modifier: 175 points are a tenth of a fine sweep, and a
    // tenth of 30 dB is 3 dB.
    dragUp(175.0, 5, MouseButton::Right);
    EXPECT_NEAR(owner.values[kDrive], 3.0, 1e-9);
    release(MouseButton::Right);

    for (platform::Modifiers m : {platform::Modifiers{.shift = true}, platform::Modifiers{.option = true}}) {
        owner.values[kDrive] = 0.0;
        press(kDriveX, kDriveY);
        // 35 of 175 points are a fifth of the range. The modifier then changes the rate only for
        // the travel that follows, so the 6 dB already gained stay and the value does not jump.
        dragUp(35.0, 1);  // coarse: 6 dB
        dragUp(175.0, 5, MouseButton::Left, m);  // fine: 3 dB more
        EXPECT_NEAR(owner.values[kDrive], 9.0, 1e-9);
        release();
    }
    EXPECT_TRUE(owner.balanced());
    // One right-button drag and two left-button drags, each with its own lock and its own unlock.
    EXPECT_EQ(window.locks, 3);
    EXPECT_EQ(window.unlocks, 3);
    EXPECT_FALSE(window.locked);
}

TEST_F(EditorInput, TheGuideBarNamesTheKnobItsValueAndTheFineMode) {
    owner.values[kDrive] = 0.0;
    make(1.0f);
    const auto& en = brunmoor::i18n::getLanguagePack(0);
    press(kDriveX, kDriveY);
    dragUp(87.5, 1);
    EXPECT_EQ(view->guideText(), std::string(en.knobDocs[0].title) + ": 15.0 dB  " + en.fineTuneHoldHint);
    // In fine mode 17.5 points are a hundredth of the range, so 0.3 dB are added to 15.0, and the
    // hint about holding a key gives way to the tag saying that fine mode is on.
    dragUp(17.5, 1, MouseButton::Left, {.shift = true});
    EXPECT_EQ(view->guideText(), std::string(en.knobDocs[0].title) + ": 15.3 dB  " + en.fineTuneTag);
    release();
}

TEST_F(EditorInput, DraggingAReverbKnobInPureCircuitModeExplainsWhyAndStillEdits) {
    owner.values[0] = 0.0;  // Mode B
    owner.values[4] = 0.0;
    make(1.0f);
    // The knob columns are 74 units apart; this is x = 274 in the fourth column, whose knob edits
    // parameter 4.
    const float shimmerX = 22 + 74 * 3 + 30;
    press(shimmerX, kDriveY);
    EXPECT_EQ(view->guideText(),
              "ℹ Mode B (Pure Analog Circuit) is active — select Mode A1 (Spring) or Mode A2 (Plate) above to hear "
              "reverb tank controls.");
    dragUp(10.0, 1);
    EXPECT_GT(owner.values[4], 0.0);
    release();

    plugin::ensureGlobalUiPrefsLoaded();
    // The view is not rebuilt after the switch, so the next press must look the language up again
    // when it writes the notice.
    plugin::globalUiLanguageCache() = 1;
    press(shimmerX, kDriveY);
    EXPECT_EQ(view->guideText(),
              "ℹ 현재 Mode B(순수 아날로그 회로) 상태입니다 — 리버브 잔향 노브 소리를 들으려면 상단 Mode A1(스프링) 또는 "
              "Mode A2(플레이트)를 선택하세요.");
    release();

    owner.values[0] = 1.0;  // spring: no notice
    // A marker text: if the press wrote any notice in spring mode, it would be replaced.
    view->setGuideText("x");
    press(shimmerX, kDriveY);
    EXPECT_EQ(view->guideText(), "x");
    release();
    EXPECT_TRUE(owner.balanced());
}

TEST_F(EditorInput, ADoubleClickResetsToTheDefaultInOneEdit) {
    owner.values[kDrive] = 22.0;
    make(1.0f);
    // Arrives as a press with a click count of 2. It writes the default of 7.5 in a complete group
    // and starts no drag, which is why no knob is active and the pointer is free.
    press(kDriveX, kDriveY, MouseButton::Left, 2);
    release();
    EXPECT_EQ(owner.log, (std::vector<std::string>{"begin 2", "set 2 7.5", "end 2"}));
    EXPECT_EQ(view->activeKnob(), -1);
    EXPECT_FALSE(window.locked);
}

TEST_F(EditorInput, PressesDuringADragAndReleasesWithoutAPressChangeNothing) {
    make(1.0f);
    // With nothing pressed there is no edit to close, so a stray release must not send an end
    // without its begin.
    release();
    release(MouseButton::Right);
    EXPECT_TRUE(owner.log.empty());

    press(kDriveX, kDriveY);
    press(50.0f + 74, kDriveY, MouseButton::Right);      // another knob
    press(870, 20);                                      // bypass
    wheel(kDriveX, kDriveY, 1.0f, false);                // scroll on the knob being dragged
    // The DRIVE drag is still the one that gets the travel. The other knob (parameter 3), bypass
    // (14) and the wheel must not open a second group inside the one already open.
    dragUp(10.0, 1);
    release(MouseButton::Right);
    release();
    EXPECT_EQ(owner.count("begin"), 1);
    EXPECT_EQ(owner.count("set 14"), 0);
    EXPECT_EQ(owner.count("set 3"), 0);
    EXPECT_TRUE(owner.balanced());
    EXPECT_EQ(window.locks, window.unlocks);
}

TEST_F(EditorInput, ScrollStepsFollowTheDeviceAndTheModifiers) {
    struct Case {
        float delta;
        bool precise;
        bool shift;
        double step;  // normalised
    };
    // Steps are fractions of the range. A precise device gives 0.0009 per unit, so 10 units give
    // 0.009, and Shift reduces that to 0.00135. A wheel notch gives 0.012, or 0.0015 with Shift. A
    // large precise delta is limited: 100 units give 0.069 instead of 0.09.
    const Case cases[] = {{10.0f, true, false, 0.009},  {10.0f, true, true, 0.00135}, {1.0f, false, false, 0.012},
                          {-1.0f, false, true, -0.0015}, {-10.0f, true, false, -0.009}, {100.0f, true, false, 0.069}};
    make(1.0f);
    for (const Case& c : cases) {
        // Starting from the middle keeps each step clear of the ends. The largest one moves 30 x
        // 0.069 = 2.07 dB, so no expected value is altered by clamping.
        owner.values[kDrive] = 15.0;
        wheel(kDriveX, kDriveY, c.delta, c.precise, {.shift = c.shift});
        EXPECT_NEAR(owner.values[kDrive], 15.0 + 30.0 * c.step, 1e-9) << c.delta << " " << c.precise;
    }
    wheel(kDriveX, 300.0f, 1.0f, false);  // not over a knob
    wheel(kDriveX, kDriveY, 0.0f, false);  // no movement
    owner.values[kDrive] = 30.0;
    // The group from the loop is still open here, because the clock has not moved. An unchanged
    // log size therefore means that neither a new begin nor a set was sent.
    const auto before = owner.log.size();
    wheel(kDriveX, kDriveY, 1.0f, false);  // already at the top
    EXPECT_EQ(owner.log.size(), before);
    // Nothing else has closed the last group, and balanced() would report it as left open.
    view->endScrollEdit();
    EXPECT_TRUE(owner.balanced());
}

TEST_F(EditorInput, ScrollGroupsAlwaysCloseAndRegroupByKnobAndTime) {
    make(1.0f);
    // Two notches on one knob are one group; it closes 0.65 s after its last step.
    wheel(kDriveX, kDriveY, 1.0f, false);
    clock += 0.3;
    wheel(kDriveX, kDriveY, 1.0f, false);
    EXPECT_EQ(owner.count("begin 2"), 1);
    // The group has now been open for 0.8 s but its last notch is only 0.5 s old, so the tick must
    // leave it open. A further 0.2 s makes the pause 0.7 s, past the 0.65 s limit, and the next
    // tick closes it.
    clock += 0.5;
    view->tick();
    EXPECT_EQ(owner.count("end 2"), 0);
    clock += 0.2;
    view->tick();
    EXPECT_EQ(owner.count("end 2"), 1);

    // Another knob closes the open group before opening its own.
    wheel(kDriveX, kDriveY, 1.0f, false);
    // One column to the right is parameter 3. Its begin may be logged only after the end of
    // parameter 2, which balanced() checks at the end.
    wheel(kDriveX + 74, kDriveY, 1.0f, false);
    EXPECT_EQ(view->openScrollEditParam(), 3);

    // A long glide starts a new group every 0.65 s from its opening.
    for (int i = 0; i < 10; ++i) {
        clock += 0.1;
        wheel(kDriveX + 74, kDriveY, 1.0f, false);
    }
    // The steps come at 0.1 s intervals from the opening. The one at 0.7 s is past the limit and
    // opens the second group, and the last one at 1.0 s is only 0.3 s into it, which gives two
    // begins in all.
    EXPECT_EQ(owner.count("begin 3"), 2);

    // A click, a drag start and focus loss each close it.
    press(600, 560);  // bare panel
    EXPECT_EQ(view->openScrollEditParam(), -1);
    wheel(kDriveX, kDriveY, 1.0f, false);
    // The wheel group on parameter 2 is open when the drag on parameter 3 starts, so it has to end
    // before the drag's own begin.
    press(kDriveX + 74, kDriveY);
    release();
    wheel(kDriveX, kDriveY, -1.0f, false);
    router->focusLost();
    EXPECT_EQ(view->openScrollEditParam(), -1);
    wheel(kDriveX, kDriveY, 1.0f, false);
    // Teardown is the last chance to close a group. Without it the host would keep an edit that
    // never ends.
    view->prepareForTeardown();
    EXPECT_TRUE(owner.balanced());
}

TEST_F(EditorInput, SelectorRowsHitWhatIsDrawn) {
    struct Case {
        float x, y;
        unsigned id;
        int value;  // -1: no change
    };
    // Many points lie close to either side of an edge. For parameter 1, x = 714 still selects 0,
    // 715.5 falls in the gap and does nothing, and 717 selects 1; 1056 is the last segment and
    // 1058 is past it.
    const Case cases[] = {{546, 50, 1, 0},  {714, 80, 1, 0},  {715.5f, 65, 1, -1}, {717, 65, 1, 1},
                          {885, 65, 1, 1},  {888, 65, 1, 2},  {1056, 65, 1, 2},    {1058, 65, 1, -1},
                          {18, 50, 0, 0},   {187, 65, 0, -1}, {188, 65, 0, 1},     {526, 80, 0, 2},
                          {450, 664, 18, 5}, {990, 574, 20, 4}, {948, 638, 22, 5}};
    make(1.0f);
    for (const Case& c : cases) {
        owner.log.clear();
        // Starting from 1 means that the rows expecting 1 press the segment already selected, and
        // these too must send a full begin, set and end.
        owner.values[c.id] = 1.0;
        press(c.x, c.y);
        release();
        if (c.value < 0) {
            EXPECT_TRUE(owner.log.empty()) << c.x << "," << c.y;
        } else {
            EXPECT_EQ(owner.log, (std::vector<std::string>{"begin " + std::to_string(c.id),
                                                           "set " + std::to_string(c.id) + " " + std::to_string(c.value),
                                                           "end " + std::to_string(c.id)}))
                << c.x << "," << c.y;
        }
    }
}

TEST_F(EditorInput, ToolbarTogglesWrapAndNotices) {
    make(1.0f);
    // Bypass toggles both ways.
    press(870, 20);
    // Both presses land on the same spot, so the second must read the value the first one stored
    // in order to send 0.
    press(870, 20);
    EXPECT_EQ(owner.log, (std::vector<std::string>{"begin 14", "set 14 1", "end 14", "begin 14", "set 14 0",
                                                   "end 14"}));
    // The sync division wraps after 8.
    owner.values[24] = 8.0;
    press(420, 580);
    EXPECT_DOUBLE_EQ(owner.values[24], 0.0);
    // Previous from preset 0 wraps to 71, next from 71 to 0.
    press(320, 20);
    // The fake owner only recorded the request for 71, so the preset is moved there by hand before
    // next is pressed.
    owner.currentPreset = 71;
    press(530, 20);
    EXPECT_EQ(owner.loaded, (std::vector<int>{71, 0}));

    // Crash and Freeze in Mode B only explain.
    owner.values[0] = 0.0;
    owner.log.clear();
    press(650, 20);
    EXPECT_EQ(owner.crashes, 0);
    EXPECT_NE(view->guideText().find("to trigger ⚡ CRASH."), std::string::npos);
    press(700, 20);
    EXPECT_NE(view->guideText().find("to engage ❄ FREEZE."), std::string::npos);
    // Freeze is refused before any edit begins, so in this mode neither press may leave a group in
    // the log.
    EXPECT_TRUE(owner.log.empty());
    owner.values[0] = 2.0;
    press(650, 20);
    EXPECT_EQ(owner.crashes, 1);
    EXPECT_EQ(view->guideText(), "⚡ SPRING CRASH / PLATE THUMP TRIGGERED!");

    // Without an instance the A/B copy copies nothing and claims nothing.
    view->setGuideText("before");
    // The marker text must survive, because a message about a copy that did not take place would
    // mislead the user.
    press(290, 20);
    EXPECT_EQ(view->guideText(), "before");
    EXPECT_TRUE(owner.balanced());
}

TEST_F(EditorInput, MenusOpenCloseAndSwapFromTheirPills) {
    make(1.0f);
    press(920, 20);  // zoom pill
    EXPECT_TRUE(view->zoomMenuOpen());
    press(980, 20);  // language pill: only closes the zoom menu
    EXPECT_FALSE(view->zoomMenuOpen());
    // The same press that closed the zoom menu opened this one, so changing menus takes a single
    // click.
    EXPECT_TRUE(view->langMenuOpen());
    press(980, 20);  // again: closed
    EXPECT_FALSE(view->langMenuOpen());
    press(1040, 20);
    EXPECT_TRUE(view->helpMenuOpen());
    // Bypass starts at a known 0, so the check below would notice if the press that closes the
    // menu also toggled the button beneath it.
    owner.values[14] = 0.0;
    press(870, 20);  // a click elsewhere only closes the menu
    EXPECT_FALSE(view->helpMenuOpen());
    EXPECT_DOUBLE_EQ(owner.values[14], 0.0);

    press(1040, 20, MouseButton::Left, 1, {.shift = true});  // hints off, no menu
    EXPECT_FALSE(view->helpMenuOpen());
    // The preference is shared by all editors in the process, and this checks the global cache
    // rather than a state of this view.
    EXPECT_EQ(plugin::globalPopoverHintsCache(), 0);
    EXPECT_EQ(view->guideText(), "💡 Interactive Popover Help Hints: OFF (saved globally)");

    // The browser closes on a click outside it, which touches nothing else.
    press(400, 20);
    EXPECT_FALSE(view->browserView().isHidden());
    press(kDriveX, kDriveY);
    EXPECT_TRUE(view->browserView().isHidden());
    // The press that closed the browser landed on DRIVE but must not start a drag there, nor send
    // an edit.
    EXPECT_EQ(view->activeKnob(), -1);
    EXPECT_TRUE(owner.log.empty());
}

TEST_F(EditorInput, RightClicksResetZoomHintsAndStartFineDrags) {
    make(1.75f);
    press(920, 20, MouseButton::Right);
    EXPECT_FLOAT_EQ(view->uiScale(), 1.0f);
    // Returning to scale 1 asks the host for the matching window, 1080 by 720; the view cannot
    // resize the host's window by itself.
    EXPECT_EQ(owner.resizeW, 1080);
    EXPECT_EQ(owner.resizeH, 720);

    press(1040, 20, MouseButton::Right);
    EXPECT_EQ(plugin::globalPopoverHintsCache(), 0);
    EXPECT_EQ(view->guideText(), "💡 Interactive Popover Help Hints: OFF (saved globally)");
    press(1040, 20, MouseButton::Right);
    EXPECT_EQ(view->guideText(), "💡 Interactive Popover Help Hints: ON (saved globally)");

    press(600, 560, MouseButton::Right);  // bare panel: nothing
    // This point is 75 units below the rotor's centre in DRIVE's column, so a right press starts
    // the drag from the lower part of the cell as well.
    press(kDriveX, 540, MouseButton::Right);
    EXPECT_EQ(view->activeKnob(), 0);
    release(MouseButton::Right);

    // With the browser open, right presses do nothing at all.
    press(400, 20);
    press(kDriveX, kDriveY, MouseButton::Right);
    EXPECT_EQ(view->activeKnob(), -1);
    EXPECT_FALSE(view->browserView().isHidden());
    EXPECT_TRUE(owner.balanced());
    // Of all the right clicks above, only the one on the knob is a parameter edit. Zoom and hints
    // are settings of the editor and must not appear in the host's undo or automation.
    EXPECT_EQ(owner.count("begin"), 1);
}

TEST_F(EditorInput, TheCornerGripResizesTheEditorWithTheDesktopsYDown) {
    make(1.0f);
    press(1070, 710);
    EXPECT_TRUE(view->isResizingCorner());
    platform::MouseEvent e = at(1070, 710, MouseButton::Left, 0);
    // Only the screen position moves. The new scale averages the growth of both axes: 270 of 1080
    // is 25 % in x and 0 % in y, so the editor grows by 12.5 % to 1215 by 810.
    e.screenPosition.x += 270.0f;
    router->mouseDragged(e);
    EXPECT_EQ(owner.resizeW, 1215);
    EXPECT_EQ(owner.resizeH, 810);
    // Growth is counted from where the press began, not from the previous event. 108 of 1080 and
    // 72 of 720 are both 10 %, which gives 1188 by 792 even though the last request was larger.
    e.screenPosition = {1070.0f + 108.0f, 710.0f + 72.0f};
    router->mouseDragged(e);
    EXPECT_EQ(owner.resizeW, 1188);
    EXPECT_EQ(owner.resizeH, 792);
    wheel(kDriveX, kDriveY, 1.0f, false);  // ignored while resizing
    release();
    EXPECT_FALSE(view->isResizingCorner());
    EXPECT_TRUE(owner.log.empty());
}

TEST_F(EditorInput, TheInlineFieldOpensOnTheReadoutAndAppliesOnlyWhatParses) {
    for (float s : {1.0f, 2.0f}) {
        owner = FakeOwner{};
        make(s);
        press(40, 525);  // DRIVE's readout
        auto& field = view->inlineField();
        ASSERT_FALSE(field.isHidden());
        EXPECT_EQ(field.text(), "7.5 dB");
        // The frame and the font follow the zoom together, so at scale 2 the field starts at x =
        // 51 and still covers the readout.
        EXPECT_FLOAT_EQ(field.frame().x, 25.5f * s);
        EXPECT_FLOAT_EQ(field.frame().y, 516.0f * s);
        EXPECT_FLOAT_EQ(field.frame().w, 64.0f * s);
        EXPECT_FLOAT_EQ(field.frame().h, 21.0f * s);
        EXPECT_DOUBLE_EQ(field.fontSize(), 9.4 * s);
        // Opening the field is not yet an edit. The group is opened only at the commit, so a
        // cancelled entry leaves nothing to close.
        EXPECT_TRUE(owner.log.empty());

        // The unit shown in the field is optional: a bare number is read in the parameter's own
        // unit.
        field.setText("12");
        view->commitInlineNumericEntry();
        EXPECT_EQ(owner.log, (std::vector<std::string>{"begin 2", "set 2 12", "end 2"}));
        EXPECT_TRUE(field.isHidden());
    }
    // The list covers text, an empty entry, a lone sign, the words for non-finite numbers, and
    // 1e999, which overflows a double. Each one must close the field without opening a group.
    for (const char* bad : {"abc", "nan", "", "inf", "1e999", "-"}) {
        owner.log.clear();
        press(40, 525);
        view->inlineField().setText(bad);
        view->commitInlineNumericEntry();
        EXPECT_TRUE(owner.log.empty()) << bad;
        EXPECT_EQ(view->editingKnob(), -1);
    }
    // Escape leaves the value alone; a click elsewhere commits first.
    press(40, 525);
    view->inlineField().setText("20");
    view->cancelInlineNumericEntry();
    EXPECT_TRUE(owner.log.empty());
    press(40, 525);
    view->inlineField().setText("20");
    press(600, 560);
    // The click on the bare panel is treated as leaving the field, so the typed 20 is applied
    // instead of being lost.
    EXPECT_DOUBLE_EQ(owner.values[kDrive], 20.0);
    // Command-click anywhere on a cell opens the field too; a compact knob uses the smaller font.
    press(30, 600, MouseButton::Left, 1, {.command = true});
    EXPECT_EQ(view->editingKnob(), 14);
    // The view is the one the loop made last, at scale 2, hence the factor in the expected size.
    EXPECT_DOUBLE_EQ(view->inlineField().fontSize(), 9.2 * 2.0);
}

TEST_F(EditorInput, TypingInTheInlineFieldAndReturnAppliesInOneEditEscapeChangesNothing) {
    namespace kc = platform::keycode;
    // Typed characters travel as text with no key code, while editing keys carry a code and no
    // text.
    const auto key = [](std::uint16_t code, std::string text = {}) {
        platform::KeyEvent e;
        e.keyCode = code;
        e.text = std::move(text);
        return e;
    };
    make(1.0f);
    press(40, 525);  // DRIVE's readout: the value is selected, the field has the keyboard
    ASSERT_EQ(router->firstResponder(), &view->inlineField());
    EXPECT_EQ(view->inlineField().buffer().selectedText(), "7.5 dB");
    // The first character replaces the selected "7.5 dB". The field then holds "12.5", the
    // backspace leaves "12.", and the 8 makes it "12.8", which Return applies.
    for (const char* typed : {"1", "2", ".", "5"}) router->keyDown(key(kc::kNone, typed));
    router->keyDown(key(kc::kBackspace));
    router->keyDown(key(kc::kNone, "8"));
    router->keyDown(key(kc::kReturn));
    EXPECT_EQ(owner.log, (std::vector<std::string>{"begin 2", "set 2 12.8", "end 2"}));
    EXPECT_TRUE(view->inlineField().isHidden());
    // The field must give up the keyboard when it closes, or later keys would go to a hidden view.
    EXPECT_EQ(router->firstResponder(), nullptr);

    owner.log.clear();
    press(40, 525);
    // Several characters may arrive in one event. They change only the field's text, so Escape can
    // drop them without any edit having been sent.
    router->keyDown(key(kc::kNone, "20"));
    router->keyDown(key(kc::kEscape));
    EXPECT_TRUE(owner.log.empty());
    EXPECT_EQ(view->editingKnob(), -1);
    EXPECT_TRUE(view->inlineField().isHidden());
}

// Canvas points as fractions of the canvas (18, 88, 1044, 322 at zoom 1).
platform::MouseEvent canvasAt(double fx, double fy, MouseButton b = MouseButton::Left, platform::Modifiers m = {}) {
    platform::MouseEvent e;
    e.button = b;
    // These are window positions at zoom 1, so this helper suits only views made at that scale.
    // The fractions 0.2875 and 0.5 give a point near x = 318, y = 249.
    e.windowPosition = {static_cast<float>(18 + 1044 * fx), static_cast<float>(88 + 322 * fy)};
    e.modifiers = m;
    return e;
}

TEST_F(EditorInput, ALeftPressPlucksAndBowsInTankCoordinatesAndTheReleaseStopsBoth) {
    make(1.0f);
    owner.values[0] = 1.0;  // spring
    router->mouseDown(canvasAt(0, 0));
    router->mouseDragged(canvasAt(0.2875, 0.5));
    router->mouseUp(canvasAt(0.575, 1.0));
    // The tank fills the left 0.575 of the canvas, so a fraction of 0.2875 is 0.5 in the tank, and
    // the corners are clamped to 0.02 and 0.98. The press plucks and starts the bow at one point,
    // and the release ends both bow and damp, whichever was in use.
    EXPECT_EQ(owner.gestures, (std::vector<std::string>{"pluck 0.02 0.02 2.2", "bow 0.02 0.02", "bow 0.5 0.5",
                                                        "bow-off 0.98 0.98", "damp-off 0.98 0.98"}));
    EXPECT_EQ(view->canvasGesture(), 0);

    struct Case {
        double fx;
        bool plucks;
    };
    // 0.58 is just beyond the tank's nominal edge but still plucks, clamped to 0.98, whereas 0.60
    // is too far to the right for a left press to count.
    for (const Case c : {Case{0.58, true}, Case{0.60, false}}) {
        owner.gestures.clear();
        router->mouseDown(canvasAt(c.fx, 0.5));
        EXPECT_EQ(!owner.gestures.empty() && owner.gestures[0] == "pluck 0.98 0.5 2.2", c.plucks) << c.fx;
        router->mouseUp(canvasAt(c.fx, 0.5));
    }
}

TEST_F(EditorInput, RightPressesAndOptionDampInsteadOfPlucking) {
    make(1.0f);
    router->mouseDown(canvasAt(0.9, 0.25, MouseButton::Right));  // on the meters: still damps, clamped
    router->mouseDragged(canvasAt(0.2875, 0.25, MouseButton::Right));
    router->mouseUp(canvasAt(0.2875, 0.25, MouseButton::Right));
    router->mouseDown(canvasAt(0.2875, 0.75, MouseButton::Left, {.option = true}));
    // The release comes without Option. The stops for bow and damp are sent anyway, so letting go
    // of the key first cannot leave the damp held.
    router->mouseUp(canvasAt(0.2875, 0.75));
    EXPECT_EQ(owner.gestures,
              (std::vector<std::string>{"damp 0.98 0.25", "damp 0.5 0.25", "bow-off 0.5 0.25", "damp-off 0.5 0.25",
                                        "damp 0.5 0.75", "bow-off 0.5 0.75", "damp-off 0.5 0.75"}));
}

TEST_F(EditorInput, ShiftOnThePlateMovesOnlyTheNearerPickupFromWhereTheEngineHasIt) {
    make(1.0f);
    view->tick();  // the last frame saw the pickups at their old places
    owner.pickups = {0.2f, 0.5f, 0.6f, 0.4f};  // moved since (by automation or another editor)
    owner.values[0] = 2.0;
    // Nearer the right pickup: only it moves, clamped to 0.05..0.95.
    router->mouseDown(canvasAt(0.36, 0.4, MouseButton::Left, {.shift = true}));
    // The press is at 0.36 / 0.575 = 0.626 in x and 0.4 in y, right beside the pickup now at 0.6,
    // 0.4. The value 4 stands for a drag of the right pickup and 3 for the left.
    EXPECT_EQ(view->canvasGesture(), 4);
    EXPECT_TRUE(owner.gestures.empty()) << "the press itself moves nothing";
    router->mouseDragged(canvasAt(0.575, 1.0, MouseButton::Left, {.shift = true}));
    ASSERT_EQ(owner.gestures.size(), 1u);
    // The left pair is 0.2, 0.5, the engine's latest report. Had the drag used the positions from
    // the last tick, this would read 0.3 and throw the other pickup back to its old place.
    EXPECT_EQ(owner.gestures[0], "pickups 0.2 0.5 0.95 0.95");
    router->mouseUp(canvasAt(0.575, 1.0));

    // A tie grabs the left pickup.
    owner.pickups = {0.3f, 0.5f, 0.7f, 0.5f};
    // The press is at 0.5 in the tank, 0.2 away from both pickups.
    router->mouseDown(canvasAt(0.2875, 0.5, MouseButton::Left, {.shift = true}));
    EXPECT_EQ(view->canvasGesture(), 3);
    router->mouseUp(canvasAt(0.2875, 0.5));

    // On the spring and in Mode B, Shift plucks like a plain press.
    for (double mode : {0.0, 1.0}) {
        // The mode decides what Shift means: only with the value 2, the plate, does it grab a
        // pickup.
        owner.values[0] = mode;
        owner.gestures.clear();
        router->mouseDown(canvasAt(0.2875, 0.5, MouseButton::Left, {.shift = true}));
        EXPECT_EQ(owner.gestures.front(), "pluck 0.5 0.5 2.2") << mode;
        router->mouseUp(canvasAt(0.2875, 0.5));
    }
}

TEST_F(EditorInput, WithTheHelpMenuOpenTheFirstCanvasPressOnlyClosesIt) {
    make(1.0f);
    view->setMenusOpen(false, false, true);
    router->mouseDown(canvasAt(0.2, 0.5));
    router->mouseUp(canvasAt(0.2, 0.5));
    EXPECT_FALSE(view->helpMenuOpen());
    // The press was swallowed but its release still sends both stops. They do no harm without a
    // start, and x is 0.2 / 0.575 = 0.347826.
    EXPECT_EQ(owner.gestures, (std::vector<std::string>{"bow-off 0.347826 0.5", "damp-off 0.347826 0.5"}));
    view->setMenusOpen(true, false, false);  // the zoom menu stays: the press acts on the tank
    router->mouseDown(canvasAt(0.2, 0.5));
    EXPECT_TRUE(view->zoomMenuOpen());
    // Entries 0 and 1 are the stops from the earlier release, so the pluck from this press is the
    // third.
    EXPECT_EQ(owner.gestures[2], "pluck 0.347826 0.5 2.2");
}

TEST_F(EditorInput, HoveringAKnobDescribesItAndLeavingKeepsTheText) {
    make(1.0f);
    router->mouseMoved(at(kDriveX, kDriveY, MouseButton::Left, 0));
    const auto& doc = brunmoor::i18n::getLanguagePack(0).knobDocs[0];
    EXPECT_EQ(view->guideText(), std::string(doc.title) + " [7.5 dB] — " + doc.body);
    // Checks the literal English title as well, because the comparison above takes its text from
    // the same language pack and would not notice a changed one.
    EXPECT_EQ(view->guideText().rfind("Analog Preamp Drive [7.5 dB] — ", 0), 0u);
    EXPECT_EQ(view->hoveredKnob(), 0);
    router->mouseMoved(at(600, 560, MouseButton::Left, 0));
    // Leaving clears the hovered knob, so its highlight can go, while the description stays until
    // something else writes to the guide bar.
    EXPECT_EQ(view->hoveredKnob(), -1);
    EXPECT_EQ(view->guideText().rfind("Analog Preamp Drive", 0), 0u);
    router->mouseExited(at(0, 0));
    EXPECT_EQ(view->guideText().rfind("Analog Preamp Drive", 0), 0u);
    press(400, 20);  // the browser: moves change nothing
    router->mouseMoved(at(kDriveX + 74, kDriveY, MouseButton::Left, 0));
    EXPECT_EQ(view->hoveredKnob(), -1);
}

}  // namespace
