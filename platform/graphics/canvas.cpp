/*
 * Stands between callers and a drawing backend: public calls check their arguments, then reach the
 * backend through virtual do* methods. The graphics state lives in state_, with saved copies on
 * stack_ that move in step with the backend's own save and restore. Path calls pass geometry on as
 * it comes, while two flags record whether the path is still valid and still empty. Painting calls
 * read and reset those flags and clear the backend's path, so a path serves one painting call. A
 * suppressed state holds back painting until a restore brings back an unsuppressed one.
 */
#include "platform/graphics/canvas.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/graphics/image.h"
#include "platform/graphics/text_sanitize.h"

namespace brunmoor::platform {
namespace {

bool finite(double v) noexcept { return std::isfinite(v); }

bool coordinateOk(double v) noexcept { return finite(v) && std::fabs(v) <= Canvas::kMaxCoordinate; }

// Position and size are bounded separately, so with x and w both at 1.0e6 the right edge reaches
// 2.0e6: beyond kMaxCoordinate, but finite.
bool rectOk(const Rect& r) noexcept {
    return coordinateOk(r.x) && coordinateOk(r.y) && coordinateOk(r.w) && coordinateOk(r.h) && r.w > 0.0 &&
           r.h > 0.0;
}

bool colorOk(const Color& c) noexcept { return finite(c.r) && finite(c.g) && finite(c.b) && finite(c.a); }

// Call after colorOk: std::clamp lets a NaN through, since NaN compares false with both limits.
Color clampColor(Color c) noexcept {
    return {std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0),
            std::clamp(c.a, 0.0, 1.0)};
}

bool fontOk(const Font& f) noexcept { return finite(f.size) && f.size > 0.0 && f.size <= 4096.0; }

// The newest transform acts on the point first: scale(2, 2) then translate(10, 0) gives x0 = 2·10
// + 0 = 20, so user x = 1 lands at device x = 2 + 20 = 22.
Affine multiply(const Affine& m, const Affine& n) noexcept {
    // m followed by n in user space: device = m(n(p)).
    return {m.xx * n.xx + m.xy * n.yx, m.yx * n.xx + m.yy * n.yx, m.xx * n.xy + m.xy * n.yy,
            m.yx * n.xy + m.yy * n.yy, m.xx * n.x0 + m.xy * n.y0 + m.x0, m.yx * n.x0 + m.yy * n.y0 + m.y0};
}

}  // namespace

Canvas::Canvas() = default;
Canvas::~Canvas() = default;

void Canvas::save() {
    stack_.push_back(state_);
    doSave();
}

void Canvas::restore() {
    // Returning before doRestore() keeps the backend from popping a state that has no partner on
    // stack_.
    if (stack_.empty()) return;
    state_ = stack_.back();
    stack_.pop_back();
    doRestore();
}

void Canvas::applyTransform(const Affine& t) {
    state_.transform = multiply(state_.transform, t);
    // A transform that squashes everything to nothing (or overflows) cannot
    // be drawn through, nor undone by a backend: draw nothing until restore.
    const Affine& m = state_.transform;
    const double det = m.xx * m.yy - m.xy * m.yx;
    // The determinant is the factor by which areas grow: from identity, scale(1e-3, 1e-3) gives
    // 1e-6 and still draws, while scale(1e-7, 1e-7) gives 1e-14 and suppresses. Scaling back up
    // later does not lift the flag.
    if (!finite(det) || std::fabs(det) < 1e-12 || !finite(m.x0) || !finite(m.y0)) state_.suppressed = true;
    if (!state_.suppressed) doSetTransform(state_.transform);
}

void Canvas::translate(double dx, double dy) {
    if (!finite(dx) || !finite(dy)) {
        // The transform keeps its last value here, so the bad offset never enters the matrix.
        state_.suppressed = true;
        return;
    }
    applyTransform({1.0, 0.0, 0.0, 1.0, dx, dy});
}

void Canvas::scale(double sx, double sy) {
    if (!finite(sx) || !finite(sy) || sx == 0.0 || sy == 0.0) {
        state_.suppressed = true;
        return;
    }
    applyTransform({sx, 0.0, 0.0, sy, 0.0, 0.0});
}

void Canvas::setAlpha(double alpha) { state_.alpha = finite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 0.0; }

// A bad width becomes 0, which stroke() tests for. Backends read line style through the getters
// when they stroke, so nothing is forwarded here.
void Canvas::setLineWidth(double width) { state_.lineWidth = finite(width) && width > 0.0 ? width : 0.0; }
void Canvas::setLineCap(LineCap cap) { state_.cap = cap; }
void Canvas::setLineJoin(LineJoin join) { state_.join = join; }

// ---- path ----

void Canvas::beginPath() {
    pathValid_ = true;
    pathEmpty_ = true;
    doBeginPath();
}

