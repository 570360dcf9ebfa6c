// ctest-labels: xvfb
// Real windows on a private X server: what another client sees of them, and
// input synthesised with XTEST as a user would give it.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/image.h"
#include "platform/window/vst3_run_loop.h"
#include "platform/window/x11_window.h"
#include "support/fake_host_run_loop.h"
#include "support/xvfb_server.h"

namespace brunmoor::platform {
namespace {

using testing::XvfbServer;
using XWindow = ::Window;

// Paints a fixed pattern and logs the events it receives.
class PatternView : public View {
public:
    // The handlers turn each event into a short string, and the tests compare those strings in
    // order. A left press at 20, 30 becomes "down1L@20,30": click count, button, position.
    explicit PatternView(RectF frame) : View("PatternView") {
        setFrame(frame);
        setTracksPointer(true);
    }
    void draw(Canvas& canvas) override {
        canvas.fillRect({0, 0, frame().w, frame().h}, {0.1, 0.2, 0.3, 1});
        // This rectangle covers x 10 to 50 and y 10 to 30. The partial redraw test changes accent
        // and asks for exactly these bounds.
        canvas.fillRect({10, 10, 40, 20}, accent);
        canvas.fillEllipse({60, 30, 50, 50}, {0.2, 0.9, 0.4, 1});
    }
    void mouseDown(const MouseEvent& e) override {
        // Any button other than the right one is logged as L.
        log.push_back("down" + std::to_string(e.clickCount) + (e.button == MouseButton::Right ? "R" : "L") + "@" +
                      at(e.position));
    }
    void mouseDragged(const MouseEvent& e) override {
        log.push_back("drag@" + at(e.position) + " d" + at(e.delta));
    }
    void mouseUp(const MouseEvent& e) override { log.push_back("up@" + at(e.position)); }
    void mouseExited(const MouseEvent&) override { log.push_back("exit"); }
    void scrollWheel(const WheelEvent& e) override {
        // The cast drops fractions, so a delta of 0.5 would be logged as 0. A "~" marks a precise
        // delta.
        log.push_back(std::string("wheel") + (e.precise ? "~" : "") + std::to_string(int(e.deltaY)));
    }
    void focusLost() override { log.push_back("focusLost"); }
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const KeyEvent& e) override { log.push_back("key" + std::to_string(e.keyCode) + ":" + e.text); }

    std::vector<std::string> log;
    Color accent{1, 0.5, 0, 1};

private:
    static std::string at(PointF p) { return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); }
};

