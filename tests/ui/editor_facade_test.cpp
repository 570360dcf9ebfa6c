// ctest-labels: editor
// The facade as owners use it: create, attach to a window (headless here),
// frames, resize, detach and destroy in order.

#include "ui/brunmoor_mac_editor.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/image.h"
#include "platform/window/headless_window.h"
#include "platform/window/run_loop.h"
#include "recording_callbacks.h"

namespace {

using brunmoor::ui::BrunmoorMacEditor;
using brunmoor::ui::EditorFlavor;
using editor_test::CallLog;
using editor_test::recordingCallbacks;
namespace platform = brunmoor::platform;

// Routes deletion through the facade's own destroy call, so a test that leaves early still tears
// the editor down. As a unique_ptr deleter it runs only for a non-null pointer.
struct EditorDeleter {
    void operator()(BrunmoorMacEditor* e) const { BrunmoorMacEditor::destroy(e); }
};
using EditorPtr = std::unique_ptr<BrunmoorMacEditor, EditorDeleter>;

class Facade : public ::testing::Test {
protected:
    // The callbacks write into the fixture's log, which outlives the editor because each test
    // holds its editor in a local variable. Calls made while the editor is being destroyed can
    // therefore still be recorded and counted.
    EditorPtr make(float scale) {
        return EditorPtr(BrunmoorMacEditor::create(recordingCallbacks(log, nullptr), scale, EditorFlavor::Plugin));
    }
    CallLog log;
};

// The size follows from the scale alone: 1080 x 1.5 = 1620 and 720 x 1.5 = 1080. Destroying null
// and detaching an unattached editor must both return without effect.
TEST_F(Facade, WithoutAViewItReportsTheDesignSize) {
    BrunmoorMacEditor::destroy(nullptr);
    auto editor = make(1.5f);
    int w = 0, h = 0;
    editor->getLogicalSize(w, h);
    EXPECT_EQ(w, 1620);
    EXPECT_EQ(h, 1080);
    EXPECT_FLOAT_EQ(editor->currentScale(), 1.5f);
    EXPECT_FALSE(editor->isAttached());
    editor->detachFromParent();  // not attached: nothing
}

TEST_F(Facade, FramesRunOnlyWhileAttached) {
    platform::HeadlessWindow window(400, 300);  // outlives the editor attached to it
    auto editor = make(1.0f);
    editor->attachToWindow(window);
    EXPECT_EQ(window.width(), 1080) << "the window follows the editor's size";
    EXPECT_EQ(window.contentView(), editor->rootView());
    ASSERT_TRUE(window.onFrame);

    // A frame can come from the window's callback or from a direct frameTick. Each captures
    // telemetry once, which makes the count 2.
    window.onFrame();  // as the window's frame clock does
    editor->frameTick();
    EXPECT_EQ(log.count("captureTelemetry"), 2);
    auto picture = window.capture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 1080);

    editor->setLogicalSize(1620, 1080);
    EXPECT_EQ(window.width(), 1620);
    // With a window attached directly, a new size goes to that window and the host's resize
    // callback stays unused.
    EXPECT_EQ(log.count("requestHostResize"), 0);

    editor->detachFromParent();
    EXPECT_FALSE(window.onFrame);
    EXPECT_EQ(window.contentView(), nullptr);
    // Calling the tick by hand shows that the detached editor itself declines the frame, beyond
    // the window's callback being cleared.
    editor->frameTick();
    EXPECT_EQ(log.count("captureTelemetry"), 2) << "no frames while detached";

    editor->attachToWindow(window);  // and again
    editor->frameTick();
    EXPECT_EQ(log.count("captureTelemetry"), 3);
}

TEST_F(Facade, DestroyMidDragEndsTheEditFreesThePointerAndStopsFramesBeforeTheWindowGoes) {
    platform::HeadlessWindow window(1080, 720);
    auto editor = make(1.0f);
    window.setFocused(true);
    editor->attachToWindow(window);
    editor->rootView()->beginKnobDrag(0, false);
    // The lock is asserted first; otherwise the check for a free pointer after destruction would
    // pass even if no drag had begun.
    ASSERT_TRUE(window.isPointerLocked());
    editor.reset();
    // Knob 0 edits parameter 2, so the edit closed here carries the id 2 rather than the knob's
    // index.
    EXPECT_EQ(log.count("endEdit(2)"), 1);
    EXPECT_FALSE(window.isPointerLocked());
    EXPECT_FALSE(window.onFrame);
    EXPECT_EQ(window.contentView(), nullptr);
}

TEST_F(Facade, WithoutAHostWindowNothingIsAttached) {
    auto editor = make(1.0f);
    platform::ManualRunLoop loop;
    // A zero parent handle must fail before anything is registered, so the run loop ends with no
    // watch and no timer.
    EXPECT_FALSE(editor->attachToHostWindow(0, loop));
    EXPECT_FALSE(editor->isAttached());
    EXPECT_EQ(loop.watchCount(), 0u);
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(Facade, InsideAnOwnersViewTheEditorIsAChildUntilDetached) {
    platform::View container("Container");
    auto editor = make(1.0f);
    editor->attachToParentView(container);
    ASSERT_EQ(container.subviews().size(), 1u);
    EXPECT_EQ(container.subviews()[0].get(), editor->rootView());
    editor->frameTick();
    EXPECT_EQ(log.count("captureTelemetry"), 1);
    editor->detachFromParent();
    EXPECT_TRUE(container.subviews().empty());
    // Detaching removes the view from the container but the editor keeps it, which is what lets
    // the same editor attach again below.
    EXPECT_NE(editor->rootView(), nullptr);

    editor->attachToParentView(container);
    editor.reset();  // destroyed while attached: the parent lets it go
    EXPECT_TRUE(container.subviews().empty());
}

}  // namespace
