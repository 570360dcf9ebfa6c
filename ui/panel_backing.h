#pragma once
// The panel's picture at the window's pixel size, kept between frames. Each
// frame brings it up to the newest snapshot by redrawing only the rectangles
// whose look changed (panel_damage.h); the window then copies the part it
// shows. The picture is drawn with the same calls on the same kind of canvas
// as a direct drawing, so it holds the same pixels.

#include <functional>
#include <memory>

#include "platform/graphics/cairo_canvas.h"
#include "ui/panel_renderer.h"
#include "ui/panel_snapshot.h"

namespace brunmoor::ui {

class PanelBacking {
public:
    // Draws the panel of a snapshot into a canvas whose user space is the
    // design space; only what reaches into `area` needs drawing.
    using Painter = std::function<void(platform::Canvas& canvas, const PanelSnapshot& s, const PanelArea& area)>;

    // The picture of `s` at `scale`, width × height pixels; null when no
    // picture could be made (the caller then draws directly).
    platform::CairoCanvas* update(const PanelSnapshot& s, float scale, int width, int height, const Painter& paint);
    // The next update draws the whole picture again.
    void invalidate() { valid_ = false; }
    // Pixels the last update redrew.
    long long lastRedrawnPixels() const { return lastRedrawn_; }

private:
    void redrawAll(const PanelSnapshot& s, const Painter& paint);

    std::unique_ptr<platform::CairoCanvas> canvas_;
    PanelSnapshot shows_;
    float scale_ = 0.0f;
    bool valid_ = false;
    long long lastRedrawn_ = 0;
};

}  // namespace brunmoor::ui
