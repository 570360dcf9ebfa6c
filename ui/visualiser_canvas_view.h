#pragma once
// The visualiser's area of the editor: shows the newest picture it was given
// and forwards every press, drag and release to the root view's tank
// gestures. The picture comes from the visualiser renderer; until one is
// given the panel behind it shows through.

#include <functional>
#include <memory>

#include "platform/graphics/image.h"
#include "platform/window/view.h"
#include "ui/editor_flavor.h"

namespace brunmoor::ui {

// Phases of a mouse event on the canvas.
enum class CanvasMousePhase { LeftDown = 0, LeftDragged, LeftUp, RightDown, RightDragged, RightUp };

class VisualiserCanvasView : public platform::View {
public:
    explicit VisualiserCanvasView(EditorFlavor flavor);

    // Called for every mouse event on the canvas; nothing happens when empty.
    std::function<void(const platform::MouseEvent&, CanvasMousePhase)> onMouseGesture;

    // The newest picture, drawn scaled into the bounds.
    void setPicture(std::shared_ptr<const platform::Image> picture);
    const platform::Image* picture() const { return picture_.get(); }

    // Paused while the editor has no window: frames produce no picture then.
    void setPaused(bool paused) { paused_ = paused; }
    bool isPaused() const { return paused_; }

    void draw(platform::Canvas& canvas) override;
    void mouseDown(const platform::MouseEvent& e) override;
    void mouseDragged(const platform::MouseEvent& e) override;
    void mouseUp(const platform::MouseEvent& e) override;

private:
    void forward(const platform::MouseEvent& e, CanvasMousePhase left, CanvasMousePhase right);

    std::shared_ptr<const platform::Image> picture_;
    bool paused_ = true;
};

}  // namespace brunmoor::ui
