/*
 * Runs a window on an X11 connection of its own, either top-level or as a child of a host's
 * window. The run loop calls in through a watch on the connection and through a frame timer; both
 * drain the X queue into one handler, which turns X events into the toolkit's event structs and
 * passes them to the window's router. The timer then runs the frame callback and draws, and
 * finished pixels travel back through shared memory or plain image requests. One state object
 * holds the connection, buffer, input, pointer lock and file drag, and its dead flag stops further
 * requests once the connection or window is lost.
 */
#include "platform/window/x11_window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image.h"
#include "platform/window/uri_list.h"
#include "platform/window/x11_errors.h"

namespace brunmoor::platform {

namespace {

// How long a frame waits at most for the server to finish reading the
// shared back buffer before drawing into it again.
constexpr double kShmCompletionTimeoutSeconds = 0.1;
// Announced in the XdndAware property. Sources speaking a version below 3 are turned away when
// their drag enters.
constexpr long kXdndVersion = 5;

// One scroll valuator of a pointer device. The server reports running totals, not steps, so the
// last total is kept and deltas come from subtraction. While known is false there is no total to
// subtract from, and the next value only sets the baseline.
struct ScrollAxis {
    int number = 0;
    double increment = 1.0;
    bool vertical = true;
    double last = 0.0;
    bool known = false;
};

// Control becomes command and Mod1, usually Alt, becomes option, so shortcuts written for command
// answer to Control here. XInput 2 events pass their effective modifiers, which use the same bits
// as the core state.
Modifiers modifiersFromState(unsigned state) {
    Modifiers m;
    m.shift = (state & ShiftMask) != 0;
    m.option = (state & Mod1Mask) != 0;
    m.command = (state & ControlMask) != 0;
    return m;
}

// Keypad keys fold onto their main counterparts, except that keypad Enter keeps a code of its own.
// Shift+Tab arrives as ISO_Left_Tab and is reported as Tab; the shift flag tells them apart.
// Letters missing here give kNone and reach views as text only.
std::uint16_t keyCodeFor(KeySym sym) {
    switch (sym) {
        case XK_Return: return keycode::kReturn;
        case XK_KP_Enter: return keycode::kEnter;
        case XK_Escape: return keycode::kEscape;
        case XK_Left: case XK_KP_Left: return keycode::kLeft;
        case XK_Right: case XK_KP_Right: return keycode::kRight;
        case XK_Down: case XK_KP_Down: return keycode::kDown;
        case XK_Up: case XK_KP_Up: return keycode::kUp;
        case XK_Tab: case XK_ISO_Left_Tab: return keycode::kTab;
        case XK_BackSpace: return keycode::kBackspace;
        case XK_Delete: case XK_KP_Delete: return keycode::kDelete;
        case XK_Home: case XK_KP_Home: return keycode::kHome;
        case XK_End: case XK_KP_End: return keycode::kEnd;
        case XK_Page_Up: case XK_KP_Page_Up: return keycode::kPageUp;
        case XK_Page_Down: case XK_KP_Page_Down: return keycode::kPageDown;
        case XK_a: case XK_A: return keycode::kA;
        case XK_c: case XK_C: return keycode::kC;
        case XK_v: case XK_V: return keycode::kV;
        case XK_x: case XK_X: return keycode::kX;
        case XK_z: case XK_Z: return keycode::kZ;
        case XK_q: case XK_Q: return keycode::kQ;
        default: return keycode::kNone;
    }
}

// Text a key typed, repaired, without control characters (those travel as
// key codes).
std::string printable(const char* bytes, int length) {
    // Lengths come from Xlib as int; a negative one would turn into a huge size, so it counts as
    // empty.
    return typedText(std::string_view(bytes, static_cast<std::size_t>(std::max(length, 0))));
}

}  // namespace

// The state behind one window, filled by open() and torn down by close(). X resources start at 0
// or null, and close() relies on that to release just what a failed open() managed to create.
struct X11Window::Impl {
    X11Window& self;
    RunLoop& loop;
    Display* dpy = nullptr;
    int screen = 0;
    ::Window root = 0;
    ::Window win = 0;
    ::Window parent = 0;  // the host's window when embedded
    // Starts with our own window and ends with the outermost one below the root. evaluateFocus
    // compares against that last entry.
    std::vector<::Window> ancestors;  // below the root, watched for focus changes
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    GC gc = nullptr;
    // Set by the connection-loss handlers through a bare pointer, or when our window is destroyed.
    // Once it is true, requests are skipped and the window counts as no longer alive.
    std::atomic<bool> dead{false};
    // Follows MapNotify and UnmapNotify, not our own map request. Until the first MapNotify
    // nothing is presented, and neither focus nor a pointer lock is granted.
    bool mapped = false;
    // The size of the back buffer as well as of the window: present() clamps to it, so it must
    // change together with allocateBackBuffer.
    int width = 0;
    int height = 0;
    RunLoop::Handle fdWatch = 0;
    RunLoop::Handle frameTimer = 0;

    // Back buffer.
    bool wantShm = true;
    bool shmAvailable = false;
    int shmEventBase = 0;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shmAttached = false;
    // Backs the image when shared memory is not in use. The XImage and the canvas both point into
    // it, so it must not be resized while they exist.
    std::vector<std::uint32_t> ownPixels;

    // Atoms.
    Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0, xembedInfo = 0;
    Atom netWmPing = 0, netWmPid = 0;
    Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0, xdndDrop = 0,
         xdndFinished = 0, xdndSelection = 0, xdndTypeList = 0, xdndActionCopy = 0, uriList = 0, dropProperty = 0,
         incr = 0;

    // Input.
    int xiOpcode = -1;
    // Chooses the source of pointer input. When true, the core button, motion and leave events are
    // ignored, so that one action is not delivered twice.
    bool xi2 = false;
    bool xiGestures = false;
    int pointerDevice = 0;  // the master pointer of the latest XInput 2 event
    std::map<int, std::vector<ScrollAxis>> scrollAxes;  // by master pointer device
    // The gesture's scale at the last update. X reports scale relative to the start of the pinch,
    // while the views are given the change since the previous event.
    double pinchScale = 1.0;
    XIM im = nullptr;
    XIC ic = nullptr;
    XIMCallback imDestroyed{};
    // The input method has already freed both objects when this runs, so the pointers are only
    // cleared. close() then skips them and key() falls back to plain lookup.
    static void inputMethodDestroyed(XIM, XPointer self, XPointer) {
        auto* impl = reinterpret_cast<Impl*>(self);
        impl->ic = nullptr;
        impl->im = nullptr;
    }
    ClickCounter clicks;
    // One bit per X button number: left (1) sets bit value 2, right (3) sets 8, both together give
    // 10. Zero means that no drag is running.
    unsigned buttonsDown = 0;
    // The button that went down first; drags are reported with it even if a second button joins.
    MouseButton dragButton = MouseButton::Left;
    PointF lastPointer;
    bool focused = false;
    bool locked = false;
    bool cursorHidden = false;
    PointF anchor;        // window position the locked pointer is held at
    PointF anchorScreen;
    // Warps back to the anchor travel asynchronously, so motions made before
    // the server read the warp still arrive after it was sent. Each event
    // carries the serial of the last request the server had read, which tells
    // which side of the warp it was made on.
    PointF lockedPointer;          // where the last locked motion left the pointer
    unsigned long warpSerial = 0;  // the warp in flight, read when an event's serial reaches it
    bool warpPending = false;

    // XDND.
    ::Window dragSource = 0;
    bool dragOffersFiles = false;
    bool dragAccepted = false;
    PointF dragPosition;
    // The drop was accepted and its data requested, but the data has not arrived. Further
    // positions are ignored meanwhile, and tick() gives up once dropDeadline has passed.
    bool dropWaiting = false;
    double dropDeadline = 0.0;

