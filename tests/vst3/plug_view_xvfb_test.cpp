// ctest-labels: xvfb
// The loaded bundle's editor inside a host's window on a private X server:
// the host gives a top-level window and a poll-loop run loop, processes audio
// on another thread, and looks at what the editor put into its window from
// its own connection.

#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "platform/support/xvfb_server.h"
#include "x11_test_host.h"

namespace {

using namespace vst3test;
using brunmoor::platform::testing::XvfbServer;
using namespace std::chrono_literals;

// Host errors on the host's connections (Xlib's handler is process-wide:
// an editor's error escaping its own trap would land here).
int gHostXErrors = 0;
int countHostError(Display*, XErrorEvent*) {
    ++gHostXErrors;
    return 0;
}

// One private server, the host's window on it, the bundle loaded and one
// started instance with the host's frame and loop. The bundle stays loaded
// for the rest of the process, as most hosts keep it.
class EditorInHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        host = std::make_unique<HostWindow>(server.display());
        ASSERT_NE(host->dpy, nullptr);
        ASSERT_EQ(setenv("DISPLAY", server.display().c_str(), 1), 0);  // what the host hands its plug-ins
        previousHandler = XSetErrorHandler(countHostError);
        gHostXErrors = 0;
        static void* const kept = dlopen(bundleBinary(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(kept, nullptr);
        mod = std::make_unique<LoadedModule>();
        ASSERT_TRUE(mod->ok()) << mod->error();
        plug = std::make_unique<Plugin>(*mod);
        ASSERT_TRUE(plug->start());
        loop.host = host.get();
        frame.loop = &loop;
    }
    void TearDown() override {
        plug.reset();
        mod.reset();
        EXPECT_EQ(gHostXErrors, 0) << "an X error reached the host's handler";
        XSetErrorHandler(previousHandler);
        host.reset();
        unsetenv("DISPLAY");
    }

    // A view with the host's frame, attached to the host's window.
    IPlugView* openView() {
        IPlugView* view = plug->controller->createView(Vst::ViewType::kEditor);
        if (view == nullptr) return nullptr;
        view->setFrame(&frame);
        if (view->attached(host->parentHandle(), kPlatformTypeX11EmbedWindowID) != kResultOk) {
            view->release();
            return nullptr;
        }
        return view;
    }

    // XTEST input at a point of the host's window (it sits at the screen's origin).
    void pointerTo(int x, int y) {
        XTestFakeMotionEvent(host->dpy, -1, x, y, CurrentTime);
        XFlush(host->dpy);
        loop.run(20ms);
    }
    void button(bool down) {
        XTestFakeButtonEvent(host->dpy, Button1, down ? True : False, CurrentTime);
        XFlush(host->dpy);
        loop.run(30ms);
    }
    void click(int x, int y) {
        pointerTo(x, y);
        button(true);
        button(false);
    }

    XvfbServer server;
    std::unique_ptr<HostWindow> host;
    XErrorHandler previousHandler = nullptr;
    std::unique_ptr<LoadedModule> mod;
    std::unique_ptr<Plugin> plug;
    PollRunLoop loop;
    Frame frame;
};

TEST_F(EditorInHost, TheEditorIsAChildWindowOfTheHostsWindowDrivenByItsRunLoop) {
    IPlugView* view = plug->controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);

    // A parent that is no window: refused, nothing left on the loop.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{0x3FFFFF}), kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    EXPECT_TRUE(loop.fds.empty());
    EXPECT_TRUE(loop.timers.empty());

    for (int round = 0; round < 2; ++round) {  // attached twice: the handlers are never doubled
        ASSERT_EQ(view->attached(host->parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        ASSERT_EQ(loop.fds.size(), 1u);
        ASSERT_EQ(loop.timers.size(), 1u);
        EXPECT_EQ(loop.timers[0].ms, 16u);
    }
    loop.run(300ms);

    const auto kids = host->children();
    ASSERT_EQ(kids.size(), 1u);
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(host->dpy, kids[0], &a), 0);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, 1080);
    EXPECT_EQ(a.height, 720);
    EXPECT_EQ(a.map_state, IsViewable);

    // The host's size reaches the child window.
    ViewRect bigger(0, 0, 1350, 900);
    EXPECT_EQ(view->onSize(&bigger), kResultOk);
    loop.run(100ms);
    ASSERT_NE(XGetWindowAttributes(host->dpy, kids[0], &a), 0);
    EXPECT_EQ(a.width, 1350);
    EXPECT_EQ(a.height, 900);

    loop.childrenAtUnregister.clear();
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(loop.childrenAtUnregister, (std::vector<std::size_t>{1, 1}))
        << "descriptor watch and timer go while the child window still exists";
    EXPECT_TRUE(loop.fds.empty());
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_TRUE(host->children().empty());
    EXPECT_EQ(loop.refs, 1) << "the run loop is released";

