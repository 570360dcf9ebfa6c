#include "ui/hud_overlay_view.h"

namespace brunmoor::ui {

HudOverlayView::HudOverlayView(EditorFlavor flavor) : View(editorClassName("OrvalisHudOverlayView", flavor)) {}

void HudOverlayView::setState(const HudOverlayState& state) {
    if (state == state_) return;
    state_ = state;
    setNeedsDisplay();
}

platform::View* HudOverlayView::hitTest(platform::PointF) { return nullptr; }

}  // namespace brunmoor::ui