    Impl(X11Window& s, RunLoop& l) : self(s), loop(l) {}

    EventRouter* router() const { return self.router(); }

    bool open(const WindowOptions& options);
    void close();
    bool allocateBackBuffer(int w, int h);
    void freeBackBuffer();
    void present(const std::vector<PixelRect>& rects);
    void waitForShmCompletion();
    void handle(XEvent& ev);
    void handleGeneric(XGenericEventCookie& cookie);
    void handleClientMessage(const XClientMessageEvent& ev);
    bool isPing(const XEvent& ev) const;
    void answerPing(const XClientMessageEvent& ev);
    void handleSelectionNotify(const XSelectionEvent& ev);
    void refreshScrollAxes(int deviceId);
    void press(unsigned button, PointF pos, PointF screen, unsigned state, Time time);
    void release(unsigned button, PointF pos, PointF screen, unsigned state);
    void motion(PointF pos, PointF screen, unsigned state, unsigned long serial);
    void wheel(PointF pos, float dx, float dy, bool precise, unsigned state);
    void key(XKeyEvent& ev);
    void evaluateFocus();
    void loseFocus();
    bool lock();
    void unlock();
    void sendXdnd(::Window to, Atom type, long l1, long l2, long l3, long l4);
    void finishDrop(bool accepted);
    void endDrag();
};

// ---------------------------------------------------------------------------

bool X11Window::Impl::open(const WindowOptions& options) {
    // A separate connection even inside a host, which lets the error handlers tell our errors from
    // the host's by the display pointer.
    dpy = XOpenDisplay(options.displayName.empty() ? nullptr : options.displayName.c_str());
    if (!dpy) {
        return false;
    }
    // From here on close() tidies up whatever open() got as far as.
    watchConnection(dpy, &dead);
    screen = DefaultScreen(dpy);
    root = RootWindow(dpy, screen);
    wantShm = options.useSharedMemory;

    // A true-colour visual whose pixels are our ARGB32 words.
    XVisualInfo tmpl{};
    tmpl.screen = screen;
    tmpl.depth = DefaultDepth(dpy, screen);
    tmpl.visualid = XVisualIDFromVisual(DefaultVisual(dpy, screen));
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(dpy, VisualScreenMask | VisualIDMask, &tmpl, &count);
    // Views draw 32-bit words laid out as alpha, red, green, blue, and those words go to the
    // server unconverted. A visual with other masks would swap colours, so the window is refused
    // instead.
    const bool usable = info && count > 0 && info[0].c_class == TrueColor &&
                        (info[0].depth == 24 || info[0].depth == 32) && info[0].red_mask == 0xFF0000 &&
                        info[0].green_mask == 0x00FF00 && info[0].blue_mask == 0x0000FF;
    if (info) {
        visual = info[0].visual;
        depth = info[0].depth;
        XFree(info);
    }
    if (!usable) {
        return false;
    }

    auto atom = [&](const char* name) { return XInternAtom(dpy, name, False); };
    wmProtocols = atom("WM_PROTOCOLS");
    wmDelete = atom("WM_DELETE_WINDOW");
    netWmPing = atom("_NET_WM_PING");
    netWmPid = atom("_NET_WM_PID");
    netWmName = atom("_NET_WM_NAME");
    utf8String = atom("UTF8_STRING");
    xembedInfo = atom("_XEMBED_INFO");
    xdndAware = atom("XdndAware");
    xdndEnter = atom("XdndEnter");
    xdndPosition = atom("XdndPosition");
    xdndStatus = atom("XdndStatus");
    xdndLeave = atom("XdndLeave");
    xdndDrop = atom("XdndDrop");
    xdndFinished = atom("XdndFinished");
    xdndSelection = atom("XdndSelection");
    xdndTypeList = atom("XdndTypeList");
    xdndActionCopy = atom("XdndActionCopy");
    uriList = atom("text/uri-list");
    dropProperty = atom("ORVALIS_DROP");
    incr = atom("INCR");

    // A zero or negative size is a protocol error in X, and the upper bound keeps the back buffer
    // within what an Image can hold.
    width = std::clamp(options.width, 1, Image::kMaxSide);
    height = std::clamp(options.height, 1, Image::kMaxSide);
    parent = ::Window(options.parentWindowId);

    XSetWindowAttributes attrs{};
    colormap = XCreateColormap(dpy, root, visual, AllocNone);
    attrs.colormap = colormap;
    // Together with the colormap this is needed when our visual or depth differs from the
    // parent's: the inherited defaults would then make XCreateWindow fail with BadMatch.
    attrs.border_pixel = 0;
    attrs.background_pixmap = None;  // the frame covers everything: no flash of a background
    attrs.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | FocusChangeMask | PropertyChangeMask |
                       ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | EnterWindowMask;
    const unsigned long mask = CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask;
    if (parent) {
        // The host's window may already be gone: then there is no editor.
        XErrorTrap trap(dpy);
        XWindowAttributes pa;
        if (!XGetWindowAttributes(dpy, parent, &pa) || trap.failed()) {
            return false;
        }
        win = XCreateWindow(dpy, parent, 0, 0, unsigned(width), unsigned(height), 0, depth, InputOutput, visual,
                            mask, &attrs);
        // XCreateWindow returns an id even when the server refuses the request, so only the trap
        // shows the failure. Resetting win keeps close() from destroying a window that does not
        // exist.
        if (trap.failed()) {
            win = 0;
            return false;
        }
        // Xlib takes 32-bit property data as an array of long, even where long has 64 bits. An
        // array of 32-bit integers would be misread there.
        const long info[2] = {0, 1};  // XEMBED version 0, mapped
        XChangeProperty(dpy, win, xembedInfo, xembedInfo, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(info), 2);
    } else {
        win = XCreateWindow(dpy, root, 0, 0, unsigned(width), unsigned(height), 0, depth, InputOutput, visual, mask,
                            &attrs);
        XSizeHints* hints = XAllocSizeHints();
        if (hints) {
            // Giving one bound is enough to set the hint, and the other falls back to its widest
            // value: a minimum of 400 by 0 becomes 400 by 1, a maximum of 0 by 600 becomes
            // kMaxSide by 600.
            if (options.minWidth > 0 || options.minHeight > 0) {
                hints->flags |= PMinSize;
                hints->min_width = std::max(options.minWidth, 1);
                hints->min_height = std::max(options.minHeight, 1);
            }
            if (options.maxWidth > 0 || options.maxHeight > 0) {
                hints->flags |= PMaxSize;
                hints->max_width = options.maxWidth > 0 ? options.maxWidth : Image::kMaxSide;
                hints->max_height = options.maxHeight > 0 ? options.maxHeight : Image::kMaxSide;
            }
        }
        XClassHint* klass = XAllocClassHint();
        if (klass) {
            klass->res_name = const_cast<char*>("orvalis");
            klass->res_class = const_cast<char*>("Orvalis");
        }
        // Null hints or class are accepted, so a failed allocation above costs only those
        // properties.
        Xutf8SetWMProperties(dpy, win, options.title.c_str(), options.title.c_str(), nullptr, 0, hints, nullptr,
                             klass);
        // The property modern window managers read for a UTF-8 title; its length is counted in
        // bytes.
        XChangeProperty(dpy, win, netWmName, utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options.title.data()), int(options.title.size()));
        // The window manager pings to tell a busy window from a hung one;
        // the pid lets it name the process when one does hang.
        Atom protocols[2] = {wmDelete, netWmPing};
        XSetWMProtocols(dpy, win, protocols, 2);
        const long pid = long(getpid());
        XChangeProperty(dpy, win, netWmPid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        if (hints) XFree(hints);
        if (klass) XFree(klass);
    }
    const Atom version = kXdndVersion;
    XChangeProperty(dpy, win, xdndAware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version),
                    1);
    gc = XCreateGC(dpy, win, 0, nullptr);

