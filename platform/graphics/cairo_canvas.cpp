/*
 * Draws on a Cairo image surface of 32-bit premultiplied pixels, which the canvas either owns or
 * borrows from the caller. The do... methods turn canvas operations into Cairo calls, reading
 * alpha, line style and transform from the canvas's own state. The current path lives in the Cairo
 * context: fills, strokes, clips and gradients use it up, while images and text put it back
 * through PathKeeper. Text is laid out by a shared engine under its mutex. Code that reads the
 * pixels directly must call flush() first.
 */
#include "platform/graphics/cairo_canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/graphics/scaled_image_cache.h"
#include "platform/graphics/text_engine_pango.h"

namespace brunmoor::platform {
namespace {

cairo_line_cap_t toCairo(LineCap cap) {
    switch (cap) {
        case LineCap::Round: return CAIRO_LINE_CAP_ROUND;
        case LineCap::Square: return CAIRO_LINE_CAP_SQUARE;
        case LineCap::Butt: break;
    }
    // Butt shares this return with values outside the enum.
    return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t toCairo(LineJoin join) {
    switch (join) {
        case LineJoin::Round: return CAIRO_LINE_JOIN_ROUND;
        case LineJoin::Bevel: return CAIRO_LINE_JOIN_BEVEL;
        case LineJoin::Miter: break;
    }
    return CAIRO_LINE_JOIN_MITER;
}

// Canvas alpha is not mixed into the stops; the gradient fills apply it when they paint.
void addStops(cairo_pattern_t* pattern, std::span<const GradientStop> stops) {
    for (const GradientStop& s : stops)
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(s.offset, 0.0, 1.0), std::clamp(s.color.r, 0.0, 1.0),
                                          std::clamp(s.color.g, 0.0, 1.0), std::clamp(s.color.b, 0.0, 1.0),
                                          std::clamp(s.color.a, 0.0, 1.0));
}

// Wraps image pixels as a Cairo surface without copying; Cairo only reads it.
cairo_surface_t* wrapImage(const Image& image) {
    // Cairo's interface takes a mutable pointer, hence the const_cast. Rows are packed without
    // gaps, and the image must outlive the surface.
    return cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels().data())), CAIRO_FORMAT_ARGB32,
        image.width(), image.height(), image.width() * 4);
}

// Keeps the caller's current path across drawing that needs a path of its
// own (images and text are not path operations: a path being built around
// them must come out unchanged).
class PathKeeper {
public:
    // Cairo copies the path in user coordinates and transforms it again when it is appended. A
    // keeper must therefore be made before cairo_save and destroyed after cairo_restore, so that
    // both happen under the same matrix.
    explicit PathKeeper(cairo_t* cr) : cr_(cr), path_(cairo_has_current_point(cr) ? cairo_copy_path(cr) : nullptr) {}
    ~PathKeeper() {
        cairo_new_path(cr_);
        if (path_ != nullptr) {
            // A copy that failed is dropped, because appending it would put the context into an
            // error state.
            if (path_->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, path_);
            cairo_path_destroy(path_);
        }
    }
    PathKeeper(const PathKeeper&) = delete;
    PathKeeper& operator=(const PathKeeper&) = delete;

private:
    cairo_t* cr_;
    cairo_path_t* path_;
};

}  // namespace

// The surface points into `owned`, which must not be resized while the canvas lives; it stays
// empty when the caller supplies the pixels.
struct CairoCanvas::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::vector<std::uint32_t> owned;
};

// Gives a fully transparent canvas, or null when a side is out of range, the pixel memory cannot
// be had or Cairo reports an error.
std::unique_ptr<CairoCanvas> CairoCanvas::create(int width, int height) {
    if (width < 1 || height < 1 || width > Image::kMaxSide || height > Image::kMaxSide) return nullptr;
    auto* impl = new Impl;
    try {
        impl->owned.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    } catch (...) {
        delete impl;
        return nullptr;
    }
    std::uint32_t* pixels = impl->owned.data();
    impl->surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                        CAIRO_FORMAT_ARGB32, width, height, width * 4);
    impl->cr = cairo_create(impl->surface);
    // cairo_create never returns null and takes over the surface's error, so this one check covers
    // both objects.
    if (cairo_status(impl->cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(impl->cr);
        cairo_surface_destroy(impl->surface);
        delete impl;
        return nullptr;
    }
    return std::unique_ptr<CairoCanvas>(new CairoCanvas(impl, pixels, width, height, width * 4));
}

