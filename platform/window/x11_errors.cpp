/*
 * Shares Xlib's two process-wide error hooks between this window code and whatever else in the
 * process uses them. Traps are counted per display under a mutex, and their hook goes in with the
 * first trap and out with the last. A second table, with its own mutex, maps watched displays to
 * the flags their owners read. Each hook looks the display up in its own table and passes what it
 * does not find to the handler it replaced.
 */
#include "platform/window/x11_errors.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace brunmoor::platform {

namespace {

struct TrapState {
    std::mutex mutex;
    XErrorHandler previous = nullptr;
    // Nested traps on one display share an entry, so a failure caught by the inner one is also
    // reported by the outer one.
    struct Entry {
        Display* display;
        int traps;
        bool failed;
    };
    std::vector<Entry> entries;
    int active = 0;
};

TrapState& state() {
    static TrapState s;
    return s;
}

int onXError(Display* display, XErrorEvent* event) {
    TrapState& s = state();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(s.mutex);
        for (auto& e : s.entries) {
            if (e.display == display) {
                e.failed = true;
                return 0;
            }
        }
        // Copied out so that the foreign handler runs without the lock held.
        previous = s.previous;
    }
    // Another connection of the process (the host's): its own handler decides.
    return previous ? previous(display, event) : 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
    TrapState& s = state();
    std::lock_guard lock(s.mutex);
    auto it = std::find_if(s.entries.begin(), s.entries.end(), [&](const auto& e) { return e.display == display; });
    if (it == s.entries.end()) {
        s.entries.push_back({display, 1, false});
    } else {
        ++it->traps;
    }
    if (s.active++ == 0) {
        s.previous = XSetErrorHandler(onXError);
    }
}

XErrorTrap::~XErrorTrap() {
    // Done before taking the lock: the sync may run onXError, which takes the same mutex.
    XSync(display_, False);
    TrapState& s = state();
    std::lock_guard lock(s.mutex);
    auto it = std::find_if(s.entries.begin(), s.entries.end(), [&](const auto& e) { return e.display == display_; });
    if (it != s.entries.end() && --it->traps == 0) {
        s.entries.erase(it);
    }
    if (--s.active == 0) {
        XSetErrorHandler(s.previous);
        s.previous = nullptr;
    }
}

bool XErrorTrap::failed() {
    XSync(display_, False);
    TrapState& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& e : s.entries) {
        if (e.display == display_) {
            // Asking does not reset the flag; it stays set until the last trap on this display
            // ends.
            return e.failed;
        }
    }
    return false;
}

namespace {

struct IoState {
    std::mutex mutex;
    XIOErrorHandler previous = nullptr;
    std::vector<std::pair<Display*, std::atomic<bool>*>> connections;
};

IoState& ioState() {
    static IoState s;
    return s;
}

void onConnectionLost(Display*, void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

int onIoError(Display* display) {
    IoState& s = ioState();
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard lock(s.mutex);
        for (auto& [d, flag] : s.connections) {
            if (d == display) {
                flag->store(true);
                return 0;  // then Xlib calls our exit handler, which returns too
            }
        }
        previous = s.previous;
    }
    return previous ? previous(display) : 0;
}

}  // namespace

// The exit handler stands in for Xlib's default step of ending the process once the I/O handler
// has returned. Both routes keep the pointer to the flag, so the flag must outlive the connection.
void watchConnection(Display* display, std::atomic<bool>* dead) {
    XSetIOErrorExitHandler(display, onConnectionLost, dead);
    IoState& s = ioState();
    std::lock_guard lock(s.mutex);
    if (s.connections.empty()) {
        s.previous = XSetIOErrorHandler(onIoError);
    }
    s.connections.emplace_back(display, dead);
}

void forgetConnection(Display* display) {
    IoState& s = ioState();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.connections, [&](const auto& c) { return c.first == display; });
    if (s.connections.empty()) {
        // Put the host's handler back, unless someone replaced ours meanwhile.
        XIOErrorHandler current = XSetIOErrorHandler(s.previous);
        if (current != onIoError) {
            XSetIOErrorHandler(current);
        }
        s.previous = nullptr;
    }
}

}  // namespace brunmoor::platform