    // XInput 2: precise scrolling (2.1) and pinch gestures (2.4).
    int event = 0, error = 0;
    if (XQueryExtension(dpy, "XInputExtension", &xiOpcode, &event, &error)) {
        int major = 2, minor = 4;
        // The call offers 2.4 and writes back what the server supports. A server answering 2.2
        // gets smooth scrolling but no pinch; below 2.1 the core events stay in use.
        if (XIQueryVersion(dpy, &major, &minor) == Success && major == 2 && minor >= 1) {
            xi2 = true;
            xiGestures = minor >= 4;
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_ButtonPress);
            XISetMask(bits, XI_ButtonRelease);
            XISetMask(bits, XI_Motion);
            XISetMask(bits, XI_Enter);
            XISetMask(bits, XI_Leave);
            XISetMask(bits, XI_DeviceChanged);
            if (xiGestures) {
                XISetMask(bits, XI_GesturePinchBegin);
                XISetMask(bits, XI_GesturePinchUpdate);
                XISetMask(bits, XI_GesturePinchEnd);
            }
            // Master devices only: a physical mouse or touchpad reports through its master as
            // well, and listening to both would double the input.
            XIEventMask em{XIAllMasterDevices, int(sizeof bits), bits};
            XErrorTrap trap(dpy);
            XISelectEvents(dpy, win, &em, 1);
            if (trap.failed()) {
                // Falling back to core events keeps the pointer working, since the window's own
                // event mask already includes them.
                xi2 = false;
            }
        }
    }

    // The input method gives composed text (Korean, Japanese and Chinese
    // are typed through it); without one, plain key lookup.
    XSetLocaleModifiers("");
    im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    if (im) {
        // An input method server that goes away takes its context with it.
        imDestroyed = {reinterpret_cast<XPointer>(this), &Impl::inputMethodDestroyed};
        XSetIMValues(im, XNDestroyCallback, &imDestroyed, nullptr);
        // The input method shows its composition in a window of its own, so nothing has to be
        // drawn here while text is being composed.
        ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, win, XNFocusWindow,
                       win, nullptr);
        // The events the input method needs to see besides key presses.
        unsigned long filterEvents = 0;
        // XGetICValues returns null on success, hence the negation. The mask is widened only when
        // the input method wants events not yet selected, and keeps the original bits because
        // XSelectInput replaces the whole mask.
        if (ic && !XGetICValues(ic, XNFilterEvents, &filterEvents, nullptr) &&
            (filterEvents & ~attrs.event_mask) != 0) {
            XSelectInput(dpy, win, attrs.event_mask | filterEvents);
        }
    }

    shmAvailable = wantShm && XShmQueryExtension(dpy);
    if (shmAvailable) {
        shmEventBase = XShmGetEventBase(dpy);
    }
    if (!allocateBackBuffer(width, height)) {
        return false;
    }

    // Focus changes of the window holding ours (the host's top-level, or
    // the window manager's frame around ours).
    ancestors.push_back(win);
    {
        XErrorTrap trap(dpy);
        ::Window w = win;
        // Climbs from our window towards the root. With a host window H holding a panel P that
        // holds us, the list becomes win, P, H. The bound ends the climb even if the tree keeps
        // changing underneath.
        for (int depthGuard = 0; depthGuard < 32; ++depthGuard) {
            ::Window rootReturn = 0, parentReturn = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy, w, &rootReturn, &parentReturn, &children, &n)) {
                break;
            }
            if (children) XFree(children);
            if (!parentReturn || parentReturn == root) {
                break;
            }
            ancestors.push_back(parentReturn);
            w = parentReturn;
        }
        // Starts at 1 because our own window already has its full mask, which this narrower one
        // would replace.
        for (std::size_t i = 1; i < ancestors.size(); ++i) {
            XSelectInput(dpy, ancestors[i], FocusChangeMask | StructureNotifyMask);
        }
    }

    XMapWindow(dpy, win);
    XFlush(dpy);
    evaluateFocus();
    // The connection may have been lost during the steps above, which shows only in the flag.
    return !dead.load();
}

void X11Window::Impl::close() {
    // Also reached when open() could not connect, as the destructor runs for a failed window too.
    // Clearing dpy at the end makes a second call harmless.
    if (!dpy) {
        return;
    }
    if (!dead.load()) {
        unlock();
        // Event masks are kept per client, so this withdraws our interest without touching what
        // the host selected. The walk starts at 1 because our own window is destroyed below.
        if (parent && ancestors.size() > 1) {
            // Leave the host's windows as they were (they may be gone already).
            XErrorTrap trap(dpy);
            for (std::size_t i = 1; i < ancestors.size(); ++i) {
                XSelectInput(dpy, ancestors[i], NoEventMask);
            }
        }
    }
    // Comes before the display is closed, because detaching the shared segment still needs the
    // connection.
    freeBackBuffer();
    // The context belongs to the input method and has to go before it.
    if (ic) XDestroyIC(ic);
    if (im) XCloseIM(im);
    if (!dead.load()) {
        XErrorTrap trap(dpy);  // the host may have destroyed our window with its own
        if (win) XDestroyWindow(dpy, win);
        if (colormap) XFreeColormap(dpy, colormap);
    }
    // Also after a lost connection: Xlib then only frees its own memory.
    if (gc) XFreeGC(dpy, gc);
    // Done while the pointer still names this connection: after XCloseDisplay a new display could
    // be given the same address.
    forgetConnection(dpy);
    XCloseDisplay(dpy);
    dpy = nullptr;
}

bool X11Window::Impl::allocateBackBuffer(int w, int h) {
    // The previous canvas, image and segment go first, so a failure below leaves the window
    // without a buffer rather than with one of the wrong size.
    freeBackBuffer();
    if (shmAvailable) {
        image = XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, nullptr, &shm, unsigned(w), unsigned(h));
        if (image && image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
            // Sized from the row length Xlib chose, which may include padding, not from width
            // times four.
            const std::size_t bytes = std::size_t(image->bytes_per_line) * std::size_t(h);
            shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (shm.shmid >= 0) {
                shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
                shm.readOnly = False;
                if (shm.shmaddr != reinterpret_cast<char*>(-1)) {
                    XErrorTrap trap(dpy);  // a remote display refuses the segment
                    XShmAttach(dpy, &shm);
                    // The attach request is asynchronous; failed() syncs and so learns whether it
                    // was refused. The same sync ensures that the server has dealt with the attach
                    // before the segment is marked for removal below.
                    shmAttached = !trap.failed();
                }
                // Freed by the kernel once both sides have detached.
                shmctl(shm.shmid, IPC_RMID, nullptr);
            }
        }
        if (shmAttached) {
            return self.attachBackBuffer(reinterpret_cast<std::uint32_t*>(image->data), w, h, image->bytes_per_line);
        }
        // No shared memory here after all: from now on frames go by XPutImage.
        freeBackBuffer();
        shmAvailable = false;
    }
    // Rows are packed without padding: a width of 300 gives 1200 bytes per row, the stride passed
    // to both the image and the canvas.
    ownPixels.assign(std::size_t(w) * std::size_t(h), 0u);
    image = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(ownPixels.data()),
                         unsigned(w), unsigned(h), 32, w * 4);
    if (!image || image->bits_per_pixel != 32) {
        freeBackBuffer();
        return false;
    }
    image->byte_order = LSBFirst;  // our words, in this machine's order
    return self.attachBackBuffer(ownPixels.data(), w, h, w * 4);
}