// The test's own client: looks at the window from outside and types into it.
class Client {
public:
    // XOpenDisplay gives null when the server cannot be reached. The destructor allows for that;
    // the other methods need an open connection.
    explicit Client(const std::string& display) : dpy(XOpenDisplay(display.c_str())) {}
    ~Client() {
        if (dpy) XCloseDisplay(dpy);
    }
    // XSync returns only after the server has processed what was sent, so input faked before it
    // has taken effect when the test goes on to look at the window.
    void sync() { XSync(dpy, False); }
    void motion(int x, int y) {
        // Screen -1 means the one the pointer is on, and x and y are root coordinates. The tests
        // use them as view coordinates too, because the window's corner lies at the root's origin.
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        sync();
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(dpy, b, down ? True : False, CurrentTime);
        sync();
    }
    void click(unsigned b) {
        button(b, true);
        button(b, false);
    }
    // The symbol is looked up as a physical key, so a capital letter needs shift: XK_a with shift
    // types "A". Shift goes down before the key and up after it, as on a real keyboard.
    void key(KeySym sym, bool shift = false) {
        const KeyCode shiftCode = XKeysymToKeycode(dpy, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(dpy, shiftCode, True, CurrentTime);
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(dpy, shiftCode, False, CurrentTime);
        sync();
    }
    Display* dpy;
};

// Lets the window handle what the server sent until `done` or two seconds.
template <typename Pred>
void pump(X11Window& w, Pred done) {
    // At most 200 rounds of 10 ms. It does not report whether the condition was met, so callers
    // check the result themselves afterwards.
    for (int i = 0; i < 200 && !done(); ++i) {
        w.dispatchPendingEvents();
        if (done()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Ticks for at least 100 ms without a condition to wait for. Besides handling events, tick draws
// and sends the first frame.
void settle(X11Window& w) {
    for (int i = 0; i < 20; ++i) {
        w.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct Fixture {
    // Members are destroyed in reverse order: the window goes first, while its view, its run loop
    // and the server still exist. Moving the window up would break that.
    XvfbServer server;
    ManualRunLoop loop;
    PatternView view{{0, 0, 200, 120}};
    std::unique_ptr<X11Window> window;

    explicit Fixture(bool shm = true, std::uint64_t parent = 0) {
        // A fatal gtest assertion cannot be used in a constructor, so failure leaves window null
        // and each test using the fixture asserts on it.
        if (server.display().empty()) {
            return;
        }
        WindowOptions o;
        o.displayName = server.display();
        o.title = "ORVALIS Vantry — 보컬 ✓";
        o.width = 200;
        o.height = 120;
        o.minWidth = 100;
        o.minHeight = 60;
        o.useSharedMemory = shm;
        o.parentWindowId = parent;
        window = X11Window::create(loop, o);
        if (window) {
            window->setContentView(&view);
            // Gives the server time to map the window and the first frame time to go out, so that
            // the tests start from a drawn window.
            settle(*window);
        }
    }
};

std::string utf8Property(Display* dpy, ::Window w, const char* name) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    // The length of 1024 is in 32-bit units, so up to 4096 bytes are read. The property stays in
    // place.
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success &&
        data) {
        // Here n counts items, not bytes. They are the same for UTF-8 text, while a format 32
        // property yields one character per item, which is enough to count them.
        out.assign(reinterpret_cast<char*>(data), n);
    }
    // Xlib may allocate a buffer even for an empty property, so it is freed whenever there is one.
    if (data) XFree(data);
    return out;
}

TEST(X11Window, AnotherClientSeesExactlyTheBackBufferWithAndWithoutSharedMemory) {
    // Frames reach the server by two different routes, and both have to give the same picture.
    for (const bool shm : {true, false}) {
        Fixture f(shm);
        ASSERT_NE(f.window, nullptr) << "Xvfb or the window did not start";
        EXPECT_EQ(f.window->usesSharedMemory(), shm);
        Client c(f.server.display());
        const auto picture = f.window->capture();
        ASSERT_NE(picture, nullptr);
        // This reads what the server holds for the window, while capture gives the window's own
        // picture.
        XImage* seen = XGetImage(c.dpy, XWindow(f.window->windowId()), 0, 0, 200, 120, AllPlanes, ZPixmap);
        ASSERT_NE(seen, nullptr);
        int differing = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 200; ++x) {
                // Only the lower 24 bits are compared, since the top byte holds alpha in our image
                // and has no meaning in the window's pixels.
                const std::uint32_t want = picture->pixels()[std::size_t(y * 200 + x)] & 0xFFFFFFu;
                if ((XGetPixel(seen, x, y) & 0xFFFFFFu) != want) {
                    // Counting gives one failure with a number instead of up to 24000 separate
                    // ones.
                    ++differing;
                }
            }
        }
        XDestroyImage(seen);
        EXPECT_EQ(differing, 0) << (shm ? "shared memory" : "XPutImage");
    }
}

TEST(X11Window, AFrameSendsOnlyThePixelsThatChanged) {
    for (const bool shm : {true, false}) {
        Fixture f(shm);
        ASSERT_NE(f.window, nullptr) << "Xvfb or the window did not start";
        Client c(f.server.display());
        // Another client paints the window's lower half white; the window
        // never learns of it, so only pixels the window sends cover it.
        const XWindow win = XWindow(f.window->windowId());
        GC gc = XCreateGC(c.dpy, win, 0, nullptr);
        XSetForeground(c.dpy, gc, 0xFFFFFFul);
        // Rows 60 to 119 turn white. The point 150, 100 probed below lies there, well away from
        // the changed rectangle.
        XFillRectangle(c.dpy, win, gc, 0, 60, 200, 60);
        XFreeGC(c.dpy, gc);
        c.sync();

        f.view.accent = {0, 0, 1, 1};
        f.view.setNeedsDisplayInRect({10, 10, 40, 20});
        f.window->tick();
        EXPECT_EQ(f.window->lastShownRects(), (std::vector<PixelRect>{{10, 10, 40, 20}}));
        XImage* seen = XGetImage(c.dpy, win, 0, 0, 200, 120, AllPlanes, ZPixmap);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(XGetPixel(seen, 20, 20) & 0xFFFFFFu, 0x0000FFul) << "the changed pixels arrived";
        EXPECT_EQ(XGetPixel(seen, 150, 100) & 0xFFFFFFu, 0xFFFFFFul) << "nothing else was sent";
        XDestroyImage(seen);

        // A full redraw has to paint over the other client's white, which shows that the earlier
        // frame left it alone by choice.
        f.view.setNeedsDisplay();
        f.window->tick();
        seen = XGetImage(c.dpy, win, 0, 0, 200, 120, AllPlanes, ZPixmap);
        ASSERT_NE(seen, nullptr);
        EXPECT_NE(XGetPixel(seen, 150, 100) & 0xFFFFFFu, 0xFFFFFFul) << (shm ? "shared memory" : "XPutImage");
        XDestroyImage(seen);
    }
}

TEST(X11Window, ATopLevelWindowCarriesItsTitleCloseProtocolAndSizeHints) {
    Fixture f;
    ASSERT_NE(f.window, nullptr);
    Client c(f.server.display());
    const ::Window w = XWindow(f.window->windowId());
    EXPECT_EQ(utf8Property(c.dpy, w, "_NET_WM_NAME"), "ORVALIS Vantry — 보컬 ✓");
    Atom* protocols = nullptr;
    int n = 0;
    ASSERT_TRUE(XGetWMProtocols(c.dpy, w, &protocols, &n));
    // The order is checked as well as the content: the close protocol first, then the ping.
    EXPECT_TRUE(n == 2 && protocols[0] == XInternAtom(c.dpy, "WM_DELETE_WINDOW", False) &&
                protocols[1] == XInternAtom(c.dpy, "_NET_WM_PING", False));
    XFree(protocols);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(c.dpy, w, &hints, &supplied));
    // The minimum size fields mean something only when this flag is set.
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 100);

