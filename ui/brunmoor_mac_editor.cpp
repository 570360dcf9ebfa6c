#include "ui/brunmoor_mac_editor.h"

#include <cmath>
#include <new>

#include "ui/editor_scale.h"

namespace brunmoor::ui {

BrunmoorMacEditor::BrunmoorMacEditor(std::unique_ptr<RootEditorView> view) : view_(std::move(view)) {}

BrunmoorMacEditor::~BrunmoorMacEditor() {
    if (!view_) return;
    detachFromParent();
    view_.reset();
}

BrunmoorMacEditor* BrunmoorMacEditor::create(const EditorHostCallbacks& callbacks, float initialScale,
                                             EditorFlavor flavor, RootEditorServices services) noexcept {
    try {
        auto view = std::make_unique<RootEditorView>(callbacks, initialScale, flavor, std::move(services));
        return new BrunmoorMacEditor(std::move(view));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void BrunmoorMacEditor::destroy(BrunmoorMacEditor* editor) noexcept { delete editor; }

void BrunmoorMacEditor::detachFromParent() {
    if (!view_) return;
    view_->viewWillMoveToWindow(false);
    view_->viewDidMoveToWindow(false);
}

void BrunmoorMacEditor::setLogicalSize(int width, int height) {
    if (view_) view_->applyLogicalSize(width, height, false);
}

void BrunmoorMacEditor::getLogicalSize(int& width, int& height) const {
    if (!view_) {
        width = kDesignWidth;
        height = kDesignHeight;
        return;
    }
    const platform::RectF f = view_->frame();
    width = roundToInt(f.w);
    height = roundToInt(f.h);
}

float BrunmoorMacEditor::currentScale() const { return view_ ? view_->uiScale() : 1.0f; }

void BrunmoorMacEditor::requestRedraw() {
    if (view_) view_->setNeedsDisplay();
}

void BrunmoorMacEditor::drawLiveSnapshot(platform::Canvas& canvas) {
    if (view_) view_->drawPanelInDesignSpace(canvas);
}

}  // namespace brunmoor::ui