void X11Window::Impl::freeBackBuffer() {
    // The canvas draws straight into these pixels, so it is dropped before the memory behind it.
    self.detachBackBuffer();
    if (shmAttached) {
        if (!dead.load()) {
            // The trap syncs when it ends, so the server has processed the detach before our own
            // mapping goes.
            XErrorTrap trap(dpy);
            XShmDetach(dpy, &shm);
        }
        shmAttached = false;
    }
    // shmat reports failure as -1, not null, and such an address must not reach shmdt.
    if (shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1)) {
        shmdt(shm.shmaddr);
    }
    shm = {};
    if (image) {
        image->data = nullptr;  // the pixels are not Xlib's to free
        XDestroyImage(image);
        image = nullptr;
    }
    ownPixels.clear();
    ownPixels.shrink_to_fit();
}

void X11Window::Impl::present(const std::vector<PixelRect>& rects) {
    if (!image || dead.load() || !mapped) {
        return;
    }
    // Within the buffer, whatever the caller passed; none means all of it.
    std::vector<PixelRect> pieces;
    for (const PixelRect& r : rects.empty() ? std::vector<PixelRect>{{0, 0, width, height}} : rects) {
        // Both edges are clamped, then the size is taken from them: x = -5 with w = 20 in a window
        // 100 wide becomes 0 to 15. A negative width collapses to nothing and is dropped below.
        const int x0 = std::clamp(r.x, 0, width);
        const int y0 = std::clamp(r.y, 0, height);
        const int x1 = std::clamp(r.x + r.w, x0, width);
        const int y1 = std::clamp(r.y + r.h, y0, height);
        if (x1 > x0 && y1 > y0) {
            pieces.push_back({x0, y0, x1 - x0, y1 - y0});
        }
    }
    if (pieces.empty()) {
        return;
    }
    // Counted in pixels, because the rows are walked as 32-bit words.
    const std::size_t stride = std::size_t(image->bytes_per_line / 4);
    auto* pixels = reinterpret_cast<std::uint32_t*>(image->data);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const PixelRect& p = pieces[i];
        if (depth == 32) {
            // A 32-bit visual composites by alpha: the editor is opaque.
            for (int y = p.y; y < p.y + p.h; ++y) {
                std::uint32_t* row = pixels + std::size_t(y) * stride;
                for (int x = p.x; x < p.x + p.w; ++x) {
                    // Writes the alpha into the back buffer itself, restricted to the pieces about
                    // to be sent.
                    row[x] |= 0xFF000000u;
                }
            }
        }
        if (shmAttached) {
            // One completion, for the last piece: the server reads them in order.
            XShmPutImage(dpy, win, gc, image, p.x, p.y, p.x, p.y, unsigned(p.w), unsigned(p.h),
                         i + 1 == pieces.size() ? True : False);
        } else {
            XPutImage(dpy, win, gc, image, p.x, p.y, p.x, p.y, unsigned(p.w), unsigned(p.h));
        }
    }
    if (shmAttached) {
        XFlush(dpy);
        waitForShmCompletion();
    } else {
        // Shown once the server has read it, as with shared memory.
        XSync(dpy, False);
    }
}

void X11Window::Impl::waitForShmCompletion() {
    const int completion = shmEventBase + ShmCompletion;
    const double deadline = loop.clock().nowSeconds() + kShmCompletionTimeoutSeconds;
    // XCheckIfEvent passes its predicate a single pointer, so the two values to compare travel
    // together.
    struct Match {
        int type;
        ::Window drawable;
    } match{completion, win};
    auto predicate = [](Display*, XEvent* ev, XPointer arg) -> Bool {
        const auto* m = reinterpret_cast<const Match*>(arg);
        return ev->type == m->type && reinterpret_cast<XShmCompletionEvent*>(ev)->drawable == m->drawable;
    };
    // Bounded: a server that never answers (or a lost connection) cannot
    // hang the host's UI thread.
    while (!dead.load()) {
        XEvent ev;
        // Removes just the matching event. Input that arrived meanwhile stays queued in its order
        // for the next dispatch.
        if (XCheckIfEvent(dpy, &ev, predicate, reinterpret_cast<XPointer>(&match))) {
            return;
        }
        const double left = deadline - loop.clock().nowSeconds();
        if (left <= 0.0) {
            return;
        }
        // Other traffic wakes the poll as well, so the loop checks again for the completion and
        // the time left. The minimum of 1 ms avoids spinning: 0.0004 s left would otherwise round
        // down to a timeout of 0.
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, std::max(1, int(left * 1000.0)));
    }
}

// ---------------------------------------------------------------------------

void X11Window::Impl::press(unsigned button, PointF pos, PointF screen, unsigned state, Time time) {
    // Wheel notches arrive as presses of buttons 4 to 7: up, down, left, right. Button 5 gives dy
    // = -1, button 6 gives dx = 1. They bypass the click handling, so they neither take focus nor
    // count as held buttons.
    if (button >= 4 && button <= 7) {
        const float dy = button == 4 ? 1.0f : button == 5 ? -1.0f : 0.0f;
        const float dx = button == 6 ? 1.0f : button == 7 ? -1.0f : 0.0f;
        wheel(pos, dx, dy, false, state);
        return;
    }
    if (button != Button1 && button != Button3) {
        return;
    }
    if (parent && !dead.load()) {
        // Inside a host the keyboard comes to us only when asked for.
        XErrorTrap trap(dpy);
        // Uses the time of the press rather than CurrentTime: the server then ignores the request
        // if the focus has been moved by something later.
        XSetInputFocus(dpy, win, RevertToParent, time);
    }
    const MouseButton b = button == Button1 ? MouseButton::Left : MouseButton::Right;
    const bool firstButton = buttonsDown == 0;
    buttonsDown |= 1u << button;
    // Set by the first button alone; a second press during a drag leaves it as it was.
    if (firstButton) {
        dragButton = b;
    }
    lastPointer = pos;
    MouseEvent e;
    e.button = b;
    e.windowPosition = pos;
    e.screenPosition = screen;
    // Double clicks are timed by the server's stamp, converted from milliseconds, so a delay in
    // our loop does not stretch the gap between two presses. timeSeconds below comes from the
    // loop's clock, and the two must not be compared.
    e.clickCount = clicks.press(b, screen, double(time) / 1000.0);
    e.modifiers = modifiersFromState(state);
    e.timeSeconds = loop.clock().nowSeconds();
    if (EventRouter* r = router()) {
        r->mouseDown(e);
    }
}

void X11Window::Impl::release(unsigned button, PointF pos, PointF screen, unsigned state) {
    if (button != Button1 && button != Button3) {
        return;
    }
    if (!(buttonsDown & (1u << button))) {
        return;  // a press we never saw (the pointer came in holding it)
    }
    buttonsDown &= ~(1u << button);
    MouseEvent e;
    e.button = button == Button1 ? MouseButton::Left : MouseButton::Right;
    // While locked the real pointer strays between warps; the views are told the position where it
    // is being held.
    e.windowPosition = locked ? anchor : pos;
    e.screenPosition = locked ? anchorScreen : screen;
    e.modifiers = modifiersFromState(state);
    e.timeSeconds = loop.clock().nowSeconds();
    if (EventRouter* r = router()) {
        r->mouseUp(e);
    }
    // A lock lives for one drag: freed with the last button, whatever the
    // view did about it.
    if (buttonsDown == 0) {
        unlock();
    }
}

