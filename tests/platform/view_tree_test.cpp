// The view tree and its event routing, with no display: events are built as
// values and handed to the router, as scripts and the headless window do.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/events.h"
#include "platform/window/view.h"

namespace brunmoor::platform {
namespace {

// A view that writes every event it receives into a shared log as
// "<name>:<kind>@x,y".
class LoggingView : public View {
public:
    // The log is held by reference and shared between views, so it must outlive each of them; the
    // order of its lines is the order of delivery across the whole tree.
    LoggingView(std::string name, std::vector<std::string>& log, RectF frame)
        : View("LoggingView"), name_(std::move(name)), log_(log) {
        setFrame(frame);
    }
    // Off by default, so a test must switch it on before the router agrees to make this view first
    // responder.
    bool takesFocus = false;
    bool acceptsFirstResponder() const override { return takesFocus; }

    void mouseDown(const MouseEvent& e) override { note("down", e.position, e.clickCount); }
    void mouseDragged(const MouseEvent& e) override { note("drag", e.position); }
    void mouseUp(const MouseEvent& e) override { note("up", e.position); }
    void mouseMoved(const MouseEvent& e) override { note("move", e.position); }
    void mouseExited(const MouseEvent& e) override { note("exit", e.position); }
    // The wheel entry logs the deltas where the others log a position.
    void scrollWheel(const WheelEvent& e) override { note("wheel", {e.deltaX, e.deltaY}); }
    void magnify(const PinchEvent& e) override { note("pinch", e.position); }
    // Key code and text are joined without a separator, so code 65535 with the text "7" reads
    // "key655357".
    void keyDown(const KeyEvent& e) override { log_.push_back(name_ + ":key" + std::to_string(e.keyCode) + e.text); }
    void focusLost() override { log_.push_back(name_ + ":focusLost"); }

private:
    // Coordinates are cut toward zero, so 0.9 and -0.9 both log as 0. A click count shows only
    // from 2 upward, as in "down@5,5x2".
    void note(const char* kind, PointF p, int clicks = 0) {
        std::string s = name_ + ":" + kind + "@" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
        if (clicks > 1) {
            s += "x" + std::to_string(clicks);
        }
        log_.push_back(s);
    }
    std::string name_;
    std::vector<std::string>& log_;
};

// A view that lets every point through, like an overlay with no menu open.
class PassThroughView : public LoggingView {
public:
    using LoggingView::LoggingView;
    // Without this the overlay, which is added last and covers the root, would take every point in
    // the tests below.
    View* hitTest(PointF) override { return nullptr; }
};

// root 400 x 300 with a panel at (100, 50, 200, 100) holding a button at
// (10, 10, 50, 20), and a pass-through overlay over everything.
struct Tree {
    // Declaration order matters: the views refer to `log` and the router to `root`, so each is
    // built after what it uses and destroyed before it.
    std::vector<std::string> log;
    LoggingView root{"root", log, {0, 0, 400, 300}};
    // These three pointers are borrowed. The tree owns the views, so a pointer is good only until
    // its view is removed and destroyed.
    LoggingView* panel;
    LoggingView* button;
    PassThroughView* overlay;
    EventRouter router{root};

