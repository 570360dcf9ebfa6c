#pragma once
// X errors never end the host. Xlib's error handler is process-wide and the
// host may rely on its own, so ours is installed only around calls that may
// fail (XErrorTrap), and it passes errors of other connections on to the
// handler it replaced. A lost connection marks its owner dead instead of
// exiting the process.

#include <X11/Xlib.h>

#include <atomic>

namespace brunmoor::platform {

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    // Syncs (so errors of the trapped calls have arrived), then removes the
    // handler when no other trap needs it.
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Syncs and tells whether any trapped call failed so far.
    bool failed();

private:
    Display* display_;
};

// Makes a lost connection of `display` set `dead` rather than exit the
// process. Xlib's I/O error handler (process-wide, and by default fatal) is
// replaced while any of our connections is open; for other connections it
// calls the handler it replaced. Pair with forgetConnection before closing.
void watchConnection(Display* display, std::atomic<bool>* dead);
void forgetConnection(Display* display);

}  // namespace brunmoor::platform