void X11Window::Impl::motion(PointF pos, PointF screen, unsigned state, unsigned long serial) {
    MouseEvent e;
    e.modifiers = modifiersFromState(state);
    e.timeSeconds = loop.clock().nowSeconds();
    e.clickCount = 0;
    if (locked) {
        // Traced with the anchor at x = 100: a motion to 103 reports 3 and sends a warp. A motion
        // to 105 made before the server read that warp reports 2, measured from 103. The first
        // event with a serial at or past the warp resets the base to 100, so an event at 100
        // reports nothing and one at 101 reports 1.
        if (warpPending && serial >= warpSerial) {
            // Made after the server moved the pointer back to the anchor.
            lockedPointer = anchor;
            warpPending = false;
        }
        const float dx = pos.x - lockedPointer.x;
        const float dy = pos.y - lockedPointer.y;
        if (dx == 0.0f && dy == 0.0f) {
            return;  // no travel (the echo of our own warp lands here)
        }
        lockedPointer = pos;
        // One warp in flight at a time: a second one would reset the pointer
        // at a moment no event's serial could tell apart from the first.
        if (!warpPending) {
            // NextRequest gives the serial the following request will carry, so no other request
            // may come between this line and XWarpPointer.
            warpSerial = NextRequest(dpy);
            warpPending = true;
            XWarpPointer(dpy, None, win, 0, 0, 0, 0, int(std::lround(anchor.x)), int(std::lround(anchor.y)));
            XFlush(dpy);
        }
        e.windowPosition = anchor;
        e.screenPosition = anchorScreen;
        e.delta = {dx, dy};
    } else {
        e.windowPosition = pos;
        e.screenPosition = screen;
        // While the pointer is free, deltas run from the last press or motion, whichever came
        // later.
        e.delta = {pos.x - lastPointer.x, pos.y - lastPointer.y};
        lastPointer = pos;
    }
    EventRouter* r = router();
    if (!r) {
        return;
    }
    // A held button turns motion into a drag for the pressed view; otherwise it counts as
    // hovering.
    if (buttonsDown) {
        e.button = dragButton;
        e.clickCount = 1;
        r->mouseDragged(e);
    } else {
        r->mouseMoved(e);
    }
}

void X11Window::Impl::wheel(PointF pos, float dx, float dy, bool precise, unsigned state) {
    WheelEvent e;
    e.windowPosition = pos;
    e.deltaX = dx;
    e.deltaY = dy;
    e.precise = precise;
    e.modifiers = modifiersFromState(state);
    e.timeSeconds = loop.clock().nowSeconds();
    if (EventRouter* r = router()) {
        r->scrollWheel(e);
    }
}

void X11Window::Impl::key(XKeyEvent& ev) {
    char buffer[256];
    KeySym sym = NoSymbol;
    int length = 0;
    std::string text;
    if (ic) {
        Status status = 0;
        length = Xutf8LookupString(ic, &ev, buffer, sizeof buffer - 1, &sym, &status);
        if (status == XBufferOverflow) {
            // On overflow the call returns the number of bytes it needs, so the second attempt is
            // made with a buffer of that size.
            std::vector<char> big(std::size_t(length) + 1);
            length = Xutf8LookupString(ic, &ev, big.data(), int(big.size()) - 1, &sym, &status);
            text = printable(big.data(), std::max(length, 0));
        } else if (status == XLookupChars || status == XLookupBoth) {
            text = printable(buffer, std::max(length, 0));
        }
        // The status tells whether sym was filled in. Text without a key symbol is composed input
        // and keeps no key code, so it is not mistaken for a shortcut. With neither, the unshifted
        // symbol of the physical key is looked up.
        if (status != XLookupKeySym && status != XLookupBoth) {
            sym = NoSymbol;
            if (text.empty()) {
                sym = XLookupKeysym(&ev, 0);
            }
        }
    } else {
        length = XLookupString(&ev, buffer, sizeof buffer - 1, &sym, nullptr);
        // Without an input method the bytes are Latin-1; keep ASCII only.
        for (int i = 0; i < length; ++i) {
            if (static_cast<unsigned char>(buffer[i]) >= 0x80) {
                // One byte outside ASCII discards the whole text, and the zero length also ends
                // the loop.
                length = 0;
            }
        }
        text = printable(buffer, std::max(length, 0));
    }
    KeyEvent e;
    e.keyCode = keyCodeFor(sym);
    e.text = std::move(text);
    e.modifiers = modifiersFromState(ev.state);
    e.timeSeconds = loop.clock().nowSeconds();
    // Pressing a modifier on its own, such as Shift, has neither a known code nor text and is
    // dropped here.
    if (e.keyCode == keycode::kNone && e.text.empty()) {
        return;
    }
    if (EventRouter* r = router()) {
        r->keyDown(e);
    }
}

void X11Window::Impl::evaluateFocus() {
    if (dead.load()) {
        return;
    }
    ::Window focus = None;
    int revert = 0;
    // The server is asked for the current focus instead of trusting the event that led here:
    // events from several watched windows arrive in turn, and a later change may already have
    // overtaken them.
    XGetInputFocus(dpy, &focus, &revert);
    bool inside = false;
    if (focus != None && focus != PointerRoot) {
        // Focus counts when it lies in the outermost window holding ours.
        const ::Window top = ancestors.back();
        XErrorTrap trap(dpy);
        ::Window w = focus;
        // Climbs from the focused window until it meets our outermost window or the root. A
        // sibling panel inside the same host therefore counts as focused, while another
        // application's window ends at the root and does not.
        for (int guard = 0; guard < 64 && w && w != root; ++guard) {
            if (w == top) {
                inside = true;
                break;
            }
            ::Window rootReturn = 0, parentReturn = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy, w, &rootReturn, &parentReturn, &children, &n)) {
                break;
            }
            if (children) XFree(children);
            w = parentReturn;
        }
        if (trap.failed()) {
            // A window that vanished during the climb makes the answer unreliable, so it counts as
            // not focused.
            inside = false;
        }
    }
    const bool was = focused;
    focused = inside && mapped;
    // Only the loss is reported to the router; gaining focus just sets the flag that lock()
    // checks.
    if (was && !focused) {
        loseFocus();
    }
}

void X11Window::Impl::loseFocus() {
    focused = false;
    // The pointer is given back before the views are told, so none of them sees it still locked.
    // With buttonsDown cleared, the release that follows is ignored by release(), matching the
    // router, which ends the press without one.
    unlock();
    buttonsDown = 0;
    if (EventRouter* r = router()) {
        r->focusLost();
    }
}

bool X11Window::Impl::lock() {
    if (locked) {
        return true;
    }
    // Refused without focus so that a window in the background cannot hold the pointer.
    // loseFocus() undoes the lock for the same reason.
    if (!focused || dead.load() || !mapped) {
        return false;
    }
    if (xi2) {
        // The press already holds an XInput 2 grab of the pointer device: the
        // lock takes the same kind of grab (a core grab would be refused).
        if (pointerDevice == 0) {
            // Still 0 if no XInput 2 pointer event has arrived, for instance when the lock is
            // asked for in code; the server then names the client's pointer.
            XIGetClientPointer(dpy, None, &pointerDevice);
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_ButtonPress);
        XISetMask(bits, XI_ButtonRelease);
        XISetMask(bits, XI_Motion);
        XIEventMask em{pointerDevice, int(sizeof bits), bits};
        // With owner events off, the device's events go to our window wherever the pointer is, so
        // motion and the release still arrive if it strays outside between warps.
        if (XIGrabDevice(dpy, pointerDevice, win, CurrentTime, None, XIGrabModeAsync, XIGrabModeAsync, False, &em) !=
            GrabSuccess) {
            return false;
        }
    } else {
        const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        if (XGrabPointer(dpy, win, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) !=
            GrabSuccess) {
            return false;
        }
    }
    ::Window rootReturn = 0, childReturn = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned state = 0;
    // Motions still queued from before the query are measured from the last
    // position the views were given; those made after it from the anchor.
    warpSerial = NextRequest(dpy);
    warpPending = true;
    lockedPointer = lastPointer;
    // The answer becomes the anchor, in window and in screen coordinates. The serial noted above
    // belongs to this query, so motionhandling can treat it like a warp to the anchor.
    XQueryPointer(dpy, win, &rootReturn, &childReturn, &rx, &ry, &wx, &wy, &state);
    anchor = {float(wx), float(wy)};
    anchorScreen = {float(rx), float(ry)};
    // Hiding is a per-client request the server keeps until it is shown again, so unlock() must
    // pair with it.
    XFixesHideCursor(dpy, win);
    cursorHidden = true;
    locked = true;
    XFlush(dpy);
    return true;
}

