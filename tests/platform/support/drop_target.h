#pragma once
// The receiving side of the window layer's drop tests: a 200 x 120 view that
// takes every file drag and keeps the paths of the last drop, a top-level
// window on a test's X server showing it, and a pump that runs that window
// while answering the drag source's requests.

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/run_loop.h"
#include "platform/window/view.h"
#include "platform/window/x11_window.h"
#include "xdnd_source.h"

namespace brunmoor::platform::testing {

class DropTarget : public View {
public:
    DropTarget() {
        setFrame({0, 0, 200, 120});
        setAcceptsFileDrops(true);
    }
    bool fileDragEntered(const FileDragEvent&) override { return true; }
    bool performFileDrop(const FileDropEvent& e) override {
        paths = e.paths;
        return true;
    }
    std::vector<std::string> paths;
};

// A DropTarget in its own window; `window` is null when the server could not
// be reached. Members go in reverse order: the window before its view and loop.
struct DropWindow {
    explicit DropWindow(const std::string& display) {
        WindowOptions o;
        o.displayName = display;
        o.width = 200;
        o.height = 120;
        window = X11Window::create(loop, o);
        if (window) {
            window->setContentView(&view);
            id = ::Window(window->windowId());
        }
    }
    ManualRunLoop loop;
    DropTarget view;
    std::unique_ptr<X11Window> window;
    ::Window id = 0;
};

// Runs the window and reads the source's connection `d` until `done` accepts
// an event (left in `ev`) or two seconds pass; every other event goes to the
// source, which answers the window's requests for the dragged data.
template <typename Done>
bool pumpDragUntil(X11Window& window, Display* d, const XdndSource& source, XEvent& ev, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        window.tick();
        while (XPending(d) > 0) {
            XNextEvent(d, &ev);
            if (done(ev)) return true;
            source.answer(ev);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace brunmoor::platform::testing