bool Canvas::pathPointOk(Point p) noexcept {
    if (coordinateOk(p.x) && coordinateOk(p.y)) return true;
    // The mark outlasts this call: later points are dropped too, until beginPath() or a painting
    // call resets it, so a half-built shape is not painted.
    markPathInvalid();
    return false;
}

void Canvas::moveTo(double x, double y) {
    if (!pathValid_ || !pathPointOk({x, y})) return;
    pathEmpty_ = false;
    doMoveTo({x, y});
}

void Canvas::lineTo(double x, double y) {
    if (!pathValid_ || !pathPointOk({x, y})) return;
    pathEmpty_ = false;
    doLineTo({x, y});
}

void Canvas::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!pathValid_ || !pathPointOk({x1, y1}) || !pathPointOk({x2, y2}) || !pathPointOk({x3, y3})) return;
    pathEmpty_ = false;
    doCurveTo({x1, y1}, {x2, y2}, {x3, y3});
}

void Canvas::arc(double cx, double cy, double radius, double startAngle, double endAngle, bool clockwise) {
    if (!pathValid_) return;
    // A zero radius is accepted, a negative one spoils the whole path. Angles may reach 1.0e4
    // radians either way, about 1,591 turns.
    if (!pathPointOk({cx, cy}) || !coordinateOk(radius) || radius < 0.0 || !finite(startAngle) ||
        !finite(endAngle) || std::fabs(startAngle) > 1.0e4 || std::fabs(endAngle) > 1.0e4) {
        markPathInvalid();
        return;
    }
    pathEmpty_ = false;
    doArc({cx, cy}, radius, startAngle, endAngle, clockwise);
}

void Canvas::closePath() {
    if (!pathValid_ || pathEmpty_) return;
    doClosePath();
}

void Canvas::addRect(Rect r) {
    // Unlike a bad point, a bad rectangle leaves the path valid, so other shapes in the same path
    // are still painted.
    if (!pathValid_ || !rectOk(r)) return;
    pathEmpty_ = false;
    doMoveTo({r.x, r.y});
    doLineTo({r.x + r.w, r.y});
    doLineTo({r.x + r.w, r.y + r.h});
    doLineTo({r.x, r.y + r.h});
    doClosePath();
}

void Canvas::addRoundedRect(Rect r, double radius) {
    if (!pathValid_ || !rectOk(r)) return;
    if (!finite(radius)) radius = 0.0;
    // A 40 by 10 rectangle with radius 8 gets 5, so neighbouring corners meet without overlapping.
    // A negative radius becomes 0 and takes the plain rectangle branch.
    radius = std::clamp(radius, 0.0, 0.5 * std::min(r.w, r.h));
    if (radius <= 0.0) {
        addRect(r);
        return;
    }
    constexpr double kPi = 3.14159265358979323846;
    pathEmpty_ = false;
    const double x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
    // Corners clockwise on screen from the top left; increasing angles turn
    // clockwise in this y-down space.
    doArc({x0 + radius, y0 + radius}, radius, kPi, 1.5 * kPi, false);
    // No edge is drawn explicitly: the line that joins the current point to an arc's start forms
    // it, here the top edge from x0 + radius to x1 - radius. The order of the arcs therefore
    // matters.
    doArc({x1 - radius, y0 + radius}, radius, 1.5 * kPi, 2.0 * kPi, false);
    doArc({x1 - radius, y1 - radius}, radius, 0.0, 0.5 * kPi, false);
    doArc({x0 + radius, y1 - radius}, radius, 0.5 * kPi, kPi, false);
    doClosePath();
}

void Canvas::addEllipse(Rect r) {
    if (!pathValid_ || !rectOk(r)) return;
    pathEmpty_ = false;
    doAddEllipse(r);
}

// ---- painting ----

bool Canvas::takePathForPainting() noexcept {
    // Read the flags before resetting them; the reset happens even when nothing is drawable, so an
    // invalid path spoils one painting call only.
    const bool drawable = pathValid_ && !pathEmpty_ && !state_.suppressed;
    pathValid_ = true;
    pathEmpty_ = true;
    return drawable;
}

void Canvas::fill(Color c) {
    // takePathForPainting() must come first in the condition, or a bad colour would leave the path
    // unconsumed.
    if (takePathForPainting() && colorOk(c)) doFill(clampColor(c));
    // Needed even when nothing was drawn: the backend may hold points sent before the path became
    // invalid.
    doBeginPath();
}

void Canvas::stroke(Color c) {
    if (takePathForPainting() && colorOk(c) && state_.lineWidth > 0.0) doStroke(clampColor(c));
    doBeginPath();
}