void X11Window::Impl::unlock() {
    if (!locked) {
        return;
    }
    // Cleared before the check for a dead connection, so that isPointerLocked() tells the truth
    // even when nothing can be sent any more.
    locked = false;
    if (dead.load()) {
        return;
    }
    if (xi2) {
        XIUngrabDevice(dpy, pointerDevice, CurrentTime);
    } else {
        XUngrabPointer(dpy, CurrentTime);
    }
    if (cursorHidden) {
        XFixesShowCursor(dpy, win);
        cursorHidden = false;
    }
    // The pointer was held at the anchor, so the next free motion is measured from there. An older
    // position would show up as a jump.
    lastPointer = anchor;
    XFlush(dpy);
}

// ---------------------------------------------------------------------------

void X11Window::Impl::sendXdnd(::Window to, Atom type, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = to;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    // The first word names the sender, here our window as the drop target; the other four depend
    // on the message type.
    ev.xclient.data.l[0] = long(win);
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XErrorTrap trap(dpy);  // the source may be gone
    XSendEvent(dpy, to, False, NoEventMask, &ev);
}

void X11Window::Impl::endDrag() {
    dragSource = 0;
    dragOffersFiles = false;
    dragAccepted = false;
    dropWaiting = false;
}

void X11Window::Impl::finishDrop(bool accepted) {
    if (dragSource) {
        // The source waits for this answer before it lets go of the dragged data. A refusal sends
        // 0 and no action.
        sendXdnd(dragSource, xdndFinished, accepted ? 1 : 0, accepted ? long(xdndActionCopy) : 0, 0, 0);
    }
    endDrag();
}

bool X11Window::Impl::isPing(const XEvent& ev) const {
    // Also runs as a predicate inside XCheckIfEvent, where calling Xlib could deadlock, so it
    // reads nothing but the event and stored ids.
    return ev.type == ClientMessage && ev.xclient.window == win && ev.xclient.message_type == wmProtocols &&
           ev.xclient.format == 32 && Atom(ev.xclient.data.l[0]) == netWmPing;
}

void X11Window::Impl::answerPing(const XClientMessageEvent& ev) {
    // The answer is the same message sent back to the root window.
    XEvent pong{};
    pong.xclient = ev;
    pong.xclient.window = root;
    XErrorTrap trap(dpy);
    XSendEvent(dpy, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &pong);
    XFlush(dpy);
}

void X11Window::Impl::handleClientMessage(const XClientMessageEvent& ev) {
    // Only passes the wish on. The window stays open until its owner destroys it.
    if (ev.message_type == wmProtocols && Atom(ev.data.l[0]) == wmDelete) {
        if (self.onCloseRequest) {
            self.onCloseRequest();
        }
        return;
    }
    if (ev.message_type == wmProtocols && ev.format == 32 && Atom(ev.data.l[0]) == netWmPing) {
        // A child window is not managed by the window manager, so a ping addressed to it gets no
        // answer from us.
        if (parent == 0) {
            answerPing(ev);
        }
        return;
    }
    EventRouter* r = router();
    if (ev.message_type == xdndEnter) {
        // A new drag can begin without the previous one having left; the view still showing it as
        // a target is told first.
        if (dragSource && r) {
            r->fileDragExited();
        }
        endDrag();
        dragSource = ::Window(ev.data.l[0]);
        // The top byte holds the version and bit 0 tells that a longer type list exists:
        // 0x05000001 means version 5 with a list property.
        const long version = (ev.data.l[1] >> 24) & 0xFF;
        if (version < 3) {
            dragSource = 0;
            return;
        }
        if (ev.data.l[1] & 1) {
            // More than three types: the list is a property of the source.
            XErrorTrap trap(dpy);
            Atom type = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            // Reads at most 64 types. Xlib returns 32-bit items as longs, the size of Atom, which
            // is why the data can be searched as an array of atoms.
            if (XGetWindowProperty(dpy, dragSource, xdndTypeList, 0, 64, False, XA_ATOM, &type, &format, &n, &after,
                                   &data) == Success &&
                type == XA_ATOM && format == 32 && data) {
                const auto* atoms = reinterpret_cast<const Atom*>(data);
                dragOffersFiles = std::find(atoms, atoms + n, uriList) != atoms + n;
            }
            if (data) XFree(data);
            if (trap.failed()) {
                dragOffersFiles = false;
            }
        } else {
            // Up to three types come in the message itself, in words 2 to 4; unused words are 0
            // and match nothing.
            for (int i = 2; i < 5; ++i) {
                dragOffersFiles = dragOffersFiles || Atom(ev.data.l[i]) == uriList;
            }
        }
        return;
    }
    // Everything else is heard only from the drag's own source.
    if (!dragSource || ::Window(ev.data.l[0]) != dragSource) {
        return;
    }
    if (ev.message_type == xdndPosition) {
        // After the drop, the position and the acceptance must stay those of the moment of
        // dropping.
        if (dropWaiting) {
            return;
        }
        // Both root coordinates share one word, x in the high half: 0x012C00C8 is 300, 200.
        const int rx = int((ev.data.l[2] >> 16) & 0xFFFF);
        const int ry = int(ev.data.l[2] & 0xFFFF);
        int wx = 0, wy = 0;
        ::Window child = 0;
        XTranslateCoordinates(dpy, root, win, rx, ry, &wx, &wy, &child);
        dragPosition = {float(wx), float(wy)};
        // The router is asked only when files are on offer, so a drag of plain text lights up no
        // view.
        dragAccepted = dragOffersFiles && r && r->fileDragMoved(dragPosition);
        // Bit 1: send positions everywhere, the acceptance depends on the view.
        sendXdnd(dragSource, xdndStatus, (dragAccepted ? 1 : 0) | 2, 0, 0,
                 dragAccepted ? long(xdndActionCopy) : 0);
    } else if (ev.message_type == xdndLeave) {
        if (r) {
            r->fileDragExited();
        }
        endDrag();
    } else if (ev.message_type == xdndDrop) {
        // Covers a view that refused, and a second drop while the first still waits. The source
        // gets its answer at once.
        if (!dragAccepted || dropWaiting) {
            if (r) {
                r->fileDragExited();
            }
            finishDrop(false);
            return;
        }
        // Asks the source to write the file list into a property of our window. The answer comes
        // later as a SelectionNotify, so the drop is completed there. The drop's own time stamp
        // identifies the selection that is meant.
        XConvertSelection(dpy, xdndSelection, uriList, dropProperty, win, Time(ev.data.l[2]));
        XFlush(dpy);
        dropWaiting = true;
        dropDeadline = loop.clock().nowSeconds() + kDropDataTimeoutSeconds;
    }
}

void X11Window::Impl::handleSelectionNotify(const XSelectionEvent& ev) {
    // Answers that come after the timeout land here too, because finishDrop() has cleared
    // dropWaiting.
    if (!dropWaiting || ev.requestor != win || ev.selection != xdndSelection) {
        return;
    }
    EventRouter* r = router();
    std::vector<std::string> paths;
    // Only the drag's source may answer, with the property we asked for.
    const bool fromSource = XGetSelectionOwner(dpy, xdndSelection) == dragSource;
    if (fromSource && ev.property == dropProperty) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        const long maxLongs = long(kMaxUriListBytes / 4);
        // The length limit is given in units of four bytes. A list that does not fit leaves a
        // remainder in after and is rejected whole rather than cut in the middle of a path; data
        // announced as incremental is rejected too.
        if (XGetWindowProperty(dpy, win, dropProperty, 0, maxLongs, True, AnyPropertyType, &type, &format, &n, &after,
                               &data) == Success &&
            data && format == 8 && type != incr && after == 0) {
            paths = parseUriList(std::string_view(reinterpret_cast<const char*>(data), n));
        }
        if (data) XFree(data);
        XDeleteProperty(dpy, win, dropProperty);
    }
    const bool taken = !paths.empty() && r && r->performFileDrop(dragPosition, std::move(paths));
    if (!taken && r && paths.empty()) {
        r->fileDragExited();
    }
    finishDrop(taken);
}

