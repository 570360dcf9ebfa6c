/*
 * Draws a window's view tree into the back buffer its subclass supplies and hands over the pixels
 * that changed. A frame goes through fixed stages: visible views are told it is coming, their
 * redraw marks are gathered into one damage region, the tree is drawn clipped to that region, the
 * marks are cleared and the pieces are presented. Attaching a buffer or swapping the content view
 * sets a flag that makes the next frame a full one.
 */
#include "platform/window/window.h"

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image.h"

namespace brunmoor::platform {

namespace {

// `origin` is the window position of the parent's coordinate origin.
void drawView(View& view, Canvas& canvas, PointF origin, const DamageRegion* damage) {
    if (view.isHidden()) {
        return;
    }
    const RectF f = view.frame();
    // Skipping here drops the whole subtree, which loses nothing because children are clipped to
    // this frame anyway.
    if (damage && !damage->intersects({origin.x + f.x, origin.y + f.y, f.w, f.h})) {
        return;
    }
    canvas.save();
    canvas.translate(f.x, f.y);
    canvas.addRect({0.0, 0.0, f.w, f.h});
    canvas.clip();
    view.draw(canvas);
    const PointF inner{origin.x + f.x, origin.y + f.y};
    for (std::size_t i = 0; i < view.subviews().size(); ++i) {
        drawView(*view.subviews()[i], canvas, inner, damage);
    }
    canvas.restore();
}

void tellWillDraw(View& view) {
    if (view.isHidden()) {
        return;
    }
    view.viewWillDraw();
    // A handler may change the children; walk by index.
    for (std::size_t i = 0; i < view.subviews().size(); ++i) {
        tellWillDraw(*view.subviews()[i]);
    }
}

// What the visible views asked to have drawn, in window coordinates.
void collectDamage(const View& view, PointF origin, DamageRegion& damage) {
    if (view.isHidden()) {
        return;
    }
    const RectF f = view.frame();
    const PointF o{origin.x + f.x, origin.y + f.y};
    if (view.needsDisplayEverywhere()) {
        damage.add({o.x, o.y, f.w, f.h});
    } else {
        for (const RectF& r : view.dirtyRects()) {
            // A frame at 10, 20 with a dirty part at 5, 5 damages the window at 15, 25.
            damage.add({o.x + r.x, o.y + r.y, r.w, r.h});
        }
    }
    for (const auto& child : view.subviews()) {
        collectDamage(*child, o, damage);
    }
}

// Above this share of the window, one whole frame costs no more than the pieces.
constexpr double kWholeFrameShare = 0.9;

}  // namespace

void drawViewTree(View& root, Canvas& canvas, const DamageRegion* damage) { drawView(root, canvas, {}, damage); }

Window::Window() = default;

Window::~Window() = default;

void Window::setContentView(View* root) {
    // The old router goes first, so that one root is not held by two routers at once.
    router_.reset();
    if (root) {
        router_ = std::make_unique<EventRouter>(*root, this);
        root->setNeedsDisplay();
    }
    forceRedraw_ = true;
}

bool Window::attachBackBuffer(std::uint32_t* pixels, int width, int height, int strideBytes) {
    canvas_ = CairoCanvas::createForPixels(pixels, width, height, strideBytes);
    forceRedraw_ = true;
    return canvas_ != nullptr;
}

void Window::detachBackBuffer() { canvas_.reset(); }

void Window::renderIfNeeded() {
    if (!canvas_ || !isAlive()) {
        return;
    }
    View* content = contentView();
    if (content) {
        // Runs before the damage is collected, so parts marked in viewWillDraw still belong to
        // this frame.
        tellWillDraw(*content);
    }
    DamageRegion damage(width(), height());
    if (forceRedraw_) {
        damage.addAll();
    } else if (content) {
        collectDamage(*content, {}, damage);
    }
    if (damage.isEmpty()) {
        // Only hidden views asked: showing them again redraws their place.
        if (content) content->clearNeedsDisplay();
        return;
    }
    forceRedraw_ = false;
    // At 1080 by 720 the limit is 699,840 pixels; damage above that becomes one full frame.
    if (double(damage.area()) > kWholeFrameShare * double(width()) * double(height())) {
        damage.addAll();
    }
    const bool whole = damage.coversAll();
    // An opaque root covering the buffer repaints every pixel anyway.
    const bool covered = content && content->isOpaque() && !content->isHidden() && content->frame().x <= 0.0f &&
                         content->frame().y <= 0.0f && content->frame().x + content->frame().w >= float(width()) &&
                         content->frame().y + content->frame().h >= float(height());
    canvas_->save();
    // Views draw as if their whole bounds were wanted; this clip keeps the pixels outside the
    // damage as the last frame left them.
    if (!whole) {
        for (const PixelRect& r : damage.pieces()) {
            canvas_->addRect({double(r.x), double(r.y), double(r.w), double(r.h)});
        }
        canvas_->clip();
    }
    // Without an opaque root the damaged pixels are painted black first, or translucent views
    // would blend over the previous frame.
    if (!covered) {
        if (whole) {
            canvas_->clear({0.0, 0.0, 0.0, 1.0});
        } else {
            for (const PixelRect& r : damage.pieces()) {
                canvas_->fillRect({double(r.x), double(r.y), double(r.w), double(r.h)}, {0.0, 0.0, 0.0, 1.0});
            }
        }
    }
    if (content) {
        drawViewTree(*content, *canvas_, whole ? nullptr : &damage);
        content->clearNeedsDisplay();
    }
    canvas_->restore();
    canvas_->flush();
    lastShown_ = damage.pieces();
    ++framesShown_;
    present(lastShown_);
}

std::shared_ptr<const Image> Window::capture() {
    renderIfNeeded();
    return canvas_ ? canvas_->snapshot() : nullptr;
}

}  // namespace brunmoor::platform