// Draws straight into the caller's pixels, which keep their content and must outlive the canvas.
// The stride is in bytes: at width 100, 400 and 416 are accepted, while 396 is too short and 402
// is not a multiple of 4.
std::unique_ptr<CairoCanvas> CairoCanvas::createForPixels(std::uint32_t* pixels, int width, int height,
                                                          int strideBytes) {
    if (pixels == nullptr || width < 1 || height < 1 || width > Image::kMaxSide || height > Image::kMaxSide ||
        strideBytes < width * 4 || strideBytes % 4 != 0)
        return nullptr;
    auto* impl = new Impl;
    impl->surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                        CAIRO_FORMAT_ARGB32, width, height, strideBytes);
    impl->cr = cairo_create(impl->surface);
    if (cairo_status(impl->cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(impl->cr);
        cairo_surface_destroy(impl->surface);
        delete impl;
        return nullptr;
    }
    return std::unique_ptr<CairoCanvas>(new CairoCanvas(impl, pixels, width, height, strideBytes));
}

// Takes ownership of `impl`; the factories pass it only after the context has proved healthy.
CairoCanvas::CairoCanvas(Impl* impl, std::uint32_t* pixels, int width, int height, int stride)
    : impl_(impl), pixels_(pixels), width_(width), height_(height), stride_(stride) {
    cairo_set_antialias(impl_->cr, CAIRO_ANTIALIAS_GOOD);
}

CairoCanvas::~CairoCanvas() {
    // The context goes before its surface, and the surface before the pixel memory that `delete`
    // frees.
    cairo_destroy(impl_->cr);
    cairo_surface_destroy(impl_->surface);
    delete impl_;
}

void CairoCanvas::flush() noexcept { cairo_surface_flush(impl_->surface); }

// Sets the whole surface whatever the transform, clip or canvas alpha. The SOURCE operator
// replaces pixels, so a transparent colour erases instead of blending. cairo_paint does not touch
// the path, so no PathKeeper is needed.
void CairoCanvas::clear(Color color) noexcept {
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_paint(cr);
    cairo_restore(cr);
}

void CairoCanvas::clear(Color color, int x, int y, int width, int height) noexcept {
    using Wide = long long;
    // Cuts the rectangle to the canvas, in a wide type so that x + width cannot overflow. On a
    // canvas 100 wide, x = -10 with width 30 gives 0 to 20; x = 150 gives 100 to 100, which is
    // empty. A negative width counts as zero.
    const Wide x0 = std::clamp<Wide>(x, 0, width_);
    const Wide y0 = std::clamp<Wide>(y, 0, height_);
    const Wide x1 = std::clamp<Wide>(Wide(x) + std::max(0, width), x0, width_);
    const Wide y1 = std::clamp<Wide>(Wide(y) + std::max(0, height), y0, height_);
    if (x1 == x0 || y1 == y0) return;
    cairo_t* cr = impl_->cr;
    // Declared before cairo_save, so the path returns after the identity matrix below has been
    // undone.
    PathKeeper keeper(cr);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, double(x0), double(y0), double(x1 - x0), double(y1 - y0));
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_fill(cr);
    cairo_restore(cr);
}

void CairoCanvas::drawCanvas(CairoCanvas& source, Point at) noexcept {
    // A canvas cannot be its own source here, and a position that is not finite would spoil the
    // context's matrix.
    if (&source == this || !std::isfinite(at.x) || !std::isfinite(at.y)) return;
    source.flush();
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    // The position is in user units, so the current transform and clip apply to the copied canvas.
    cairo_set_source_surface(cr, source.impl_->surface, at.x, at.y);
    cairo_paint_with_alpha(cr, alpha());
    cairo_restore(cr);
}

// Cairo errors stick: after the first one the context ignores further drawing, so one check after
// a batch of calls is enough.
bool CairoCanvas::ok() const noexcept { return cairo_status(impl_->cr) == CAIRO_STATUS_SUCCESS; }

std::shared_ptr<const Image> CairoCanvas::snapshot() {
    flush();
    if (!ok()) return nullptr;
    std::vector<std::uint32_t> copy(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    // Copied row by row, because a borrowed buffer may have padding. With width 100 and stride
    // 416, row 2 is read from byte 832 and written at pixel 200.
    for (int y = 0; y < height_; ++y)
        std::memcpy(copy.data() + static_cast<std::size_t>(y) * width_,
                    reinterpret_cast<const unsigned char*>(pixels_) + static_cast<std::size_t>(y) * stride_,
                    static_cast<std::size_t>(width_) * 4);
    return Image::fromArgb32(std::move(copy), width_, height_);
}

// The path is not part of Cairo's saved state: one built after a save is still there after the
// restore.
void CairoCanvas::doSave() { cairo_save(impl_->cr); }
void CairoCanvas::doRestore() { cairo_restore(impl_->cr); }

void CairoCanvas::doSetTransform(const Affine& t) {
    // The field order is Cairo's, with yx before xy. The matrix replaces the current one and is
    // not multiplied onto it.
    cairo_matrix_t m{t.xx, t.yx, t.xy, t.yy, t.x0, t.y0};
    // The base class lets only invertible transforms through; a product of
    // tiny scales can still be singular, which would put Cairo in an error
    // state for good, so check here too.
    cairo_matrix_t probe = m;
    // Inverting overwrites its argument, hence the copy. On a singular matrix the previous
    // transform stays in force.
    if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) return;
    cairo_set_matrix(impl_->cr, &m);
}