// ---------------------------------------------------------------------------

void X11Window::Impl::refreshScrollAxes(int deviceId) {
    // Creates the entry even if the query below fails. The motion handler then finds an empty list
    // and does not ask the server again for each event.
    auto& axes = scrollAxes[deviceId];
    axes.clear();
    int n = 0;
    XIDeviceInfo* info = XIQueryDevice(dpy, deviceId, &n);
    if (!info) {
        return;
    }
    for (int i = 0; i < info[0].num_classes; ++i) {
        if (info[0].classes[i]->type == XIScrollClass) {
            const auto* s = reinterpret_cast<const XIScrollClassInfo*>(info[0].classes[i]);
            ScrollAxis a;
            a.number = s->number;
            // Used as a divisor, so zero and non-finite values are replaced. Its sign is kept, as
            // a negative increment marks a reversed axis.
            a.increment = (std::isfinite(s->increment) && s->increment != 0.0) ? s->increment : 1.0;
            a.vertical = s->scroll_type == XIScrollTypeVertical;
            axes.push_back(a);
        }
    }
    XIFreeDeviceInfo(info);
}

void X11Window::Impl::handleGeneric(XGenericEventCookie& cookie) {
    switch (cookie.evtype) {
        case XI_ButtonPress:
        case XI_ButtonRelease:
        case XI_Motion: {
            auto* e = static_cast<XIDeviceEvent*>(cookie.data);
            // Remembered so that a pointer lock grabs the device the user is actually using.
            pointerDevice = e->deviceid;
            const PointF pos{float(e->event_x), float(e->event_y)};
            const PointF screen{float(e->root_x), float(e->root_y)};
            const unsigned state = unsigned(e->mods.effective);
            if (cookie.evtype == XI_ButtonPress) {
                // Wheel buttons emulated from smooth scrolling are counted
                // through the valuators instead.
                if (e->detail >= 4 && e->detail <= 7 && (e->flags & XIPointerEmulated)) {
                    return;
                }
                press(unsigned(e->detail), pos, screen, state, e->time);
            } else if (cookie.evtype == XI_ButtonRelease) {
                release(unsigned(e->detail), pos, screen, state);
            } else {
                if (!scrollAxes.count(e->deviceid)) {
                    refreshScrollAxes(e->deviceid);
                }
                float dx = 0.0f, dy = 0.0f;
                bool scrolled = false;
                const double* values = e->valuators.values;
                // Values are packed: only axes whose bit is set have an entry. With bits 0, 1 and
                // 3 set, values[2] belongs to axis 3, so the pointer advances on set bits alone.
                for (int bit = 0; bit < e->valuators.mask_len * 8; ++bit) {
                    if (!XIMaskIsSet(e->valuators.mask, bit)) {
                        continue;
                    }
                    const double v = *values++;
                    for (ScrollAxis& a : scrollAxes[e->deviceid]) {
                        if (a.number != bit) {
                            continue;
                        }
                        // With an increment of 15, going from 30 to 45 is one step down and gives
                        // -1 times kPointsPerScrollIncrement. The first value after a reset has
                        // nothing to compare with and scrolls nothing.
                        if (a.known) {
                            // Valuators grow scrolling down or right; our
                            // deltas are positive for up or left.
                            const float d = float(-(v - a.last) / a.increment) * kPointsPerScrollIncrement;
                            (a.vertical ? dy : dx) += d;
                            scrolled = true;
                        }
                        a.last = v;
                        a.known = true;
                    }
                }
                if (scrolled) {
                    if (dx != 0.0f || dy != 0.0f) {
                        wheel(pos, dx, dy, true, state);
                    }
                    // A scroll event carries no pointer travel of its own.
                    if (pos.x == lastPointer.x && pos.y == lastPointer.y) {
                        return;
                    }
                }
                // Passes the event's serial on, which the locked branch needs to place the motion
                // before or after a warp.
                motion(pos, screen, state, cookie.serial);
            }
            break;
        }
        case XI_Enter: {
            // Valuators moved while the pointer was elsewhere: start afresh.
            for (auto& [id, axes] : scrollAxes) {
                for (ScrollAxis& a : axes) {
                    a.known = false;
                }
            }
            break;
        }
        case XI_Leave: {
            auto* e = static_cast<XILeaveEvent*>(cookie.data);
            // Grabs produce leave events of their own with another mode, although the pointer has
            // not moved out. During a drag or a lock the pointer still belongs to the pressed
            // view.
            if (e->mode == XINotifyNormal && buttonsDown == 0 && !locked) {
                MouseEvent m;
                m.windowPosition = {float(e->event_x), float(e->event_y)};
                m.screenPosition = {float(e->root_x), float(e->root_y)};
                m.clickCount = 0;
                m.timeSeconds = loop.clock().nowSeconds();
                if (EventRouter* r = router()) {
                    r->mouseExited(m);
                }
            }
            break;
        }
        case XI_DeviceChanged: {
            auto* e = static_cast<XIDeviceChangedEvent*>(cookie.data);
            refreshScrollAxes(e->deviceid);
            break;
        }
        case XI_GesturePinchBegin:
        case XI_GesturePinchUpdate: {
            auto* e = static_cast<XIGesturePinchEvent*>(cookie.data);
            if (cookie.evtype == XI_GesturePinchBegin) {
                pinchScale = 1.0;
            }
            // Turns the running scale into a step: updates of 1.1 and then 1.21 each give a
            // magnification of about 0.1. Multiplying 1 plus each step yields the total again. The
            // scale is checked because it becomes the next divisor.
            if (std::isfinite(e->scale) && e->scale > 0.0 && pinchScale > 0.0) {
                PinchEvent p;
                p.windowPosition = {float(e->event_x), float(e->event_y)};
                p.magnification = float(e->scale / pinchScale - 1.0);
                p.modifiers = modifiersFromState(unsigned(e->mods.effective));
                p.timeSeconds = loop.clock().nowSeconds();
                pinchScale = e->scale;
                if (p.magnification != 0.0f) {
                    if (EventRouter* r = router()) {
                        r->pinch(p);
                    }
                }
            }
            break;
        }
        default:
            break;
    }
}

