/*
 * Keeps one picture of the panel and brings it up to date with each snapshot. update makes a new
 * canvas when the size or scale changes, redraws everything when the old picture cannot be built
 * on, and otherwise clears and repaints only the rectangles that panelDamage finds against shows_,
 * the snapshot last drawn. The painter works in design units, the rectangles are in pixels.
 */
#include "ui/panel_backing.h"

#include "ui/panel_damage.h"

namespace brunmoor::ui {

platform::CairoCanvas* PanelBacking::update(const PanelSnapshot& s, float scale, int width, int height,
                                            const Painter& paint) {
    lastRedrawn_ = 0;
    if (!canvas_ || canvas_->width() != width || canvas_->height() != height || scale != scale_) {
        canvas_ = platform::CairoCanvas::create(width, height);
        scale_ = scale;
        valid_ = false;
        if (!canvas_) return nullptr;
    }
    if (!valid_) {
        redrawAll(s, paint);
        return canvas_.get();
    }
    const PanelDamage damage = panelDamage(shows_, s);
    if (damage.everything) {
        redrawAll(s, paint);
        return canvas_.get();
    }
    const std::vector<platform::Rect> rects = pixelRects(damage, scale);
    if (!rects.empty()) {
        // Cleared first: the panel's edges are not opaque everywhere, and
        // drawing over the old picture would darken them frame after frame.
        for (const platform::Rect& r : rects) {
            canvas_->clear({0.0, 0.0, 0.0, 0.0}, int(r.x), int(r.y), int(r.w), int(r.h));
            lastRedrawn_ += static_cast<long long>(r.w * r.h);
        }
        canvas_->save();
        // Added before the scale, since the rectangles are in pixels; the clip then keeps the
        // painter off pixels that were not cleared.
        for (const platform::Rect& r : rects) canvas_->addRect(r);
        canvas_->clip();
        canvas_->scale(scale, scale);
        paint(*canvas_, s, {rects, scale});
        canvas_->restore();
    }
    shows_ = s;
    return canvas_.get();
}

void PanelBacking::redrawAll(const PanelSnapshot& s, const Painter& paint) {
    canvas_->clear({0.0, 0.0, 0.0, 0.0});
    canvas_->save();
    canvas_->scale(scale_, scale_);
    paint(*canvas_, s, {});
    canvas_->restore();
    shows_ = s;
    // After a canvas error the next update starts over with a full redraw.
    valid_ = canvas_->ok();
    lastRedrawn_ = static_cast<long long>(canvas_->width()) * canvas_->height();
}

}  // namespace brunmoor::ui