    // The close button asks the owner; the window stays until it is destroyed.
    int closeRequests = 0;
    f.window->onCloseRequest = [&] { ++closeRequests; };
    // This is the message a window manager sends when the user presses the close button, with the
    // protocol's atom in the first word.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(c.dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(c.dpy, "WM_DELETE_WINDOW", False));
    XSendEvent(c.dpy, w, False, NoEventMask, &ev);
    c.sync();
    pump(*f.window, [&] { return closeRequests > 0; });
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(f.window->isAlive());
}

TEST(X11Window, AnEmbeddedWindowLivesInsideTheHostsWindowAndDiesWithIt) {
    XvfbServer server;
    ASSERT_FALSE(server.display().empty());
    Client host(server.display());
    const ::Window hostWindow = XCreateSimpleWindow(host.dpy, DefaultRootWindow(host.dpy), 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(host.dpy, hostWindow);
    // Our window is created over another connection. Without this sync the server might see the
    // new window before the parent it names.
    host.sync();

    ManualRunLoop loop;
    WindowOptions o;
    o.displayName = server.display();
    o.width = 200;
    o.height = 120;
    o.parentWindowId = hostWindow;
    auto window = X11Window::create(loop, o);
    ASSERT_NE(window, nullptr);
    ::Window rootReturn, parent, *children = nullptr;
    unsigned n = 0;
    // The server itself is asked for the parent, so the check does not rest on what our window
    // believes. The child list is allocated by Xlib and has to be freed.
    ASSERT_TRUE(XQueryTree(host.dpy, XWindow(window->windowId()), &rootReturn, &parent, &children, &n));
    if (children) XFree(children);
    EXPECT_EQ(parent, hostWindow);
    EXPECT_EQ(utf8Property(host.dpy, XWindow(window->windowId()), "_XEMBED_INFO").size(), 2u) << "version and flags";

    // The host tears its window down first, as hosts do.
    XDestroyWindow(host.dpy, hostWindow);
    host.sync();
    // Destroying the host window destroys ours along with it on the server. Our side learns this
    // from an event, so the events have to be handled first.
    pump(*window, [&] { return !window->isAlive(); });
    EXPECT_FALSE(window->isAlive());
    window->tick();  // nothing left to draw into, and no X error ends the test process
    window.reset();

    o.parentWindowId = hostWindow;  // now a window that does not exist
    // The parent id is stale, and creation has to report this as null instead of handing out a
    // dead window.
    EXPECT_EQ(X11Window::create(loop, o), nullptr);
}

TEST(X11Window, ALostConnectionMarksTheWindowDeadWithoutEndingTheProcess) {
    Fixture f;
    ASSERT_NE(f.window, nullptr);
    // By default Xlib ends the process when a connection breaks, so reaching the end of this test
    // is part of what it proves.
    f.server.stop();
    for (int i = 0; i < 5; ++i) {
        f.window->tick();
    }
    EXPECT_FALSE(f.window->isAlive());
    // Pending damage gives the next tick a reason to draw, and it must still leave the broken
    // connection alone.
    f.view.setNeedsDisplay();
    f.window->tick();
    f.window.reset();
}

TEST(X11Window, PressDragOutDoubleClickAndWheelReachTheViewAsTheUserGaveThem) {
    Fixture f;
    ASSERT_NE(f.window, nullptr);
    Client c(f.server.display());
    auto& log = f.view.log;

    c.motion(20, 30);
    c.button(1, true);
    c.motion(60, 40);
    c.motion(300, 500);  // far outside the window: the drag stays with the view
    c.button(1, false);
    // Four entries are one press, two drags and one release. The two motions must not be merged
    // into one.
    pump(*f.window, [&] { return log.size() >= 4; });
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "down1L@20,30");
    EXPECT_EQ(log[1], "drag@60,40 d40,10");
    // A delta counts from the previous event, not from the press: 300 - 60 = 240 and 500 - 40 =
    // 460.
    EXPECT_EQ(log[2], "drag@300,500 d240,460");
    EXPECT_EQ(log[3], "up@300,500");

    log.clear();
    c.motion(50, 50);
    c.click(1);
    c.click(1);
    c.click(3);
    // Six entries are three presses and three releases. Only the presses carry a click count, so
    // the others are filtered out below.
    pump(*f.window, [&] { return log.size() >= 6; });
    std::vector<std::string> presses;
    for (const auto& s : log) {
        if (s.starts_with("down")) presses.push_back(s);
    }
    // Two left clicks at one spot count up to 2; the right click at the same spot starts again at
    // 1.
    EXPECT_EQ(presses, (std::vector<std::string>{"down1L@50,50", "down2L@50,50", "down1R@50,50"}));

    log.clear();
    // X reports wheel notches as presses of button 4 for up and 5 for down. Each must give one
    // whole step, with no extra press logged.
    c.click(4);
    c.click(5);
    c.click(5);
    pump(*f.window, [&] { return log.size() >= 3; });
    EXPECT_EQ(log, (std::vector<std::string>{"wheel1", "wheel-1", "wheel-1"}));

    log.clear();
    c.motion(600, 600);  // leaving the window
    pump(*f.window, [&] { return !log.empty(); });
    EXPECT_EQ(log, std::vector<std::string>{"exit"});
}

