#pragma once
// A file manager's side of an XDND drag, for tests on their own X server: a
// window of the test's client owns XdndSelection, sends the protocol's
// messages to the target and answers the target's request for the dragged
// text/uri-list. The test pumps its own client's events and hands each one
// to answer().

#include <X11/Xlib.h>

#include <string>

namespace brunmoor::platform::testing {

class XdndSource {
public:
    XdndSource(Display* dpy, std::string uriList) : dpy_(dpy), uriList_(std::move(uriList)) {
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(dpy_, atom("XdndSelection"), window_, CurrentTime);
        XSync(dpy_, False);
    }
    ~XdndSource() {
        XDestroyWindow(dpy_, window_);
        XFlush(dpy_);
    }
    XdndSource(const XdndSource&) = delete;
    XdndSource& operator=(const XdndSource&) = delete;

    ::Window window() const { return window_; }
    Atom atom(const char* name) const { return XInternAtom(dpy_, name, False); }

    // One XDND message to `target`; `from` stands in for the source window
    // (a stranger's drop, for instance).
    void send(::Window target, const char* type, long l1, long l2, long l3, long l4, ::Window from = 0) const {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = atom(type);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(from ? from : window_);
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = l2;
        ev.xclient.data.l[3] = l3;
        ev.xclient.data.l[4] = l4;
        XSendEvent(dpy_, target, False, NoEventMask, &ev);
        XFlush(dpy_);
    }
    // Version 5, offering `type` (text/uri-list unless told otherwise).
    void enter(::Window target, const char* type = "text/uri-list") const {
        send(target, "XdndEnter", 5L << 24, long(atom(type)), 0, 0);
    }
    // The pointer at root coordinates x, y, asking for a copy.
    void position(::Window target, int x, int y) const {
        send(target, "XdndPosition", 0, (long(x) << 16) | long(y), CurrentTime, long(atom("XdndActionCopy")));
    }
    void drop(::Window target, ::Window from = 0) const { send(target, "XdndDrop", 0, CurrentTime, 0, 0, from); }
    void leave(::Window target) const { send(target, "XdndLeave", 0, 0, 0, 0); }

    // Answers a SelectionRequest for the drag's data with the URI list;
    // false for any other event.
    bool answer(const XEvent& ev) const {
        if (ev.type != SelectionRequest) return false;
        const auto& req = ev.xselectionrequest;
        XChangeProperty(dpy_, req.requestor, req.property, req.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uriList_.data()), int(uriList_.size()));
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = req.requestor;
        reply.xselection.selection = req.selection;
        reply.xselection.target = req.target;
        reply.xselection.property = req.property;
        XSendEvent(dpy_, req.requestor, False, NoEventMask, &reply);
        XFlush(dpy_);
        return true;
    }

private:
    Display* dpy_;
    std::string uriList_;
    ::Window window_ = 0;
};

}  // namespace brunmoor::platform::testing
