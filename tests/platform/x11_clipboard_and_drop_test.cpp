// ctest-labels: xvfb
// The clipboard and file drops between our windows and other X clients, on a
// private X server. The test's own client plays the other program.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/clipboard.h"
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

// Tests the clipboard and file drops against a second X connection that plays another program. The
// clipboard is tried from both sides: convert asks it for a target, and OtherOwner takes the
// selection and answers its reads from a thread of its own. The drop test sends drag messages from
// a source and pumps window and source until the reply comes back. Tests that need X start their
// own server, and one test covers the clipboard that works without any.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Waits for an event of `type` on `w` (or any window when w is 0), up to two seconds.
bool waitFor(Display* d, int type, XEvent& out, ::Window w = 0) {
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        // XNextEvent blocks on an empty queue, so XPending is asked first to keep the deadline in
        // force. Events that do not match are removed and lost, so a caller cannot wait for them
        // afterwards.
        while (XPending(d) > 0) {
            XNextEvent(d, &out);
            if (out.type == type && (w == 0 || out.xany.window == w)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Asks the CLIPBOARD owner for `target` as the other program would.
std::string convert(Display* d, ::Window w, Atom target) {
    XConvertSelection(d, atom(d, "CLIPBOARD"), target, atom(d, "PROBE"), w, CurrentTime);
    XFlush(d);
    XEvent ev;
    // An owner refuses by answering with the property None. A timeout gives the same result, so
    // "<refused>" also covers an owner that never replied.
    if (!waitFor(d, SelectionNotify, ev) || ev.xselection.property == None) {
        return "<refused>";
    }
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    // The length is counted in 32-bit units, so up to 4 MiB is read. Passing True deletes the
    // property once it is read to the end, which leaves PROBE empty for the next conversion.
    XGetWindowProperty(d, w, atom(d, "PROBE"), 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after, &data);
    if (data) {
        // Xlib hands out format 32 items as longs, whatever the size of a long, so the byte count
        // has to be scaled; for format 8 the item count already is the byte count.
        out.assign(reinterpret_cast<char*>(data), format == 32 ? n * sizeof(long) : n);
        XFree(data);
    }
    return out;
}

TEST(Clipboard, TextWrittenHereIsServedToAnotherClient) {
    XvfbServer server;
    ASSERT_FALSE(server.display().empty());
    auto clipboard = Clipboard::openX11(server.display());
    ASSERT_NE(clipboard, nullptr);
    ASSERT_TRUE(clipboard->writeText("Warm Vox 보컬 ✓"));
    EXPECT_EQ(clipboard->readText(), "Warm Vox 보컬 ✓") << "the owner reads its own text";

    Display* other = XOpenDisplay(server.display().c_str());
    const ::Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    // The test thread is blocked inside convert while it waits, so the clipboard has to serve the
    // request without any call from here.
    EXPECT_EQ(convert(other, w, atom(other, "UTF8_STRING")), "Warm Vox 보컬 ✓");
    EXPECT_EQ(convert(other, w, XA_STRING), "<refused>") << "Latin-1 cannot carry this text";
    EXPECT_NE(convert(other, w, atom(other, "TARGETS")), "<refused>");
    EXPECT_EQ(convert(other, w, atom(other, "image/png")), "<refused>");

    // Another program takes the clipboard: we no longer own it.
    XSetSelectionOwner(other, atom(other, "CLIPBOARD"), w, CurrentTime);
    // The sync makes sure the server has changed the owner, and the pause gives our side time to
    // hear that it lost the selection.
    XSync(other, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Closing the connection destroys w, and a selection whose owner window is destroyed has no
    // owner.
    XCloseDisplay(other);  // ... and goes away: nothing to read
    EXPECT_EQ(clipboard->readText(), std::nullopt);
}

// Another program owning CLIPBOARD, answering as told.
class OtherOwner {
public:
    // Answer sends the text at once, Hang takes requests without replying, and Incr announces a
    // transfer in pieces but sends none of them.
    enum class Mode { Answer, Hang, Incr };
    OtherOwner(const std::string& display, Mode mode, std::string text) : mode_(mode), text_(std::move(text)) {
        dpy_ = XOpenDisplay(display.c_str());
        win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(dpy_, atom(dpy_, "CLIPBOARD"), win_, CurrentTime);
        // The claim must have reached the server before the constructor returns, or the next
        // readText could still find the previous owner.
        XSync(dpy_, False);
        // The thread starts last, when the members it uses are set. From here until the join in
        // the destructor only the thread touches dpy_, so the connection is not used from two
        // threads at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~OtherOwner() {
        // The thread must have ended before the connection closes, since serve still uses it until
        // it sees the flag.
        stop_ = true;
        thread_.join();
        XCloseDisplay(dpy_);
    }

private:
    void serve() {
        while (!stop_) {
            while (XPending(dpy_) > 0) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type != SelectionRequest || mode_ == Mode::Hang) {
                    continue;
                }
                const auto& req = ev.xselectionrequest;
                if (mode_ == Mode::Incr) {
                    // An INCR property holds one format 32 item with the size, and Xlib wants such
                    // an item passed as a long.
                    const long size = long(text_.size());
                    XChangeProperty(dpy_, req.requestor, req.property, atom(dpy_, "INCR"), 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                } else {
                    XChangeProperty(dpy_, req.requestor, req.property, atom(dpy_, "UTF8_STRING"), 8,
                                    PropModeReplace, reinterpret_cast<const unsigned char*>(text_.data()),
                                    int(text_.size()));
                }
                // The property is written before this reply goes out, because the requestor reads
                // it as soon as the reply arrives. The fields repeat the request so that the
                // requestor can match the two.
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = req.requestor;
                reply.xselection.selection = req.selection;
                reply.xselection.target = req.target;
                reply.xselection.property = req.property;
                reply.xselection.time = req.time;
                XSendEvent(dpy_, req.requestor, False, NoEventMask, &reply);
                XFlush(dpy_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    Display* dpy_;
    ::Window win_;
    Mode mode_;
    std::string text_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(Clipboard, ReadsAnotherOwnersTextAndRefusesHugePiecewiseOrMissingAnswers) {
    XvfbServer server;
    ASSERT_FALSE(server.display().empty());
    auto clipboard = Clipboard::openX11(server.display());
    ASSERT_NE(clipboard, nullptr);
    struct Case {
        OtherOwner::Mode mode;
        std::string text;
        std::optional<std::string> expected;
    };
    // The two long texts mark the limit: exactly kMaxReadBytes is returned whole, and one byte
    // more gives nothing rather than a shortened text.
    const Case cases[] = {
        {OtherOwner::Mode::Answer, "ORVALIS PRESET v1 ...", "ORVALIS PRESET v1 ..."},
        {OtherOwner::Mode::Answer, std::string(Clipboard::kMaxReadBytes, 'x'), std::string(Clipboard::kMaxReadBytes, 'x')},
        {OtherOwner::Mode::Answer, std::string(Clipboard::kMaxReadBytes + 1, 'x'), std::nullopt},
        {OtherOwner::Mode::Incr, "piecewise", std::nullopt},
        {OtherOwner::Mode::Hang, "never sent", std::nullopt},
    };
    for (const Case& c : cases) {
        // A new owner takes the selection for each case and is gone at the end of the pass, so no
        // case sees an earlier one's answer.
        OtherOwner owner(server.display(), c.mode, c.text);
        const auto start = Clock::now();
        EXPECT_EQ(clipboard->readText(), c.expected) << c.text.substr(0, 20);
        // Bounded: a hung owner costs about half a second, never a hang.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    }
}

TEST(Clipboard, WithoutADisplayTheTextStaysInTheProcess) {
    auto clipboard = Clipboard::inProcess();
    EXPECT_EQ(clipboard->readText(), std::nullopt);
    EXPECT_TRUE(clipboard->writeText("A"));
    EXPECT_EQ(clipboard->readText(), "A");
    EXPECT_EQ(Clipboard::openX11(":4242"), nullptr) << "no server there";
}

TEST(FileDrop, AnXdndDropFromAnotherClientDeliversThePathToTheView) {
    XvfbServer server;
    ASSERT_FALSE(server.display().empty());
    DropWindow drop(server.display());
    ASSERT_NE(drop.window, nullptr);
    X11Window& window = *drop.window;
    const DropTarget& view = drop.view;
    const ::Window target = drop.id;

    Display* d = XOpenDisplay(server.display().c_str());
    // The drag source is a plain client: an error on its connection (a
    // requestor window already gone) must not end the test process, which
    // Xlib's default handler would do.
    const XErrorHandler previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The error handler belongs to the whole process, so it is put back on any way out, including
    // the early return of a failed ASSERT. It is declared before dragSource and therefore outlives
    // it.
    struct RestoreHandler {
        XErrorHandler h;
        ~RestoreHandler() { XSetErrorHandler(h); }
    } restoreHandler{previousHandler};
    const ::Window stranger = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // Gone before the connection closes.
    std::optional<XdndSource> dragSource;
    // The list holds a comment line, CRLF line ends and an escaped space. The view must receive
    // one path, with the comment dropped and %20 turned into a space.
    const XdndSource& source =
        dragSource.emplace(d, "# from a file manager\r\nfile:///home/mia/Warm%20Vox.ovxpreset\r\n");

    // This matches on the event type only. XdndStatus and XdndFinished are both ClientMessage
    // events, so the caller checks message_type afterwards.
    auto pumpUntil = [&](int type, XEvent& ev) {
        return pumpDragUntil(window, d, source, ev, [type](const XEvent& e) { return e.type == type; });
    };

    source.enter(target);
    source.position(target, 50, 40);
    XEvent ev;
    ASSERT_TRUE(pumpUntil(ClientMessage, ev));
    EXPECT_EQ(ev.xclient.message_type, atom(d, "XdndStatus"));
    // Bit 0 of the second word tells whether the target takes the drop, in XdndStatus as in
    // XdndFinished.
    EXPECT_EQ(ev.xclient.data.l[1] & 1, 1) << "accepted";
    EXPECT_EQ(Atom(ev.xclient.data.l[4]), atom(d, "XdndActionCopy"));

    // A drop announced by a client that is not the drag's source is not heard.
    source.drop(target, stranger);
    for (int i = 0; i < 10; ++i) {
        window.tick();
    }
    EXPECT_TRUE(view.paths.empty());

    // The stranger's message must leave the drag open: this drop follows without a new enter or
    // position and still has to succeed.
    source.drop(target);
    ASSERT_TRUE(pumpUntil(ClientMessage, ev));
    EXPECT_EQ(ev.xclient.message_type, atom(d, "XdndFinished"));
    EXPECT_EQ(ev.xclient.data.l[1] & 1, 1);
    EXPECT_EQ(view.paths, std::vector<std::string>{"/home/mia/Warm Vox.ovxpreset"});

    // A drag that offers no file list is refused.
    source.enter(target, "text/plain");
    source.position(target, 50, 40);
    ASSERT_TRUE(pumpUntil(ClientMessage, ev));
    EXPECT_EQ(ev.xclient.data.l[1] & 1, 0);
    source.leave(target);
    drop.window.reset();
    // Left to the end of the scope, the source would be destroyed only after XCloseDisplay had
    // closed the connection it works on.
    dragSource.reset();
    XCloseDisplay(d);
}

}  // namespace
}  // namespace brunmoor::platform