void CairoCanvas::doBeginPath() { cairo_new_path(impl_->cr); }
// Points are transformed as they are added, so a later change of transform does not move them.
void CairoCanvas::doMoveTo(Point p) { cairo_move_to(impl_->cr, p.x, p.y); }

void CairoCanvas::doLineTo(Point p) {
    // Core Graphics starts a subpath at a lineTo without a current point;
    // Cairo does the same with line_to when there is none.
    cairo_line_to(impl_->cr, p.x, p.y);
}

void CairoCanvas::doCurveTo(Point c1, Point c2, Point end) {
    // Without a current point the curve starts at its first control point.
    if (!cairo_has_current_point(impl_->cr)) cairo_move_to(impl_->cr, c1.x, c1.y);
    cairo_curve_to(impl_->cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}

void CairoCanvas::doArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    // The flag selects falling angles. From 0 to pi/2, cairo_arc sweeps a quarter turn, while
    // cairo_arc_negative goes the other way round through three quarters.
    if (clockwise)
        cairo_arc_negative(impl_->cr, center.x, center.y, radius, startAngle, endAngle);
    else
        cairo_arc(impl_->cr, center.x, center.y, radius, startAngle, endAngle);
}

void CairoCanvas::doClosePath() { cairo_close_path(impl_->cr); }

void CairoCanvas::doAddEllipse(Rect r) {
    cairo_t* cr = impl_->cr;
    // The ellipse is built under a scaled matrix and the matrix restored
    // before any stroke, so the line keeps one width all round.
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    // The unit circle is moved and stretched onto the rectangle: for x 10, y 20, w 40, h 20 the
    // centre is (30, 30) and the scales are 20 and 10.
    cairo_translate(cr, r.x + 0.5 * r.w, r.y + 0.5 * r.h);
    cairo_scale(cr, 0.5 * r.w, 0.5 * r.h);
    // Keeps Cairo from joining the previous point to the start of the arc with a line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * 3.14159265358979323846);
    cairo_close_path(cr);
    cairo_set_matrix(cr, &saved);
}

void CairoCanvas::doFill(Color c) {
    cairo_t* cr = impl_->cr;
    // The colour's own alpha and the canvas alpha multiply: 0.5 and 0.5 paint at 0.25.
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha());
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // Uses up the path, so stroking the same shape afterwards means building it again.
    cairo_fill(cr);
}

void CairoCanvas::doStroke(Color c) {
    cairo_t* cr = impl_->cr;
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha());
    // The line style is kept by the canvas, not in Cairo, and is handed over at each stroke. The
    // width is in user units, so the transform scales it.
    cairo_set_line_width(cr, lineWidth());
    cairo_set_line_cap(cr, toCairo(lineCap()));
    cairo_set_line_join(cr, toCairo(lineJoin()));
    cairo_stroke(cr);
}

void CairoCanvas::doClip() {
    cairo_set_fill_rule(impl_->cr, CAIRO_FILL_RULE_WINDING);
    // Intersects with the clip already set and uses up the path; the clip can grow again only
    // through doRestore.
    cairo_clip(impl_->cr);
}

void CairoCanvas::doClipAll() {
    cairo_t* cr = impl_->cr;
    cairo_new_path(cr);
    // An empty clip region: nothing drawn shows until the clip is restored.
    cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
}

void CairoCanvas::doFillLinearGradient(Point from, Point to, std::span<const GradientStop> stops) {
    cairo_t* cr = impl_->cr;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    addStops(pattern, stops);
    cairo_save(cr);
    // The path becomes a temporary clip and the gradient is painted through it, because
    // cairo_paint_with_alpha can apply the canvas alpha and cairo_fill cannot.
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, alpha());
    cairo_restore(cr);
    // Drops this method's reference; the context's own went with the restore.
    cairo_pattern_destroy(pattern);
}

void CairoCanvas::doFillRadialGradient(Point c0, double r0, Point c1, double r1,
                                       std::span<const GradientStop> stops) {
    cairo_t* cr = impl_->cr;
    // Offset 0 lies on the first circle and offset 1 on the second; the rest works as for the
    // linear gradient.
    cairo_pattern_t* pattern = cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1);
    addStops(pattern, stops);
    cairo_save(cr);
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, alpha());
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

