/*
 * Moves one root view between three homes: a child window made for a host, a window the owner
 * keeps, and a parent view. view_ carries ownership and is empty while a parent view holds the
 * view; liveView_ points to it throughout, so the methods work through that pointer. Attaching
 * starts by detaching, and detachFromParent undoes whichever attachment is active. While in a
 * window, the view's frame decides the size and syncWindowSize carries it over.
 */
#include "ui/brunmoor_mac_editor.h"

#include <cmath>
#include <new>

#include "platform/graphics/scaled_image_cache.h"
#include "platform/graphics/text_engine.h"
#include "platform/window/run_loop.h"
#include "platform/window/view.h"
#include "platform/window/window.h"
#include "platform/window/x11_window.h"
#include "ui/editor_scale.h"

namespace brunmoor::ui {

// liveView_ reads view_ rather than the parameter, which the move has already emptied. That relies
// on view_ being declared first.
BrunmoorMacEditor::BrunmoorMacEditor(std::unique_ptr<RootEditorView> view)
    : view_(std::move(view)), liveView_(view_.get()) {}

// Detaching has to come first: a parent view may own the view at this point, and detaching brings
// it back into view_ so that it can be freed here.
BrunmoorMacEditor::~BrunmoorMacEditor() {
    detachFromParent();
    view_.reset();
    liveView_ = nullptr;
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

void BrunmoorMacEditor::releaseSharedCaches() noexcept {
    platform::shutdownTextEngine();
    platform::ScaledImageCache::shutdown();
}

// A zero parent id returns before the detach, so an existing attachment stays. When the window
// cannot be created, the old attachment is already gone and the editor is left detached.
bool BrunmoorMacEditor::attachToHostWindow(std::uint64_t parentWindowId, platform::RunLoop& loop,
                                           const std::string& displayName) {
    if (!liveView_ || parentWindowId == 0) return false;
    detachFromParent();
    platform::WindowOptions options;
    options.parentWindowId = parentWindowId;
    options.displayName = displayName;
    getLogicalSize(options.width, options.height);
    std::unique_ptr<platform::X11Window> window = platform::X11Window::create(loop, options);
    if (!window) return false;
    attachToWindow(*window);
    // Moving the pointer does not move the window itself, so the window_ that attachToWindow has
    // just set stays valid.
    ownedWindow_ = std::move(window);
    return true;
}

void BrunmoorMacEditor::attachToWindow(platform::Window& window) {
    if (!liveView_) return;
    detachFromParent();
    liveView_->viewWillMoveToWindow(true);
    const platform::RectF f = liveView_->frame();
    liveView_->setFrame({0.0f, 0.0f, f.w, f.h});
    // The window gets a plain pointer here; view_ keeps ownership, unlike in attachToParentView.
    window.setContentView(liveView_);
    window_ = &window;
    syncWindowSize();
    // The callback holds this, so it must be cleared before the editor goes, which
    // detachFromParent does. The size is synced after the tick to pick up a zoom change made
    // during it.
    window.onFrame = [this] {
        liveView_->tick();
        syncWindowSize();
    };
    liveView_->viewDidMoveToWindow(true);
}

void BrunmoorMacEditor::attachToParentView(platform::View& parent) {
    if (!liveView_) return;
    detachFromParent();
    liveView_->viewWillMoveToWindow(true);
    const platform::RectF f = liveView_->frame();
    liveView_->setFrame({0.0f, 0.0f, f.w, f.h});
    // Ownership passes to the parent and view_ is empty until detachFromParent. No frame callback
    // is set, so ticks come only through frameTick.
    parent.addSubview(std::move(view_));
    parentView_ = &parent;
    liveView_->viewDidMoveToWindow(true);
}

void BrunmoorMacEditor::detachFromParent() {
    if (!liveView_ || !isAttached()) return;
    // Gestures end and the pointer is given back while the window that holds
    // the lock is still there; then the frames stop; then the window goes
    // (a window made here unregisters its run-loop handlers as it closes).
    liveView_->viewWillMoveToWindow(false);
    if (window_) window_->onFrame = nullptr;
    liveView_->viewDidMoveToWindow(false);
    if (window_) {
        window_->setContentView(nullptr);
        window_ = nullptr;
    }
    // Does nothing for a window the owner keeps. window_ is cleared by now, so no pointer to the
    // closed window remains.
    ownedWindow_.reset();
    if (parentView_) {
        std::unique_ptr<platform::View> back = parentView_->removeSubview(*liveView_);
        // The cast is valid because the view handed to this parent was a RootEditorView.
        view_.reset(static_cast<RootEditorView*>(back.release()));
        parentView_ = nullptr;
    }
}

void BrunmoorMacEditor::frameTick() {
    if (!liveView_) return;
    liveView_->tick();
    if (!window_) return;
    syncWindowSize();
    window_->renderIfNeeded();
}

void BrunmoorMacEditor::syncWindowSize() {
    if (!window_ || !liveView_) return;
    int w = 0, h = 0;
    getLogicalSize(w, h);
    // This runs on each frame, so the window is resized only when the whole-point size really
    // differs.
    if (window_->width() != w || window_->height() != h) window_->resize(w, h);
}

void BrunmoorMacEditor::setLogicalSize(int width, int height) {
    if (!liveView_) return;
    liveView_->applyLogicalSize(width, height, false);
    // The window takes the size the view settled on, which is read back from its frame, not the
    // numbers passed in.
    syncWindowSize();
}

void BrunmoorMacEditor::getLogicalSize(int& width, int& height) const {
    if (!liveView_) {
        width = kDesignWidth;
        height = kDesignHeight;
        return;
    }
    const platform::RectF f = liveView_->frame();
    width = roundToInt(f.w);
    height = roundToInt(f.h);
}

float BrunmoorMacEditor::currentScale() const { return liveView_ ? liveView_->uiScale() : 1.0f; }

void BrunmoorMacEditor::requestRedraw() {
    if (liveView_) liveView_->setNeedsDisplay();
}

void BrunmoorMacEditor::drawLiveSnapshot(platform::Canvas& canvas) {
    if (liveView_) liveView_->drawPanelInDesignSpace(canvas);
}

bool BrunmoorMacEditor::renderOffscreenPng(const std::string& path) {
    return liveView_ != nullptr && liveView_->exportOffscreenRetinaPng(path);
}

bool BrunmoorMacEditor::renderManualShowcasePngs(const std::string& folder) {
    return liveView_ != nullptr && liveView_->exportManualShowcasePngs(folder);
}

void BrunmoorMacEditor::drawLiveSnapshotInFlippedContext(platform::Canvas& canvas) {
    if (liveView_) liveView_->drawLiveCompositeWithOverlays(canvas);
}

}  // namespace brunmoor::ui
