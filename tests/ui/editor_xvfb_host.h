#pragma once
// For the editor's tests on a private X server: a host (its own connection
// and a 1080 x 720 top-level window at the screen's origin that the editor
// goes into) and frames on the host's run loop.

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/run_loop.h"

namespace editor_test {

inline constexpr double kFrameSeconds = 0.016;

struct XvfbHost {
    explicit XvfbHost(const std::string& display) : dpy(XOpenDisplay(display.c_str())) {
        if (!dpy) return;
        window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1080, 720, 0, 0, 0);
        XMapWindow(dpy, window);
        XSync(dpy, False);
    }
    ~XvfbHost() {
        if (dpy) XCloseDisplay(dpy);
    }
    XvfbHost(const XvfbHost&) = delete;
    XvfbHost& operator=(const XvfbHost&) = delete;

    // The editor windows inside the host's.
    std::vector<::Window> children() {
        ::Window root, parent, *kids = nullptr;
        unsigned n = 0;
        std::vector<::Window> out;
        if (XQueryTree(dpy, window, &root, &parent, &kids, &n)) out.assign(kids, kids + n);
        if (kids) XFree(kids);
        return out;
    }
    Display* dpy = nullptr;
    ::Window window = 0;
};

inline void runFrames(brunmoor::platform::ManualRunLoop& loop, int frames) {
    for (int i = 0; i < frames; ++i) {
        loop.advance(kFrameSeconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace editor_test
