/*
 * Paints the latest picture stretched over the view and turns mouse callbacks into phased
 * gestures: setPicture stores the image and requests a repaint, draw reads what was stored, and
 * the three mouse overrides go through forward, which picks the phase.
 */
#include "ui/visualiser_canvas_view.h"

#include "platform/graphics/canvas.h"

namespace brunmoor::ui {

VisualiserCanvasView::VisualiserCanvasView(EditorFlavor flavor)
    : View(editorClassName("OrvalisMetalCanvasView", flavor)) {}

void VisualiserCanvasView::setPicture(std::shared_ptr<const platform::Image> picture) {
    picture_ = std::move(picture);
    setNeedsDisplay();
}

void VisualiserCanvasView::draw(platform::Canvas& canvas) {
    if (!picture_) return;
    const platform::RectF b = bounds();
    canvas.drawImage(*picture_, {0.0, 0.0, b.w, b.h});
}

void VisualiserCanvasView::forward(const platform::MouseEvent& e, CanvasMousePhase left, CanvasMousePhase right) {
    // Any button that is not Left is reported with the right-hand phase; there is no separate
    // phase for further buttons.
    if (onMouseGesture) onMouseGesture(e, e.button == platform::MouseButton::Left ? left : right);
}

void VisualiserCanvasView::mouseDown(const platform::MouseEvent& e) {
    forward(e, CanvasMousePhase::LeftDown, CanvasMousePhase::RightDown);
}
void VisualiserCanvasView::mouseDragged(const platform::MouseEvent& e) {
    forward(e, CanvasMousePhase::LeftDragged, CanvasMousePhase::RightDragged);
}
void VisualiserCanvasView::mouseUp(const platform::MouseEvent& e) {
    forward(e, CanvasMousePhase::LeftUp, CanvasMousePhase::RightUp);
}

}  // namespace brunmoor::ui
