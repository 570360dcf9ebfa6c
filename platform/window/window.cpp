#include "platform/window/window.h"

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image.h"

namespace brunmoor::platform {

namespace {

void drawView(View& view, Canvas& canvas) {
    if (view.isHidden()) {
        return;
    }
    const RectF f = view.frame();
    canvas.save();
    canvas.translate(f.x, f.y);
    canvas.addRect({0.0, 0.0, f.w, f.h});
    canvas.clip();
    view.draw(canvas);
    for (std::size_t i = 0; i < view.subviews().size(); ++i) {
        drawView(*view.subviews()[i], canvas);
    }
    canvas.restore();
}

}  // namespace

void drawViewTree(View& root, Canvas& canvas) { drawView(root, canvas); }

Window::Window() = default;

Window::~Window() = default;

void Window::setContentView(View* root) {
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
    const bool dirty = content && content->needsDisplay();
    if (!dirty && !forceRedraw_) {
        return;
    }
    forceRedraw_ = false;
    // An opaque root covering the buffer repaints every pixel anyway.
    const bool covered = content && content->isOpaque() && !content->isHidden() && content->frame().x <= 0.0f &&
                         content->frame().y <= 0.0f && content->frame().x + content->frame().w >= float(width()) &&
                         content->frame().y + content->frame().h >= float(height());
    if (!covered) {
        canvas_->clear({0.0, 0.0, 0.0, 1.0});
    }
    if (content) {
        drawViewTree(*content, *canvas_);
        content->clearNeedsDisplay();
    }
    canvas_->flush();
    present();
}

std::shared_ptr<const Image> Window::capture() {
    renderIfNeeded();
    return canvas_ ? canvas_->snapshot() : nullptr;
}

}  // namespace brunmoor::platform