TEST(X11Window, ALockedDragWarpsThePointerBackAndIsFreedWhenFocusGoes) {
    Fixture f;
    ASSERT_NE(f.window, nullptr);
    Client c(f.server.display());
    const ::Window w = XWindow(f.window->windowId());
    EXPECT_FALSE(f.window->lockPointer()) << "no lock without focus";

    // X accepts focus only on a viewable window, which the fixture has allowed time for. The pump
    // then waits until our side has heard of the change.
    XSetInputFocus(c.dpy, w, RevertToParent, CurrentTime);
    c.sync();
    pump(*f.window, [&] { return f.window->isFocused(); });
    ASSERT_TRUE(f.window->isFocused());

    c.motion(100, 60);
    c.button(1, true);
    // The press must have reached the view before the lock is asked for, because the lock holds
    // the pointer where the drag began.
    pump(*f.window, [&] { return !f.view.log.empty(); });
    ASSERT_TRUE(f.window->lockPointer());
    f.view.log.clear();
    c.motion(100, 30);  // 30 px up
    pump(*f.window, [&] { return !f.view.log.empty(); });
    ASSERT_FALSE(f.view.log.empty());
    // The travel is 30 - 60 = -30, while the reported position stays at the press, 100, 60.
    EXPECT_EQ(f.view.log[0], "drag@100,60 d0,-30") << "the view sees travel, the pointer stays";
    ::Window r, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    for (int i = 0; i < 100 && wy != 60; ++i) {  // the warp comes through another connection
        f.window->dispatchPendingEvents();
        XQueryPointer(c.dpy, w, &r, &child, &rx, &ry, &wx, &wy, &mask);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(wx, 100);
    EXPECT_EQ(wy, 60) << "warped back to where the drag began";

    // Another window takes the focus: the lock is freed, the views told.
    const ::Window other = XCreateSimpleWindow(c.dpy, DefaultRootWindow(c.dpy), 300, 300, 50, 50, 0, 0, 0);
    // The new window must be mapped before it can take the focus or be used for the pointer grab
    // further down.
    XMapWindow(c.dpy, other);
    c.sync();
    XSetInputFocus(c.dpy, other, RevertToParent, CurrentTime);
    c.sync();
    // Cleared before the focus change is handled, so the log may then hold focusLost and nothing
    // else; an echo of the warp would show up here.
    f.view.log.clear();
    pump(*f.window, [&] { return !f.window->isFocused(); });
    EXPECT_FALSE(f.window->isPointerLocked());
    EXPECT_EQ(f.view.log, std::vector<std::string>{"focusLost"});
    // The grab is gone: another client can grab the pointer now (once the
    // server has read our ungrab, which travels on the window's connection).
    int grab = AlreadyGrabbed;
    for (int i = 0; i < 100 && grab != GrabSuccess; ++i) {
        f.window->dispatchPendingEvents();
        // The button is still held down, and X grabs the pointer for a pressed window too, so this
        // succeeds only when that grab has ended along with the lock.
        grab = XGrabPointer(c.dpy, other, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (grab != GrabSuccess) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(grab, GrabSuccess);
    c.button(1, false);
}

TEST(X11Window, ALockedDragCountsEachPointOfTravelOnceHoweverFastTheHandMoves) {
    Fixture f;
    ASSERT_NE(f.window, nullptr);
    Client c(f.server.display());
    const ::Window w = XWindow(f.window->windowId());
    XSetInputFocus(c.dpy, w, RevertToParent, CurrentTime);
    c.sync();
    pump(*f.window, [&] { return f.window->isFocused(); });
    c.motion(100, 60);  // far enough from the screen's edges that no motion is clipped
    c.button(1, true);
    pump(*f.window, [&] { return !f.view.log.empty(); });
    ASSERT_TRUE(f.window->lockPointer());

    f.view.log.clear();

    // Bursts of motions sent faster than the window's warps come back: some
    // are made before the server has read a warp, some after, and some while
    // a warp is still on its way.
    struct Burst {
        int dx, dy, count;
    };
    // The bursts make 34 motions in several directions and add up to -2 across and -16 down.
    const Burst bursts[] = {{0, -3, 8}, {2, 1, 5}, {-4, 0, 6}, {1, -1, 12}, {0, 5, 3}};
    int sentX = 0, sentY = 0;
    for (const Burst& b : bursts) {
        for (int i = 0; i < b.count; ++i) {
            // Relative motion starts from wherever the pointer is at that moment, so the total
            // sent is known no matter when the warps land. Absolute positions would depend on that
            // timing.
            XTestFakeRelativeMotionEvent(c.dpy, b.dx, b.dy, CurrentTime);
            sentX += b.dx;
            sentY += b.dy;
        }
        // The server has made the whole burst when this returns. The window then handles it in one
        // go, and its warp may still be on the way when the next burst starts.
        c.sync();
        f.window->dispatchPendingEvents();  // warps, without waiting for the warp to land
    }
    // Until quiet: the last warp has landed and nothing more arrives.
    ::Window r, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    for (int quiet = 0, i = 0; i < 200 && quiet < 5; ++i) {
        const std::size_t before = f.view.log.size();
        f.window->dispatchPendingEvents();
        XQueryPointer(c.dpy, w, &r, &child, &rx, &ry, &wx, &wy, &mask);
        // Five passes in a row must see no new log entry and the pointer at the anchor; anything
        // else starts the count again. The limit of 200 passes keeps a failing run to about two
        // seconds.
        quiet = (f.view.log.size() == before && wx == 100 && wy == 60) ? quiet + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(wx, 100);
    EXPECT_EQ(wy, 60) << "the pointer is held where the drag began";

    int gotX = 0, gotY = 0;
    for (const std::string& line : f.view.log) {
        int px = 0, py = 0, dx = 0, dy = 0;
        // Four values are read only from a drag entry, so any other event in the log fails here
        // too.
        ASSERT_EQ(std::sscanf(line.c_str(), "drag@%d,%d d%d,%d", &px, &py, &dx, &dy), 4) << line;
        EXPECT_EQ(px, 100);
        EXPECT_EQ(py, 60) << "a locked drag reports the anchor as its position";
        EXPECT_TRUE(dx != 0 || dy != 0) << "the echo of a warp is no travel";
        gotX += dx;
        gotY += dy;
    }
    // The sums show errors that single entries hide: a warp taken for travel, or a motion lost
    // beside one, would make the totals differ.
    EXPECT_EQ(gotX, sentX);
    EXPECT_EQ(gotY, sentY);
    c.button(1, false);
}

TEST(X11Window, KeysReachTheFirstResponderWithTheirTextAndCodes) {
    Fixture f;
    ASSERT_NE(f.window, nullptr);
    Client c(f.server.display());
    XSetInputFocus(c.dpy, XWindow(f.window->windowId()), RevertToParent, CurrentTime);
    c.sync();
    pump(*f.window, [&] { return f.window->isFocused(); });
    // Key events go to the first responder, so the view has to be made that before typing.
    ASSERT_TRUE(f.window->router()->makeFirstResponder(&f.view));
    c.key(XK_1);
    c.key(XK_a, true);
    c.key(XK_period);
    c.key(XK_Return);
    c.key(XK_KP_Enter);
    c.key(XK_Escape);
    c.key(XK_Left);
    c.key(XK_Up);
    pump(*f.window, [&] { return f.view.log.size() >= 8; });
    // Both 1 and the period come with 65535, so only their text tells them apart. Return and the
    // keypad's Enter keep different codes, and the keys from Return onwards must carry no text,
    // although X can give control characters for some of them.
    EXPECT_EQ(f.view.log, (std::vector<std::string>{"key65535:1", "key0:A", "key65535:.", "key36:", "key76:", "key53:",
                                                    "key123:", "key126:"}));
}

TEST(X11Window, ReleasingTheButtonFreesThePointerLock) {
    Fixture f;
    ASSERT_NE(f.window, nullptr);
    Client c(f.server.display());
    XSetInputFocus(c.dpy, XWindow(f.window->windowId()), RevertToParent, CurrentTime);
    c.sync();
    pump(*f.window, [&] { return f.window->isFocused(); });
    c.motion(100, 60);
    c.button(1, true);
    pump(*f.window, [&] { return !f.view.log.empty(); });
    ASSERT_TRUE(f.window->lockPointer());
    // Focus stays with the window here, so the release alone has to end the lock.
    c.button(1, false);
    pump(*f.window, [&] { return !f.window->isPointerLocked(); });
    EXPECT_FALSE(f.window->isPointerLocked());
    f.window->unlockPointer();  // a second release by the view is harmless
    EXPECT_FALSE(f.window->isPointerLocked());
}

TEST(X11Window, InsideAVst3HostTheWindowUsesOneDescriptorAndOneFrameTimerBothGoneFirst) {
    XvfbServer server;
    ASSERT_FALSE(server.display().empty());
    testing::FakeHostRunLoop host;
    {
        Vst3RunLoop loop(&host);
        WindowOptions o;
        o.displayName = server.display();
        auto window = X11Window::create(loop, o);
        ASSERT_NE(window, nullptr);
        // The counts are exact: a second descriptor or a second timer would fail the test, not
        // just a missing one.
        EXPECT_EQ(host.fds.size(), 1u);
        ASSERT_EQ(host.timers.size(), 1u);
        EXPECT_EQ(host.timers[0].ms, 16u);
        PatternView view({0, 0, 100, 100});
        window->setContentView(&view);
        host.fireTimers();
        host.fireFds();
        // The window is destroyed while the adapter still lives, so the empty lists below show
        // that the window itself unregistered, not the adapter's destructor. It must also go
        // before view, which is declared later and would otherwise be destroyed first.
        window.reset();
        EXPECT_TRUE(host.fds.empty()) << "unregistered before the window went";
        EXPECT_TRUE(host.timers.empty());
    }
    host.fireRetired();  // late calls from the host find nothing alive
}

}  // namespace
}  // namespace brunmoor::platform
