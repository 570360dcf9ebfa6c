// ctest-labels: xvfb
// The loaded bundle's editor inside a host's window on a private X server:
// the host gives a top-level window and a poll-loop run loop, and looks at
// what the editor put into its window from its own connection.

#include <gtest/gtest.h>

#include "pluginterfaces/gui/iplugview.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "component_fixture.h"
#include "platform/support/xvfb_server.h"
#include "vst3_test_host.h"

namespace {

using namespace vst3test;
using brunmoor::platform::testing::XvfbServer;
using Clock = std::chrono::steady_clock;

// The host's window as the host sees it.
struct HostWindow {
    explicit HostWindow(const std::string& display) : dpy(XOpenDisplay(display.c_str())) {
        if (dpy == nullptr) return;
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1400, 1000, 0, 0, 0);
        XMapWindow(dpy, win);
        XSync(dpy, False);
    }
    ~HostWindow() {
        if (dpy == nullptr) return;
        XDestroyWindow(dpy, win);
        XCloseDisplay(dpy);
    }
    std::vector<::Window> children() const {
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        std::vector<::Window> out;
        XSync(dpy, False);
        if (XQueryTree(dpy, win, &root, &parent, &kids, &n) != 0) out.assign(kids, kids + n);
        if (kids != nullptr) XFree(kids);
        return out;
    }
    Display* dpy;
    ::Window win = 0;
};

// A poll loop over the registered descriptors and timers, as a Linux host runs.
class PollRunLoop : public Linux::IRunLoop {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, Linux::IRunLoop_iid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override {
        h->addRef();
        fds.push_back({h, fd});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override {
        for (auto it = fds.begin(); it != fds.end(); ++it) {
            if (it->first != h) continue;
            childrenAtUnregister.push_back(host->children().size());
            h->release();
            fds.erase(it);
            return kResultOk;
        }
        return kInvalidArgument;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override {
        h->addRef();
        timers.push_back({h, ms, Clock::now()});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override {
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (it->handler != h) continue;
            childrenAtUnregister.push_back(host->children().size());
            h->release();
            timers.erase(it);
            return kResultOk;
        }
        return kInvalidArgument;
    }

    // Runs the loop for a while: readable descriptors and due timers fire.
    void run(std::chrono::milliseconds duration) {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) {
            std::vector<pollfd> p;
            for (auto& f : fds) p.push_back({f.second, POLLIN, 0});
            poll(p.data(), p.size(), 4);
            const auto fdSnapshot = fds;
            for (std::size_t i = 0; i < p.size() && i < fdSnapshot.size(); ++i)
                if (p[i].revents & POLLIN) fdSnapshot[i].first->onFDIsSet(fdSnapshot[i].second);
            const auto now = Clock::now();
            const auto timerSnapshot = timers;
            for (std::size_t i = 0; i < timerSnapshot.size(); ++i) {
                if (now - timerSnapshot[i].last < std::chrono::milliseconds(timerSnapshot[i].ms)) continue;
                if (i < timers.size() && timers[i].handler == timerSnapshot[i].handler) timers[i].last = now;
                timerSnapshot[i].handler->onTimer();
            }
        }
    }

    struct Timer {
        Linux::ITimerHandler* handler;
        Linux::TimerInterval ms;
        Clock::time_point last;
    };
    std::vector<std::pair<Linux::IEventHandler*, int>> fds;
    std::vector<Timer> timers;
    std::vector<std::size_t> childrenAtUnregister;
    HostWindow* host = nullptr;
    int refs = 1;
};

class Frame : public IPlugFrame {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (sameId(iid, Linux::IRunLoop_iid)) return loop->queryInterface(iid, obj);
        if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, IPlugFrame_iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 2; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override {
        view->onSize(r);
        return kResultTrue;
    }
    PollRunLoop* loop = nullptr;
};

TEST(Vst3EditorViewOnX11, TheEditorIsAChildWindowOfTheHostsWindowDrivenByItsRunLoop) {
    XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    HostWindow host(server.display());
    ASSERT_NE(host.dpy, nullptr);
    ASSERT_EQ(setenv("DISPLAY", server.display().c_str(), 1), 0);  // what the host hands its plug-ins

    // The bundle stays loaded for the rest of the process, as most hosts keep
    // it: the desktop libraries' process-lifetime caches stay reachable, and
    // the leak checker names anything else.
    static void* const kept = dlopen(bundleBinary(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(kept, nullptr);
    LoadedModule mod;
    ASSERT_TRUE(mod.ok()) << mod.error();
    Plugin plug(mod);
    ASSERT_TRUE(plug.start());
    PollRunLoop loop;
    loop.host = &host;
    Frame frame;
    frame.loop = &loop;
    IPlugView* view = plug.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(host.win));

    // A parent that is no window: refused, nothing left on the loop.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{0x3FFFFF}), kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    EXPECT_TRUE(loop.fds.empty());
    EXPECT_TRUE(loop.timers.empty());

    for (int round = 0; round < 2; ++round) {  // attached twice: the handlers are never doubled
        ASSERT_EQ(view->attached(parent, kPlatformTypeX11EmbedWindowID), kResultOk);
        ASSERT_EQ(loop.fds.size(), 1u);
        ASSERT_EQ(loop.timers.size(), 1u);
        EXPECT_EQ(loop.timers[0].ms, 16u);
    }
    loop.run(std::chrono::milliseconds(300));

    const auto kids = host.children();
    ASSERT_EQ(kids.size(), 1u);
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(host.dpy, kids[0], &a), 0);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, 1080);
    EXPECT_EQ(a.height, 720);
    EXPECT_EQ(a.map_state, IsViewable);

    // The host's size reaches the child window.
    ViewRect bigger(0, 0, 1350, 900);
    EXPECT_EQ(view->onSize(&bigger), kResultOk);
    loop.run(std::chrono::milliseconds(100));
    ASSERT_NE(XGetWindowAttributes(host.dpy, kids[0], &a), 0);
    EXPECT_EQ(a.width, 1350);
    EXPECT_EQ(a.height, 900);

    loop.childrenAtUnregister.clear();
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(loop.childrenAtUnregister, (std::vector<std::size_t>{1, 1}))
        << "descriptor watch and timer go while the child window still exists";
    EXPECT_TRUE(loop.fds.empty());
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_TRUE(host.children().empty());
    EXPECT_EQ(loop.refs, 1) << "the run loop is released";

    // The last release while attached tears down as removed does.
    ASSERT_EQ(view->attached(parent, kPlatformTypeX11EmbedWindowID), kResultOk);
    loop.run(std::chrono::milliseconds(50));
    EXPECT_EQ(view->release(), 0u);
    EXPECT_TRUE(loop.fds.empty());
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_TRUE(host.children().empty());
    EXPECT_EQ(loop.refs, 1);
    unsetenv("DISPLAY");
}

}  // namespace
