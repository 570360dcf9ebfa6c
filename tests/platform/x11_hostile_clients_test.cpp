// ctest-labels: xvfb
// Other programs on the display may send our windows anything: half a drag,
// a drop from a window that is gone, messages in the wrong format, forged
// selection answers. A window must take all of it without crashing or
// stalling, and still work for the next real drag and ping.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/x11_window.h"
#include "support/drop_target.h"
#include "support/xdnd_source.h"
#include "support/xvfb_server.h"

namespace brunmoor::platform {
namespace {

using testing::DropTarget;
using testing::DropWindow;
using testing::pumpDragUntil;
using testing::XdndSource;
using testing::XvfbServer;
using Clock = std::chrono::steady_clock;


struct HostileClient {
    explicit HostileClient(const std::string& display) : d(XOpenDisplay(display.c_str())) {
        // Errors on this connection (windows that are gone) are part of the game.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        self = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow(d, gone);
        XSync(d, False);
    }
    ~HostileClient() { XCloseDisplay(d); }
    Atom atom(const char* name) const { return XInternAtom(d, name, False); }

    Display* d;
    ::Window self = 0;
    ::Window gone = 0;
};

TEST(HostileClients, GarbageMessagesLeaveTheWindowWorkingForTheNextDragAndPing) {
    XvfbServer server;
    ASSERT_FALSE(server.display().empty());
    DropWindow drop(server.display());
    ASSERT_NE(drop.window, nullptr);
    std::unique_ptr<X11Window>& window = drop.window;
    const DropTarget& view = drop.view;
    int closeRequests = 0;
    window->onCloseRequest = [&] { ++closeRequests; };
    const ::Window target = drop.id;

    HostileClient other(server.display());
    const std::vector<Atom> types = {
        other.atom("XdndEnter"),    other.atom("XdndPosition"),  other.atom("XdndLeave"),
        other.atom("XdndDrop"),     other.atom("XdndStatus"),    other.atom("XdndFinished"),
        other.atom("WM_PROTOCOLS"), other.atom("_NET_WM_STATE"), other.atom("ORVALIS_NOT_A_MESSAGE"),
    };
    const std::vector<long> words = {0,
                                     1,
                                     -1,
                                     5L << 24,
                                     99L << 24 | 1,  // a future version with a type list on a window...
                                     long(other.gone),  // ...that is gone
                                     long(other.self),
                                     long(target),
                                     long(other.atom("text/uri-list")),
                                     long(other.atom("_NET_WM_PING")),
                                     long(other.atom("XdndActionCopy")),
                                     0x7fff7fffL,  // the farthest pointer position there is
                                     long(CurrentTime)};
    std::mt19937 random(20261218);
    auto pick = [&](const auto& from) { return from[random() % from.size()]; };

    const auto start = Clock::now();
    for (int i = 0; i < 3000; ++i) {
        XEvent ev{};
        if (random() % 8 == 0) {
            // A forged answer to a selection request nobody made.
            ev.xselection.type = SelectionNotify;
            ev.xselection.requestor = target;
            ev.xselection.selection = other.atom(random() % 2 ? "XdndSelection" : "CLIPBOARD");
            ev.xselection.target = other.atom("text/uri-list");
            ev.xselection.property = random() % 2 ? None : other.atom("ORVALIS_DROP");
        } else {
            ev.xclient.type = ClientMessage;
            ev.xclient.window = target;
            ev.xclient.message_type = pick(types);
            ev.xclient.format = std::vector<int>{8, 16, 32}[random() % 3];
            for (long& word : ev.xclient.data.l) word = pick(words);
            // Never ask it to close: that one is allowed from anybody.
            if (ev.xclient.message_type == other.atom("WM_PROTOCOLS") && ev.xclient.data.l[0] != long(other.atom("_NET_WM_PING")))
                ev.xclient.data.l[0] = long(other.atom("ORVALIS_NOT_A_PROTOCOL"));
        }
        XSendEvent(other.d, target, False, NoEventMask, &ev);
        if (i % 50 == 0) {
            XFlush(other.d);
            window->tick();
        }
    }
    XSync(other.d, False);
    for (int i = 0; i < 20; ++i) window->tick();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "nothing waited on the strangers";
    EXPECT_TRUE(window->isAlive());
    EXPECT_EQ(closeRequests, 0);
    EXPECT_TRUE(view.paths.empty()) << "no garbage became a drop";

    // A real drag still lands.
    std::optional<XdndSource> sourceHolder;
    const XdndSource& source = sourceHolder.emplace(other.d, "file:///tmp/Warm%20Vox.ovxpreset\r\n");
    source.leave(target);  // whatever half-drag the garbage left behind
    source.enter(target);
    source.position(target, 50, 40);
    XEvent ev;
    ASSERT_TRUE(pumpDragUntil(*window, other.d, source, ev,
                          [&](const XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == other.atom("XdndStatus"); }));
    source.drop(target);
    ASSERT_TRUE(pumpDragUntil(*window, other.d, source, ev,
                          [&](const XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == other.atom("XdndFinished"); }));
    EXPECT_EQ(view.paths, std::vector<std::string>{"/tmp/Warm Vox.ovxpreset"});

    // And it still answers the window manager's ping on the root window.
    XSelectInput(other.d, DefaultRootWindow(other.d), SubstructureNotifyMask);
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = target;
    ping.xclient.message_type = other.atom("WM_PROTOCOLS");
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = long(other.atom("_NET_WM_PING"));
    ping.xclient.data.l[1] = 4242;
    ping.xclient.data.l[2] = long(target);
    XSendEvent(other.d, target, False, NoEventMask, &ping);
    XFlush(other.d);
    EXPECT_TRUE(pumpDragUntil(*window, other.d, source, ev, [&](const XEvent& e) {
        return e.type == ClientMessage && e.xclient.window == DefaultRootWindow(other.d) && e.xclient.data.l[1] == 4242;
    }));
    sourceHolder.reset();
    window.reset();
}

}  // namespace
}  // namespace brunmoor::platform