    Tree() {
        panel = &root.addSubview(std::make_unique<LoggingView>("panel", log, RectF{100, 50, 200, 100}));
        // The frame is relative to the panel, so in window coordinates the button spans (110, 60)
        // to (160, 80). The expected values below follow from that.
        button = &panel->addSubview(std::make_unique<LoggingView>("button", log, RectF{10, 10, 50, 20}));
        overlay = &root.addSubview(std::make_unique<PassThroughView>("overlay", log, RectF{0, 0, 400, 300}));
    }
};

// Only the window position is filled in. The handlers log `position`, which the router works out
// for each receiving view: (115, 65) arrives at the button as (5, 5).
MouseEvent at(float x, float y, MouseButton button = MouseButton::Left, int clicks = 1) {
    MouseEvent e;
    e.windowPosition = {x, y};
    e.button = button;
    e.clickCount = clicks;
    return e;
}

TEST(ViewTree, HitTestFindsTheTopmostVisibleViewUnderThePoint) {
    Tree t;
    // Frames are half-open. The button starts at x 110 and is 50 wide, so 159 is its last whole
    // column and 160 already belongs to the panel.
    const std::vector<std::pair<PointF, View*>> cases = {
        {{5, 5}, &t.root},           // outside the panel
        {{100, 50}, t.panel},        // near edges belong to the view
        {{299.9f, 149.9f}, t.panel},
        {{300, 150}, &t.root},       // far edges do not
        {{110, 60}, t.button},       // nested child in parent coordinates
        {{159, 79}, t.button},
        {{160, 80}, t.panel},
        {{-1, 10}, nullptr},         // outside the window
        {{400, 10}, nullptr},
    };
    for (const auto& [p, expected] : cases) {
        EXPECT_EQ(t.root.hitTest(p), expected) << p.x << "," << p.y;
    }
    t.button->setHidden(true);
    EXPECT_EQ(t.root.hitTest({110, 60}), t.panel) << "a hidden view takes no press";
    t.panel->setHidden(true);
    EXPECT_EQ(t.root.hitTest({110, 60}), &t.root) << "nor does anything inside a hidden view";
    EXPECT_TRUE(t.button->isHiddenOrHasHiddenAncestor());
}

TEST(ViewTree, LaterChildrenLieOnTop) {
    std::vector<std::string> log;
    View root;
    root.setFrame({0, 0, 100, 100});
    auto& below = root.addSubview(std::make_unique<LoggingView>("below", log, RectF{0, 0, 60, 60}));
    auto& above = root.addSubview(std::make_unique<LoggingView>("above", log, RectF{40, 40, 60, 60}));
    // The point lies in both frames, which overlap from 40 to 60 on each axis, so only the order
    // of adding decides.
    EXPECT_EQ(root.hitTest({50, 50}), &above);
    EXPECT_EQ(root.hitTest({20, 20}), &below);
}

TEST(ViewTree, DragAndReleaseGoToTheViewThatTookThePressWhereverThePointerGoes) {
    Tree t;
    t.router.mouseDown(at(115, 65));
    t.router.mouseDragged(at(390, 290));  // far outside the button
    t.router.mouseDragged(at(-20, -20));  // outside the window
    t.router.mouseUp(at(5, 5));
    t.router.mouseDragged(at(5, 5));  // after the release: nobody's drag
    // Positions stay relative to the button's origin (110, 60) even outside it: 390 - 110 = 280
    // and 290 - 60 = 230, while (-20, -20) becomes (-130, -80). The last drag leaves no line
    // because the release ended the press.
    EXPECT_EQ(t.log, (std::vector<std::string>{"button:down@5,5", "button:drag@280,230",
                                               "button:drag@-130,-80", "button:up@-105,-55"}));
    EXPECT_EQ(t.router.pressedView(), nullptr);
}

TEST(ViewTree, UnhandledEventsAreDroppedNotPassedToTheParent) {
    Tree t;
    // The base View ignores everything; its parent must not hear of it.
    auto& plain = t.panel->addSubview(std::make_unique<View>("Plain"));
    // In window coordinates this is (200, 60) to (250, 110), clear of the button, so the events at
    // (205, 65) hit the plain view and have the logging panel as parent.
    plain.setFrame({100, 10, 50, 50});
    t.router.mouseDown(at(205, 65));
    t.router.mouseUp(at(205, 65));
    WheelEvent wheel;
    wheel.windowPosition = {205, 65};
    wheel.deltaY = 1;
    t.router.scrollWheel(wheel);
    PinchEvent pinch;
    pinch.windowPosition = {205, 65};
    pinch.magnification = 0.1f;
    t.router.pinch(pinch);
    t.router.keyDown(KeyEvent{keycode::kReturn, "\r", {}, false, 0.0});  // no first responder
    // The message is evaluated only when the check fails, and then the log has a first entry to
    // read.
    EXPECT_TRUE(t.log.empty()) << t.log.front();
}

TEST(ViewTree, WheelAndPinchGoToTheViewUnderThePointerWithAbsurdDeltasHeld) {
    Tree t;
    struct Case {
        float dy;
        const char* expected;
    };
    // Finite deltas are held to the range -1000 to 1000. NaN and infinity drop the whole event,
    // which also keeps them from the log's conversion to int, undefined for such values.
    const Case cases[] = {
        {1.0f, "button:wheel@0,1"},
        {-3.0f, "button:wheel@0,-3"},
        {1e9f, "button:wheel@0,1000"},
        {-1e9f, "button:wheel@0,-1000"},
        {std::numeric_limits<float>::quiet_NaN(), nullptr},  // dropped
        {std::numeric_limits<float>::infinity(), nullptr},
    };
    for (const Case& c : cases) {
        t.log.clear();
        WheelEvent e;
        e.windowPosition = {115, 65};
        e.deltaY = c.dy;
        t.router.scrollWheel(e);
        if (c.expected) {
            EXPECT_EQ(t.log, std::vector<std::string>{c.expected});
        } else {
            EXPECT_TRUE(t.log.empty());
        }
    }
    t.log.clear();
    PinchEvent p;
    // Right of the button but inside the panel, so the pinch arrives at 250 - 100 = 150 and 60 -
    // 50 = 10.
    p.windowPosition = {250, 60};
    p.magnification = 0.1f;
    t.router.pinch(p);
    EXPECT_EQ(t.log, std::vector<std::string>{"panel:pinch@150,10"});
}

TEST(ViewTree, KeysGoToTheFirstResponderWhichMustAcceptAndStayVisible) {
    Tree t;
    EXPECT_FALSE(t.router.makeFirstResponder(t.button)) << "a view that does not accept is refused";
    t.button->takesFocus = true;
    ASSERT_TRUE(t.router.makeFirstResponder(t.button));
    t.router.keyDown(KeyEvent{keycode::kEscape, "", {}, false, 0.0});
    t.router.keyDown(KeyEvent{keycode::kNone, "7", {}, false, 0.0});
    EXPECT_EQ(t.log, (std::vector<std::string>{"button:key53", "button:key655357"}));
    // The panel is hidden, not the button that has the focus, so the router has to take hidden
    // ancestors into account.
    t.panel->setHidden(true);
    EXPECT_EQ(t.router.firstResponder(), nullptr) << "hiding resigns the first responder inside";

    std::vector<std::string> otherLog;
    // This view accepts focus, so its being outside the router's tree is the only ground for
    // refusal.
    LoggingView stranger("stranger", otherLog, {0, 0, 10, 10});
    stranger.takesFocus = true;
    EXPECT_FALSE(t.router.makeFirstResponder(&stranger)) << "a view of another tree is refused";
}

TEST(ViewTree, TrackingViewsHearMovesUnderThePointerAndExitWhenItLeaves) {
    Tree t;
    t.root.setTracksPointer(true);
    t.button->setTracksPointer(true);
    t.router.mouseMoved(at(115, 65, MouseButton::Left, 0));   // over root and button
    t.router.mouseMoved(at(250, 120, MouseButton::Left, 0));  // button left
    t.router.mouseExited(at(500, 120, MouseButton::Left, 0)); // window left
    // The root hears moves over its descendants too, while the panel does not track and stays
    // silent. On the second move the button's exit comes before the root's move, at 250 - 110 =
    // 140 and 120 - 60 = 60. The button has already left by the third event, so only the root gets
    // an exit.
    EXPECT_EQ(t.log, (std::vector<std::string>{"root:move@115,65", "button:move@5,5", "button:exit@140,60",
                                               "root:move@250,120", "root:exit@500,120"}));
}

TEST(ViewTree, FocusLossEndsThePressAndReachesEveryView) {
    Tree t;
    t.router.mouseDown(at(115, 65));
    t.log.clear();
    t.router.focusLost();
    t.router.mouseDragged(at(120, 70));
    t.router.mouseUp(at(120, 70));
    // The press ends without a mouseUp to the button, so a view must drop its drag state in
    // focusLost. The later drag and release reach nobody. Parents are told before their children,
    // and siblings in the order they were added.
    EXPECT_EQ(t.log, (std::vector<std::string>{"root:focusLost", "panel:focusLost", "button:focusLost",
                                               "overlay:focusLost"}));
}

TEST(ViewTree, ARemovedOrDestroyedViewIsForgottenByTheRouter) {
    Tree t;
    t.button->takesFocus = true;
    t.button->setTracksPointer(true);
    t.router.makeFirstResponder(t.button);
    t.router.mouseMoved(at(115, 65, MouseButton::Left, 0));
    t.router.mouseDown(at(115, 65));
    // Keeping the returned pointer leaves the panel and its button alive but detached, so they can
    // still be queried below. The button held the press, the focus and the pointer, and the router
    // must forget all three although only its parent was removed.
    std::unique_ptr<View> panel = t.root.removeSubview(*t.panel);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(t.router.pressedView(), nullptr);
    EXPECT_EQ(t.router.firstResponder(), nullptr);
    EXPECT_EQ(t.panel->router(), nullptr);
    t.log.clear();
    t.router.mouseDragged(at(120, 70));
    t.router.mouseExited(at(500, 70));
    t.router.keyDown(KeyEvent{keycode::kReturn, "", {}, false, 0.0});
    EXPECT_TRUE(t.log.empty());

    // Destroying a view inside the tree while it holds the press.
    t.router.mouseDown(at(5, 5));
    ASSERT_EQ(t.router.pressedView(), &t.root);
    // The new child lies under the pointer while the root still holds the press. That press has to
    // be released first; the next one then goes to the child, which was added last and lies on
    // top.
    auto& child = t.root.addSubview(std::make_unique<LoggingView>("child", t.log, RectF{0, 0, 10, 10}));
    t.router.mouseUp(at(5, 5));
    t.router.mouseDown(at(5, 5));
    ASSERT_EQ(t.router.pressedView(), &child);
    // The view is destroyed at once, so a pointer left in the router would dangle. The `child`
    // reference must not be used after this line.
    t.root.removeSubview(child).reset();
    EXPECT_EQ(t.router.pressedView(), nullptr);
    // The button is still alive inside the detached panel, but its parent is the panel, so the
    // root answers null.
    EXPECT_EQ(t.root.removeSubview(*t.button), nullptr) << "only direct children can be removed";
}

TEST(ViewTree, PositionsConvertBetweenWindowAndNestedViews) {
    Tree t;
    // The offsets of the nested frames add up: 100 + 10 = 110 across and 50 + 10 = 60 down.
    EXPECT_FLOAT_EQ(t.button->convertFromWindow({115, 65}).x, 5);
    EXPECT_FLOAT_EQ(t.button->convertFromWindow({115, 65}).y, 5);
    EXPECT_FLOAT_EQ(t.button->convertToWindow({0, 0}).x, 110);
    EXPECT_FLOAT_EQ(t.button->convertToWindow({0, 0}).y, 60);
}

// A drop destination that accepts drags and takes drops as told.
class DropView : public LoggingView {
public:
    // The base class is built first, so it gets a copy of `name`; moving it there would leave
    // nothing for `name_`. This class keeps its own log and name because those of the base are
    // private.
    DropView(std::string name, std::vector<std::string>& log, RectF frame, bool accepts)
        : LoggingView(name, log, frame), log_(log), name_(std::move(name)), accepts_(accepts) {
        setAcceptsFileDrops(true);
    }
    // Declining does not hide the drag from the view: it is still told of the entry and of the
    // exit.
    bool fileDragEntered(const FileDragEvent& e) override {
        log_.push_back(name_ + ":dragEnter@" + std::to_string(int(e.position.x)));
        return accepts_;
    }
    void fileDragExited() override { log_.push_back(name_ + ":dragExit"); }
    bool performFileDrop(const FileDropEvent& e) override {
        log_.push_back(name_ + ":drop " + e.paths.front());
        return true;
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
    bool accepts_;
};

TEST(ViewTree, DraggedFilesGoToTheInnermostViewThatTakesDrops) {
    Tree t;  // its pass-through overlay lies on top and takes no drops
    // The zone spans (200, 50) to (300, 150) in the window, so a drag at x 210 logs as 10.
    auto& zone = t.panel->addSubview(std::make_unique<DropView>("zone", t.log, RectF{100, 0, 100, 100}, true));
    auto& picky = t.root.addSubview(std::make_unique<DropView>("picky", t.log, RectF{0, 200, 50, 50}, false));
    (void)picky;
    EXPECT_FALSE(t.router.fileDragMoved({115, 65})) << "the button and panel take no drops";
    EXPECT_TRUE(t.router.fileDragMoved({210, 60}));
    EXPECT_TRUE(t.router.fileDragMoved({220, 60})) << "moving inside the same view enters it once";
    EXPECT_FALSE(t.router.fileDragMoved({10, 210})) << "a view may decline";
    EXPECT_FALSE(t.router.performFileDrop({10, 210}, {"/tmp/a.txt"}));
    EXPECT_TRUE(t.router.performFileDrop({210, 60}, {"/tmp/Warm Vox.ovxpreset"}));
    // Moving on to another view exits the old one before entering the new. The declined drop
    // leaves no drop line for picky. The last drop had no move before it, so the zone is entered
    // first, and a completed drop is not followed by an exit.
    EXPECT_EQ(t.log, (std::vector<std::string>{"zone:dragEnter@10", "zone:dragExit", "picky:dragEnter@10",
                                               "picky:dragExit", "zone:dragEnter@10",
                                               "zone:drop /tmp/Warm Vox.ovxpreset"}));
    t.log.clear();
    EXPECT_TRUE(t.router.fileDragMoved({210, 60}));
    t.router.fileDragExited();
    // The result is not kept, so the zone is destroyed here. Its exit was already reported, and
    // removing it adds no second one.
    t.panel->removeSubview(zone);
    EXPECT_FALSE(t.router.fileDragMoved({210, 60}));
    EXPECT_EQ(t.log, (std::vector<std::string>{"zone:dragEnter@10", "zone:dragExit"}));
}

class CountingServices : public WindowServices {
public:
    int requests = 0;
    void viewsNeedDisplay() override { ++requests; }
    bool lockPointer() override { return false; }
    void unlockPointer() override {}
    bool isPointerLocked() const override { return false; }
    bool isFocused() const override { return true; }
};

TEST(ViewTree, AskingAnyViewToRedrawMarksTheTreeAndWakesTheWindow) {
    std::vector<std::string> log;
    LoggingView root("root", log, {0, 0, 100, 100});
    auto& child = root.addSubview(std::make_unique<LoggingView>("child", log, RectF{0, 0, 10, 10}));
    CountingServices services;
    EventRouter router(root, &services);
    // Starts from a drawn state, so the flag checked after the child's request can come only from
    // that request.
    root.clearNeedsDisplay();
    EXPECT_FALSE(root.needsDisplay()) << "a frame that changes nothing draws nothing";
    child.setNeedsDisplay();
    EXPECT_TRUE(root.needsDisplay());
    // One request reaches the window for one call on the child, however the mark travels through
    // the tree.
    EXPECT_EQ(services.requests, 1);
    root.clearNeedsDisplay();
    // Clearing at the root covers the whole tree, so the child needs no call of its own.
    EXPECT_FALSE(child.needsDisplay());
}

TEST(ClickCounter, SameButtonWithinTheTimeAndDistanceContinuesTheSeries) {
    struct Press {
        MouseButton button;
        PointF at;
        double t;
        int expected;
    };
    const MouseButton L = MouseButton::Left, R = MouseButton::Right;
    // The rows share one counter and each is judged against the press before it, so inserting or
    // moving a row changes the results after it. The fourth press comes 1.11 - 0.70 = 0.41 s after
    // the third and starts again at 1; the fifth is in time but 108.5 - 104 = 4.5 px away.
    const Press presses[] = {
        {L, {100, 100}, 0.00, 1},
        {L, {104, 96}, 0.40, 2},    // 4 px and 400 ms are still inside
        {L, {104, 96}, 0.70, 3},    // triple
        {L, {104, 96}, 1.11, 1},    // too late
        {L, {108.5f, 96}, 1.20, 1},  // too far
        {R, {108.5f, 96}, 1.30, 1},  // other button
        {R, {108.5f, 96}, 1.35, 2},
        {R, {108.5f, 96}, 1.00, 1},  // the clock never runs backwards for a series
    };
    ClickCounter counter;
    for (const Press& p : presses) {
        EXPECT_EQ(counter.press(p.button, p.at, p.t), p.expected) << p.t;
    }
}

}  // namespace
}  // namespace brunmoor::platform
