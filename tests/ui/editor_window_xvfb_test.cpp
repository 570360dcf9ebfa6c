// ctest-labels: editor xvfb
// The editor in a real window inside a host's window, on a private X server:
// what another client sees of it, and that creating, attaching and destroying
// it again and again leaves nothing behind.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/support/xvfb_server.h"
#include "platform/window/run_loop.h"
#include "editor_xvfb_host.h"
#include "recording_callbacks.h"
#include "ui/brunmoor_mac_editor.h"

namespace {

using brunmoor::ui::BrunmoorMacEditor;
using brunmoor::ui::EditorHostCallbacks;
using editor_test::CallLog;
using editor_test::recordingCallbacks;
namespace platform = brunmoor::platform;

using Host = editor_test::XvfbHost;
using editor_test::runFrames;

int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

EditorHostCallbacks halfOpenEnvelope(CallLog& log) {
    EditorHostCallbacks cb = recordingCallbacks(log, nullptr);
    cb.captureTelemetry = [&log](brunmoor::dsp::MetalVisualTelemetry& t) {
        log.calls.push_back("captureTelemetry()");
        t.envValue = 0.5f;
    };
    return cb;
}

TEST(EditorWindow, AnotherClientSeesThePanelInsideTheHostsWindow) {
    platform::testing::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Host host(server.display());
    ASSERT_NE(host.dpy, nullptr);
    platform::ManualRunLoop loop;
    CallLog log;
    BrunmoorMacEditor* editor = BrunmoorMacEditor::create(halfOpenEnvelope(log), 1.0f);
    ASSERT_TRUE(editor->attachToHostWindow(host.window, loop, server.display()));
    runFrames(loop, 20);
    EXPECT_GT(log.count("captureTelemetry"), 0) << "frames run on the host's loop";

    const auto kids = host.children();
    ASSERT_EQ(kids.size(), 1u);
    XImage* seen = XGetImage(host.dpy, kids[0], 0, 0, 1080, 720, AllPlanes, ZPixmap);
    ASSERT_NE(seen, nullptr);
    // The envelope bar, opaque amber, from x 300 to 354 at y 580..590.
    const unsigned long bar = XGetPixel(seen, 330, 585);
    EXPECT_NEAR(int((bar >> 16) & 0xFF), 255, 2);
    EXPECT_NEAR(int((bar >> 8) & 0xFF), 173, 2);
    EXPECT_NEAR(int(bar & 0xFF), 51, 2);
    XDestroyImage(seen);

    // The host makes the frame larger: the editor's window follows.
    editor->setLogicalSize(1620, 1080);
    runFrames(loop, 3);
    XWindowAttributes attrs{};
    ASSERT_TRUE(XGetWindowAttributes(host.dpy, kids[0], &attrs));
    EXPECT_EQ(attrs.width, 1620);
    EXPECT_EQ(attrs.height, 1080);

    BrunmoorMacEditor::destroy(editor);
    XSync(host.dpy, False);
    EXPECT_TRUE(host.children().empty());
    EXPECT_EQ(loop.watchCount(), 0u);
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(EditorWindow, FiftyCreateAttachDestroyCyclesLeaveNoWindowHandlerOrThread) {
    platform::testing::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Host host(server.display());
    ASSERT_NE(host.dpy, nullptr);
    platform::ManualRunLoop loop;
    const int threadsBefore = threadCount();
    for (int i = 0; i < 50; ++i) {
        CallLog log;
        BrunmoorMacEditor* editor = BrunmoorMacEditor::create(recordingCallbacks(log, nullptr), i % 2 ? 1.0f : 2.0f);
        ASSERT_TRUE(editor->attachToHostWindow(host.window, loop, server.display())) << i;
        runFrames(loop, 1);
        if (i % 3 == 0) {
            editor->detachFromParent();  // a host that removes the view first
            EXPECT_EQ(loop.timerCount(), 0u);
        }
        BrunmoorMacEditor::destroy(editor);
    }
    XSync(host.dpy, False);
    EXPECT_TRUE(host.children().empty());
    EXPECT_EQ(loop.watchCount(), 0u);
    EXPECT_EQ(loop.timerCount(), 0u);
    // A thread that has been told to end may still be on its way out on a
    // loaded machine: give it two seconds; one that stays is a leak.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (threadCount() != threadsBefore && std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(EditorWindow, AVanishedHostWindowStopsTheEditorQuietly) {
    platform::testing::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Host host(server.display());
    ASSERT_NE(host.dpy, nullptr);
    platform::ManualRunLoop loop;
    CallLog log;
    BrunmoorMacEditor* editor = BrunmoorMacEditor::create(recordingCallbacks(log, nullptr), 1.0f);
    ASSERT_TRUE(editor->attachToHostWindow(host.window, loop, server.display()));
    runFrames(loop, 2);
    XDestroyWindow(host.dpy, host.window);
    XSync(host.dpy, False);
    runFrames(loop, 5);  // no X error ends the process
    BrunmoorMacEditor::destroy(editor);
    EXPECT_EQ(loop.watchCount(), 0u);
    EXPECT_EQ(loop.timerCount(), 0u);
}

}  // namespace
