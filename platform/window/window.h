#pragma once
// A window shows one view tree: it routes the desktop's input into it and
// draws it into one back buffer (ARGB32) that it then shows. Two kinds:
//   X11Window       (x11_window.h)      a desktop window, top-level or inside a host's
//   HeadlessWindow  (headless_window.h) memory only: drawn when captured
// A frame draws only where views asked for it (the damage): the tree is drawn
// clipped to those pixels, views wholly outside them are skipped, and only
// they are shown. A frame that changes nothing draws and shows nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/damage.h"
#include "platform/window/run_loop.h"
#include "platform/window/view.h"

namespace brunmoor::platform {

class CairoCanvas;
class Image;

struct WindowOptions {
    std::string title;  // UTF-8; top-level windows only
    int width = 1080;   // pixels; the desktop's scale is not applied
    int height = 720;
    // Size hints for the window manager (top-level only); 0 leaves a bound open.
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = 0;
    int maxHeight = 0;
    // A host's window id: the window becomes its child (a plug-in editor).
    std::uint64_t parentWindowId = 0;
    // The X display to use; empty takes $DISPLAY.
    std::string displayName;
    // Show frames through shared memory when the display offers it.
    bool useSharedMemory = true;
};

// Draws every visible view, parents first, each in its own coordinates and
// clipped to its bounds; given a damage region (window coordinates, the
// canvas already clipped to it), views wholly outside it are skipped.
void drawViewTree(View& root, Canvas& canvas, const DamageRegion* damage = nullptr);

class Window : public WindowServices {
public:
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The tree shown and fed with events; not owned. Null detaches.
    void setContentView(View* root);
    View* contentView() const { return router_ ? router_->root() : nullptr; }
    EventRouter* router() const { return router_.get(); }

    // False once the display connection was lost or the host's window vanished.
    virtual bool isAlive() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Resizes the window (the owner lays out its views itself).
    virtual void resize(int width, int height) = 0;
    virtual const Clock& clock() const = 0;

    // Draws the tree where views asked for it and shows what changed.
    void renderIfNeeded();
    // The picture as it is now (drawn first if needed); null without a buffer.
    std::shared_ptr<const Image> capture();
    // Frames drawn and shown so far, and the pixels the last one showed.
    std::uint64_t framesShown() const { return framesShown_; }
    const std::vector<PixelRect>& lastShownRects() const { return lastShown_; }

    // Called on every frame tick before drawing (animations ask for display here).
    std::function<void()> onFrame;
    // The user asked to close a top-level window.
    std::function<void()> onCloseRequest;
    // The window manager or host changed the size.
    std::function<void(int width, int height)> onResized;

protected:
    Window();
    // Draws into pixels the subclass owns (width × height, rows strideBytes apart).
    bool attachBackBuffer(std::uint32_t* pixels, int width, int height, int strideBytes);
    void detachBackBuffer();
    // Shows these rectangles of the back buffer as drawn.
    virtual void present(const std::vector<PixelRect>& rects) = 0;
    void forceRedraw() { forceRedraw_ = true; }
    CairoCanvas* backBuffer() const { return canvas_.get(); }

private:
    std::unique_ptr<EventRouter> router_;
    std::unique_ptr<CairoCanvas> canvas_;
    bool forceRedraw_ = true;
    std::uint64_t framesShown_ = 0;
    std::vector<PixelRect> lastShown_;
};

}  // namespace brunmoor::platform
