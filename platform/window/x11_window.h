#pragma once
// A desktop window on X11: top-level (UTF-8 title, close button, size hints)
// or the child of a host's window (a plug-in editor, announced with
// _XEMBED_INFO). Each window has its own display connection, so windows of
// several editors never share Xlib state and nothing needs XInitThreads.
//
// On its run loop the window watches the connection's descriptor and runs
// a 16 ms frame timer; both drain every pending event. Frames are drawn into
// one back buffer and shown through MIT-SHM (waiting for the server to
// finish reading before the next frame draws), or with XPutImage when the
// display offers no shared memory.
//
// Input: pointer buttons, moves, exits and the wheel (XInput 2 precise
// scrolling when the server has it), touchpad pinch (XInput 2.4), keys
// through the input method, focus loss. Files dropped with XDND (text/uri-list
// only) go to the view tree. A lost connection or a vanished host window
// marks the window dead; it never ends the process.

#include <cstdint>
#include <memory>

#include "platform/window/window.h"

namespace brunmoor::platform {

class X11Window final : public Window {
public:
    // Null when the display cannot be opened, the host's window does not
    // exist, or the display has no 24- or 32-bit true-colour visual.
    static std::unique_ptr<X11Window> create(RunLoop& loop, const WindowOptions& options);
    ~X11Window() override;

    bool isAlive() const override;
    int width() const override;
    int height() const override;
    void resize(int width, int height) override;
    const Clock& clock() const override;

    // WindowServices
    void viewsNeedDisplay() override {}
    bool lockPointer() override;
    void unlockPointer() override;
    bool isPointerLocked() const override;
    bool isFocused() const override;
    void takeKeyboardFocus() override;

    std::uint64_t windowId() const;
    // Frames go through shared memory (false: the XPutImage path).
    bool usesSharedMemory() const;
    // Handles every event waiting on the connection (the descriptor watch
    // and the frame timer call this).
    void dispatchPendingEvents();
    // Answers the window manager's pings (_NET_WM_PING) waiting on the
    // connection and leaves every other event queued: for a caller busy with
    // a long job on the UI thread, so the desktop does not take the window
    // for hung. Events are otherwise handled as usual, pings included.
    void answerPings();
    // One frame: events, onFrame, drawing if needed, drop time-outs.
    void tick();

    // Precise scrolling: one wheel notch's worth of motion, in points.
    static constexpr float kPointsPerScrollIncrement = 10.0f;
    // Dropped data must arrive within this time, and be at most kMaxUriListBytes.
    static constexpr double kDropDataTimeoutSeconds = 2.0;
    static constexpr double kFrameIntervalSeconds = 0.016;

    struct Impl;

private:
    X11Window(RunLoop& loop);
    void present(const std::vector<PixelRect>& rects) override;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brunmoor::platform