    // The last release while attached tears down as removed does.
    ASSERT_EQ(view->attached(host->parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    loop.run(50ms);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_TRUE(loop.fds.empty());
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_TRUE(host->children().empty());
    EXPECT_EQ(loop.refs, 1);
}

TEST_F(EditorInHost, ThePanelIsDrawnInsideTheHostsWindow) {
    AudioThread audio(*plug);
    IPlugView* view = openView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(loop.runUntil([&] { return !loop.timers.empty() && loop.timers[0].drawnTicks >= 3; }, 10s));

    // What the host's window shows where the editor sits (the host's own
    // background is black).
    XImage* image = XGetImage(host->dpy, host->win, 0, 0, 1080, 720, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    std::set<unsigned long> colours;
    long black = 0;
    for (int y = 0; y < 720; y += 3)
        for (int x = 0; x < 1080; x += 3) {
            const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFFul;
            if (p == 0) ++black;
            colours.insert(p);
        }
    XDestroyImage(image);
    EXPECT_LT(black, 240L * 360 / 10) << "the panel covers the editor's area";
    EXPECT_GT(colours.size(), 200u) << "a drawn panel, not a flat fill";
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_GT(audio.blocks(), 0);
    EXPECT_EQ(audio.nonFinite(), 0);
}

TEST_F(EditorInHost, AKnobDragReachesTheHostAsOneBalancedEdit) {
    AudioThread audio(*plug);
    IPlugView* view = openView();
    ASSERT_NE(view, nullptr);
    loop.run(200ms);
    plug->handler.calls.clear();

    // DRIVE (id 2): its rotor is centred at (57.5, 466) at scale 1.
    pointerTo(57, 466);
    button(true);
    for (int step = 1; step <= 6; ++step) pointerTo(57, 466 - 10 * step);
    button(false);
    loop.run(50ms);

    std::string sequence;
    for (const auto& c : plug->handler.calls) {
        if (c.kind == 'r') continue;
        EXPECT_EQ(c.id, 2u);
        if (sequence.empty() || sequence.back() != c.kind) sequence.push_back(c.kind);
    }
    EXPECT_EQ(sequence, "bpe") << "one begin, its performs, one end";
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->release(), 0u);
}

TEST_F(EditorInHost, AZoomMenuChoiceResizesTheHostsFrameOnce) {
    IPlugView* view = openView();
    ASSERT_NE(view, nullptr);
    loop.run(200ms);

    click(924, 24);   // the zoom button
    click(925, 130);  // its third row: 125 %
    loop.run(100ms);

    EXPECT_EQ(frame.resizes, 1);
    EXPECT_EQ(frame.lastWidth, 1350);
    EXPECT_EQ(frame.lastHeight, 900);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 1350);
    const auto kids = host->children();
    ASSERT_EQ(kids.size(), 1u);
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(host->dpy, kids[0], &a), 0);
    EXPECT_EQ(a.width, 1350);
    EXPECT_EQ(a.height, 900);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->release(), 0u);
}

TEST_F(EditorInHost, AHostThatClosesItsWindowFirstGetsACleanTeardown) {
    for (bool runLoopBetween : {true, false}) {
        SCOPED_TRACE(runLoopBetween ? "host loop ran after the window went" : "removed at once");
        if (host->win == 0) {
            host = std::make_unique<HostWindow>(server.display());
            loop.host = host.get();
        }
        IPlugView* view = openView();
        ASSERT_NE(view, nullptr);
        loop.run(100ms);
        host->destroy();
        if (runLoopBetween) loop.run(100ms);
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_TRUE(loop.fds.empty());
        EXPECT_TRUE(loop.timers.empty());
        EXPECT_EQ(view->release(), 0u);
    }
}

TEST_F(EditorInHost, HandlersAHostStillHoldsDoNothingAfterRemoved) {
    loop.keepUnregistered = true;
    IPlugView* view = openView();
    ASSERT_NE(view, nullptr);
    loop.run(100ms);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->release(), 0u);
    plug->handler.calls.clear();
    XTestFakeMotionEvent(host->dpy, -1, 50, 460, CurrentTime);  // something for the old descriptor to read
    XFlush(host->dpy);
    loop.fireStale();
    EXPECT_TRUE(plug->handler.calls.empty());
}

TEST_F(EditorInHost, AnEditorOpenDuringAModuleExitKeepsDrawing) {
    IPlugView* view = openView();
    ASSERT_NE(view, nullptr);
    loop.run(100ms);
    auto moduleExit = reinterpret_cast<bool (*)()>(dlsym(mod->handle(), "ModuleExit"));
    ASSERT_NE(moduleExit, nullptr);
    EXPECT_TRUE(moduleExit());  // a host out of order: the editor is still open
    click(924, 24);             // the zoom menu opens: new text drawn
    loop.run(100ms);
    XImage* image = XGetImage(host->dpy, host->win, 848, 44, 154, 184, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    std::set<unsigned long> colours;
    for (int y = 0; y < 184; y += 2)
        for (int x = 0; x < 154; x += 2) colours.insert(XGetPixel(image, x, y) & 0xFFFFFFul);
    XDestroyImage(image);
    EXPECT_GT(colours.size(), 20u) << "the menu is drawn";
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->release(), 0u);
}

TEST_F(EditorInHost, FiftyAttachRemoveCyclesWithAudioLeaveNothingBehind) {
    AudioThread audio(*plug);
    IPlugView* view = plug->controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    const int fds = openDescriptors();
    const int threads = threadCount();

    for (int cycle = 0; cycle < 50; ++cycle) {
        loop.childrenAtUnregister.clear();
        ASSERT_EQ(view->attached(host->parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        loop.run(20ms);
        ASSERT_EQ(view->removed(), kResultOk);
        ASSERT_EQ(loop.childrenAtUnregister, (std::vector<std::size_t>{1, 1})) << "cycle " << cycle;
        ASSERT_TRUE(loop.fds.empty() && loop.timers.empty()) << "cycle " << cycle;
        ASSERT_TRUE(host->children().empty()) << "cycle " << cycle;
    }
    EXPECT_EQ(openDescriptors(), fds);
    EXPECT_EQ(threadCountSettledAt(threads), threads);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(loop.refs, 1);
    EXPECT_EQ(audio.nonFinite(), 0);
}

}  // namespace