void X11Window::Impl::handle(XEvent& ev) {
    if (XFilterEvent(&ev, None)) {
        return;  // taken by the input method
    }
    switch (ev.type) {
        case GenericEvent:
            // Generic events carry their data separately. It has to be fetched before use and
            // freed afterwards, which is why nothing may keep a pointer into the cookie.
            if (ev.xcookie.extension == xiOpcode && XGetEventData(dpy, &ev.xcookie)) {
                handleGeneric(ev.xcookie);
                XFreeEventData(dpy, &ev.xcookie);
            }
            break;
        case ButtonPress:
            if (!xi2) {
                press(ev.xbutton.button, {float(ev.xbutton.x), float(ev.xbutton.y)},
                      {float(ev.xbutton.x_root), float(ev.xbutton.y_root)}, ev.xbutton.state, ev.xbutton.time);
            }
            break;
        case ButtonRelease:
            if (!xi2) {
                release(ev.xbutton.button, {float(ev.xbutton.x), float(ev.xbutton.y)},
                        {float(ev.xbutton.x_root), float(ev.xbutton.y_root)}, ev.xbutton.state);
            }
            break;
        case MotionNotify:
            if (!xi2) {
                motion({float(ev.xmotion.x), float(ev.xmotion.y)}, {float(ev.xmotion.x_root), float(ev.xmotion.y_root)},
                       ev.xmotion.state, ev.xmotion.serial);
            }
            break;
        case LeaveNotify:
            if (!xi2 && ev.xcrossing.mode == NotifyNormal && buttonsDown == 0 && !locked) {
                MouseEvent m;
                m.windowPosition = {float(ev.xcrossing.x), float(ev.xcrossing.y)};
                m.screenPosition = {float(ev.xcrossing.x_root), float(ev.xcrossing.y_root)};
                m.clickCount = 0;
                if (EventRouter* r = router()) {
                    r->mouseExited(m);
                }
            }
            break;
        case KeyPress:
            key(ev.xkey);
            break;
        case FocusIn:
        case FocusOut:
            // Focus moving because of a grab (ours included) is no change.
            if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) {
                break;
            }
            // The input context follows our own window only; focus events also arrive here from
            // the watched ancestors.
            if (ic && ev.xfocus.window == win) {
                (ev.type == FocusIn ? XSetICFocus : XUnsetICFocus)(ic);
            }
            evaluateFocus();
            break;
        case Expose:
            // Exposed areas come as a series counting down to 0, so one redraw is asked for at the
            // end of it.
            if (ev.xexpose.window == win && ev.xexpose.count == 0) {
                self.forceRedraw();
            }
            break;
        case ConfigureNotify:
            // Ancestors send this event as well, hence the window check. After resize() the stored
            // size already matches, so the owner is not told about a change it made itself.
            if (ev.xconfigure.window == win &&
                (ev.xconfigure.width != width || ev.xconfigure.height != height)) {
                width = std::clamp(ev.xconfigure.width, 1, Image::kMaxSide);
                height = std::clamp(ev.xconfigure.height, 1, Image::kMaxSide);
                allocateBackBuffer(width, height);
                if (self.onResized) {
                    self.onResized(width, height);
                }
            }
            break;
        case MapNotify:
            if (ev.xmap.window == win) {
                mapped = true;
                self.forceRedraw();
                evaluateFocus();
            }
            break;
        case UnmapNotify:
            if (ev.xunmap.window == win) {
                mapped = false;
                // An unmapped window receives no release, so a press or lock still held is ended
                // here.
                loseFocus();
            }
            break;
        case DestroyNotify:
            // Our window went with the host's: nothing more to draw into.
            if (ev.xdestroywindow.window == win) {
                // The id no longer names a window of ours and must not be destroyed again by
                // close(); dead then makes isAlive() false.
                win = 0;
                mapped = false;
                dead.store(true);
            }
            break;
        case ClientMessage:
            handleClientMessage(ev.xclient);
            break;
        case SelectionNotify:
            handleSelectionNotify(ev.xselection);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------

X11Window::X11Window(RunLoop& loop) : impl_(std::make_unique<Impl>(*this, loop)) {}

// Opens first and registers with the run loop only on success. When open() fails, the half-built
// window is destroyed on return, and its close() releases what was created.
std::unique_ptr<X11Window> X11Window::create(RunLoop& loop, const WindowOptions& options) {
    std::unique_ptr<X11Window> w(new X11Window(loop));
    if (!w->impl_->open(options)) {
        return nullptr;
    }
    X11Window* raw = w.get();
    // Both callbacks hold a bare pointer to the window, which is valid because the destructor
    // cancels them before anything else.
    w->impl_->fdWatch = loop.watchFd(ConnectionNumber(w->impl_->dpy), [raw] { raw->dispatchPendingEvents(); });
    w->impl_->frameTimer = loop.startTimer(kFrameIntervalSeconds, [raw] { raw->tick(); });
    return w;
}

X11Window::~X11Window() {
    // The run loop lets go of the window before the window goes.
    impl_->loop.cancel(impl_->fdWatch);
    impl_->loop.cancel(impl_->frameTimer);
    // Drops the router while the connection is still open, since views being detached may still
    // ask the window for services.
    setContentView(nullptr);
    impl_->close();
}

bool X11Window::isAlive() const { return impl_->dpy && !impl_->dead.load(); }
int X11Window::width() const { return impl_->width; }
int X11Window::height() const { return impl_->height; }
const Clock& X11Window::clock() const { return impl_->loop.clock(); }
std::uint64_t X11Window::windowId() const { return impl_->win; }
bool X11Window::usesSharedMemory() const { return impl_->shmAttached; }
bool X11Window::lockPointer() { return impl_->lock(); }
void X11Window::unlockPointer() { impl_->unlock(); }
bool X11Window::isPointerLocked() const { return impl_->locked; }
bool X11Window::isFocused() const { return impl_->focused; }

void X11Window::takeKeyboardFocus() {
    // Hosts never hand the keyboard to a child window by themselves.
    if (!isAlive() || !impl_->parent) {
        return;
    }
    XErrorTrap trap(impl_->dpy);
    // There is no triggering event to take a time from here, unlike in press().
    XSetInputFocus(impl_->dpy, impl_->win, RevertToParent, CurrentTime);
    XFlush(impl_->dpy);
}

void X11Window::resize(int width, int height) {
    if (!isAlive()) {
        return;
    }
    width = std::clamp(width, 1, Image::kMaxSide);
    height = std::clamp(height, 1, Image::kMaxSide);
    if (width == impl_->width && height == impl_->height) {
        return;
    }
    {
        XErrorTrap trap(impl_->dpy);
        XResizeWindow(impl_->dpy, impl_->win, unsigned(width), unsigned(height));
    }
    // The new size is adopted at once, without waiting for the server's ConfigureNotify, so the
    // next frame is already drawn at that size.
    impl_->width = width;
    impl_->height = height;
    impl_->allocateBackBuffer(width, height);
}

void X11Window::dispatchPendingEvents() {
    Impl& d = *impl_;
    // Bounded per call so a flood of events cannot hold the UI thread.
    for (int i = 0; i < 4096 && isAlive() && XPending(d.dpy) > 0; ++i) {
        XEvent ev;
        XNextEvent(d.dpy, &ev);
        d.handle(ev);
    }
}

// Answers waiting pings without handling other events, so it can be called while normal dispatch
// is held up. Matching pings leave the queue and the rest keep their order. It does nothing for a
// window inside a host.
void X11Window::answerPings() {
    Impl& d = *impl_;
    if (!isAlive() || d.parent != 0) {
        return;
    }
    auto matches = [](Display*, XEvent* ev, XPointer arg) -> Bool {
        return reinterpret_cast<const Impl*>(arg)->isPing(*ev) ? True : False;
    };
    XEvent ev;
    for (int i = 0; i < 64 && XCheckIfEvent(d.dpy, &ev, matches, reinterpret_cast<XPointer>(&d)); ++i) {
        d.answerPing(ev.xclient);
    }
}

void X11Window::tick() {
    // Needed besides the connection watch: waiting for a sync or a completion can already have
    // moved events into Xlib's queue, and those no longer make the connection readable.
    dispatchPendingEvents();
    if (!isAlive()) {
        return;
    }
    Impl& d = *impl_;
    if (d.dropWaiting && d.loop.clock().nowSeconds() > d.dropDeadline) {
        // The source never delivered the data: the drop fails.
        if (router()) {
            router()->fileDragExited();
        }
        d.finishDrop(false);
    }
    // Runs before drawing so that what animations mark here appears in this same frame.
    if (onFrame) {
        onFrame();
    }
    renderIfNeeded();
}

void X11Window::present(const std::vector<PixelRect>& rects) { impl_->present(rects); }

}  // namespace brunmoor::platform