void Canvas::clip() {
    // takePathForPainting() would merge suppressed with empty or invalid, which need different
    // handling here.
    const bool valid = pathValid_;
    const bool empty = pathEmpty_;
    pathValid_ = true;
    pathEmpty_ = true;
    // Skipping the clip loses nothing: suppression ends only with a restore, which also brings
    // back the clip saved with that state.
    if (state_.suppressed) {
        doBeginPath();
        return;
    }
    // An empty or invalid path leaves nothing visible, as clipping to an empty
    // region does.
    if (valid && !empty)
        doClip();
    else
        doClipAll();
    doBeginPath();
}

namespace {

bool stopsOk(std::span<const GradientStop> stops) noexcept {
    // A gradient without stops has no colour to paint. Offsets and colours are checked for being
    // finite, not for lying in 0..1.
    if (stops.empty()) return false;
    return std::all_of(stops.begin(), stops.end(),
                       [](const GradientStop& s) { return finite(s.offset) && colorOk(s.color); });
}

}  // namespace

void Canvas::fillLinearGradient(Point from, Point to, std::span<const GradientStop> stops) {
    const bool drawable = takePathForPainting();
    if (drawable && stopsOk(stops) && coordinateOk(from.x) && coordinateOk(from.y) && coordinateOk(to.x) &&
        coordinateOk(to.y))
        doFillLinearGradient(from, to, stops);
    doBeginPath();
}

void Canvas::fillRadialGradient(Point c0, double r0, Point c1, double r1, std::span<const GradientStop> stops) {
    const bool drawable = takePathForPainting();
    // Zero radii pass, and r0 may exceed r1.
    if (drawable && stopsOk(stops) && coordinateOk(c0.x) && coordinateOk(c0.y) && coordinateOk(c1.x) &&
        coordinateOk(c1.y) && coordinateOk(r0) && coordinateOk(r1) && r0 >= 0.0 && r1 >= 0.0)
        doFillRadialGradient(c0, r0, c1, r1, stops);
    doBeginPath();
}

// ---- shorthands ----

void Canvas::fillRect(Rect r, Color c) {
    // Drops any path the caller had begun. If addRect() then rejects r, the path stays empty and
    // fill() draws nothing.
    beginPath();
    addRect(r);
    fill(c);
}

void Canvas::fillRoundedRect(Rect r, double radius, Color c) {
    beginPath();
    addRoundedRect(r, radius);
    fill(c);
}

void Canvas::strokeRoundedRect(Rect r, double radius, Color c) {
    beginPath();
    addRoundedRect(r, radius);
    stroke(c);
}

void Canvas::fillEllipse(Rect r, Color c) {
    beginPath();
    addEllipse(r);
    fill(c);
}

void Canvas::strokeEllipse(Rect r, Color c) {
    beginPath();
    addEllipse(r);
    stroke(c);
}

void Canvas::strokeLine(Point from, Point to, Color c) {
    beginPath();
    moveTo(from.x, from.y);
    lineTo(to.x, to.y);
    stroke(c);
}

// ---- images ----

void Canvas::drawImage(const Image& image, Rect dst) {
    if (state_.suppressed || !rectOk(dst) || image.width() <= 0 || image.height() <= 0) return;
    doDrawImage(image, dst);
}

// ---- text ----

void Canvas::drawTextLine(std::string_view utf8, Rect box, const Font& font, Color color, TextAlign align) {
    if (state_.suppressed || !rectOk(box) || !fontOk(font) || !colorOk(color)) return;
    // This string owns the bytes behind the view given to the backend, which is valid only during
    // that call.
    const std::string text = sanitizeText(utf8, TextLines::Single, kMaxTextBytes);
    if (text.empty()) return;
    doDrawTextLine(text, box, font, clampColor(color), align);
}

void Canvas::drawTextWrapped(std::string_view utf8, Rect box, const Font& font, Color color) {
    if (state_.suppressed || !rectOk(box) || !fontOk(font) || !colorOk(color)) return;
    const std::string text = sanitizeText(utf8, TextLines::Multiple, kMaxTextBytes);
    if (text.empty()) return;
    doDrawTextWrapped(text, box, font, clampColor(color));
}

TextExtent Canvas::measureText(std::string_view utf8, const Font& font, double wrapWidth) {
    // Suppression is not tested, so layout code can still measure while drawing is off.
    if (!fontOk(font)) return {};
    // An infinite, NaN or oversized width means no wrapping, so the text is then sanitised and
    // measured as a single line.
    if (!finite(wrapWidth) || wrapWidth > kMaxCoordinate) wrapWidth = 0.0;
    const std::string text =
        sanitizeText(utf8, wrapWidth > 0.0 ? TextLines::Multiple : TextLines::Single, kMaxTextBytes);
    if (text.empty()) return {};
    return doMeasureText(text, font, wrapWidth);
}

}  // namespace brunmoor::platform