void CairoCanvas::doDrawImage(const Image& image, Rect dst) {
    cairo_t* cr = impl_->cr;
    const Affine& t = transform();
    // Drawn at a steady upright scale (the editor's zoom), the image comes
    // from the shared copy made at exactly the destination's pixel size.
    std::shared_ptr<const Image> scaledCopy;
    // Points at the caller's image or into scaledCopy, which keeps the pixels alive until the
    // surface is gone.
    const Image* source = &image;
    // Rotated, skewed or mirrored drawing skips the cache and leaves the resampling to Cairo.
    if (t.xy == 0.0 && t.yx == 0.0 && t.xx > 0.0 && t.yy > 0.0) {
        // A destination 100 wide at zoom 1.5 asks for a copy 150 pixels wide. The scale below is
        // then 100 / 150, which the zoom brings back to one image pixel per device pixel.
        const double pw = dst.w * t.xx;
        const double ph = dst.h * t.yy;
        const long w = std::lround(pw);
        const long h = std::lround(ph);
        if (w >= 1 && h >= 1 && w <= Image::kMaxSide && h <= Image::kMaxSide &&
            (w != image.width() || h != image.height())) {
            scaledCopy = ScaledImageCache::shared().scaled(image, static_cast<int>(w), static_cast<int>(h));
            // Without a copy the original is drawn and scaled by Cairo.
            if (scaledCopy) source = scaledCopy.get();
        }
    }
    cairo_surface_t* surface = wrapImage(*source);
    // Checked before use, since a failed surface set as source would put the context into a
    // lasting error.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    PathKeeper keeper(cr);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, dst.x, dst.y, dst.w, dst.h);
    cairo_clip(cr);
    cairo_translate(cr, dst.x, dst.y);
    cairo_scale(cr, dst.w / source->width(), dst.h / source->height());
    cairo_set_source_surface(cr, surface, 0.0, 0.0);
    // This pattern belongs to the context and must not be destroyed here.
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // Repeats the edge pixels outwards, so filtering does not blend the border with transparency;
    // the clip keeps the repeats out of sight.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha());
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

namespace {

// Draws a laid-out text at (x, y) clipped to box. Colour glyphs (emoji)
// ignore the source colour, so under a context alpha below 1 the text is
// drawn as a group and the alpha applied to the group.
void showLayout(cairo_t* cr, PangoLayout* layout, Rect box, Color color, double contextAlpha) {
    PathKeeper keeper(cr);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_clip(cr);
    const bool group = contextAlpha < 1.0;
    if (group) cairo_push_group(cr);
    // In a group the text keeps its own alpha and the canvas alpha follows when the group is
    // painted. With 0.8 and 0.5, plain glyphs end at 0.4 either way.
    cairo_set_source_rgba(cr, color.r, color.g, color.b, group ? color.a : color.a * contextAlpha);
    // Pango places the layout's top left corner at the current point.
    cairo_move_to(cr, box.x, box.y);
    pango_cairo_show_layout(cr, layout);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, contextAlpha);
    }
    cairo_restore(cr);
}

}  // namespace

void CairoCanvas::doDrawTextLine(std::string_view text, Rect box, const Font& font, Color color,
                                 TextAlign align) {
    auto& engine = detail::TextEngine::instance();
    // Held until the text is drawn. The layout is declared after the lock, so it is also released
    // while the mutex is still held.
    std::lock_guard lock(engine.mutex());
    const detail::LayoutRef layout =
        engine.layoutLocked({text, font, detail::LayoutMode::Line, box.w, align});
    showLayout(impl_->cr, layout.get(), box, color, alpha());
}

// Wraps at the box's width, left aligned; lines below the box are cut off by the clip in
// showLayout.
void CairoCanvas::doDrawTextWrapped(std::string_view text, Rect box, const Font& font, Color color) {
    auto& engine = detail::TextEngine::instance();
    std::lock_guard lock(engine.mutex());
    const detail::LayoutRef layout =
        engine.layoutLocked({text, font, detail::LayoutMode::Wrapped, box.w, TextAlign::Left});
    showLayout(impl_->cr, layout.get(), box, color, alpha());
}

TextExtent CairoCanvas::doMeasureText(std::string_view text, const Font& font, double wrapWidth) {
    auto& engine = detail::TextEngine::instance();
    std::lock_guard lock(engine.mutex());
    // A wrap width of zero or less measures the text at its natural width.
    const detail::LayoutMode mode = wrapWidth > 0.0 ? detail::LayoutMode::Wrapped : detail::LayoutMode::Natural;
    const detail::LayoutRef layout = engine.layoutLocked({text, font, mode, wrapWidth, TextAlign::Left});
    int w = 0;
    int h = 0;
    pango_layout_get_size(layout.get(), &w, &h);
    // Pango sizes are in units of 1/1024: 15360 gives 15.0.
    return {static_cast<double>(w) / PANGO_SCALE, static_cast<double>(h) / PANGO_SCALE};
}

}  // namespace brunmoor::platform
