/*
 * Records canvas calls as a list of DrawOps and measures text with plain arithmetic instead of
 * fonts. Path calls append elements to one current path; each fill, stroke, clip or gradient
 * copies that path into a new op, together with the transform, context alpha and clip depth in
 * force at that moment. Clip depth is a counter that clips raise and save and restore put back.
 * The path helpers turn a recorded path into a bounding box, and the text helpers decode UTF-8 to
 * add up character widths.
 */
#include "platform/graphics/recording_canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/image.h"

namespace brunmoor::platform {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Wraps an angle into [0, 2π).
double wrapAngle(double a) noexcept {
    double w = std::fmod(a, kTwoPi);
    if (w < 0.0) w += kTwoPi;
    return w;
}

// Decodes the UTF-8 sequence at i and moves i past it; i must be inside s. Nothing is validated: a
// stray continuation byte is taken as the lead of a two-byte sequence. If the text ends
// mid-sequence the missing bytes are skipped, but i still moves by the full length and may pass
// the end, so callers must loop on i < size.
char32_t nextCodePoint(std::string_view s, std::size_t& i) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = b0 < 0x80 ? 0 : b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
    // The mask keeps the lead byte's 5, 4 or 3 payload bits. E4 B8 AD gives 4, then 0x138, then
    // 0x4E2D.
    char32_t cp = extra == 0 ? b0 : (b0 & (0x3F >> extra));
    for (int k = 1; k <= extra && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

bool isWide(char32_t cp) noexcept {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1FAFF) || cp >= 0x20000;
}

// Every code point counts, combining marks included, as there is no zero width. At size 10 one
// Latin letter and one U+4E2D measure 6 + 10 = 16.
double advance(std::string_view s, double size) noexcept {
    double w = 0.0;
    for (std::size_t i = 0; i < s.size();) w += (isWide(nextCodePoint(s, i)) ? 1.0 : 0.6) * size;
    return w;
}

// The first point sets all four edges. Without the flag the zeros the caller starts from would
// pull the origin into every box.
void includePoint(Point p, double& x0, double& y0, double& x1, double& y1, bool& any) noexcept {
    if (!any) {
        x0 = x1 = p.x;
        y0 = y1 = p.y;
        any = true;
        return;
    }
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
}

}  // namespace

// ---- PathElement, RecordedPath ----

Point PathElement::arcPointAt(double angle) const noexcept {
    return {p[0].x + radius * std::cos(angle), p[0].y + radius * std::sin(angle)};
}

// Measures how far the angle lies from the start in the arc's direction and compares that with the
// sweep.
bool PathElement::arcPassesThrough(double angle) const noexcept {
    // Sweep length in the arc's own direction, and the distance to the angle
    // in that same direction.
    const double sweep = clockwise ? startAngle - endAngle : endAngle - startAngle;
    if (sweep >= kTwoPi) return true;
    if (sweep < 0.0) {
        // Cairo and Core Graphics both add whole turns until the sweep is
        // non-negative; the arc then covers (sweep mod 2π).
        const double s = wrapAngle(sweep);
        // Counter-clockwise from 3π/2 to π/2 the sweep is -π, which wraps to π. Angle 0 lies π/2
        // from the start and is on the arc; angle π lies 3π/2 away and is not.
        const double d = clockwise ? wrapAngle(startAngle - angle) : wrapAngle(angle - startAngle);
        // The small slack keeps rounding from excluding an angle that falls exactly on the arc's
        // end.
        return d <= s + 1e-12;
    }
    const double d = clockwise ? wrapAngle(startAngle - angle) : wrapAngle(angle - startAngle);
    return d <= sweep + 1e-12;
}

Rect RecordedPath::bounds() const noexcept {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    for (const PathElement& e : elements) {
        switch (e.kind) {
            case PathElement::Kind::MoveTo:
            case PathElement::Kind::LineTo:
                includePoint(e.p[0], x0, y0, x1, y1, any);
                break;
            case PathElement::Kind::CurveTo:
                // The control points enclose the curve, so the box is never too small but can be
                // too large: from (0,0) by (0,10) and (10,10) to (10,0) the curve peaks at y =
                // 7.5, while the box reaches 10.
                for (const Point& q : e.p) includePoint(q, x0, y0, x1, y1, any);
                break;
            case PathElement::Kind::Arc:
                includePoint(e.arcPointAt(e.startAngle), x0, y0, x1, y1, any);
                includePoint(e.arcPointAt(e.endAngle), x0, y0, x1, y1, any);
                // A circle is extreme only at the four axis directions, so an arc's box needs its
                // two ends plus those of the four it crosses. A counter-clockwise arc from 0 to π
                // with radius 10 about the origin has both ends at y = 0; only π/2 adds the height
                // of 10.
                for (int q = 0; q < 4; ++q) {
                    const double a = q * 0.5 * kPi;
                    if (e.arcPassesThrough(a)) includePoint(e.arcPointAt(a), x0, y0, x1, y1, any);
                }
                break;
            case PathElement::Kind::Ellipse:
                // Two opposite corners are enough, even for a negative width or height, since
                // includePoint sorts them by minimum and maximum.
                includePoint({e.rect.x, e.rect.y}, x0, y0, x1, y1, any);
                includePoint({e.rect.x + e.rect.w, e.rect.y + e.rect.h}, x0, y0, x1, y1, any);
                break;
            case PathElement::Kind::Close:
                break;
        }
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// ---- RecordingCanvas ----

RecordingCanvas::RecordingCanvas() = default;

// Greedy line filling. At size 10 and wrap width 30, "aaa bbb" has two words of 18; 18 + 6 + 18 =
// 42 does not fit, so the result is two lines, 18 wide and 2 × 12 × 1.2 = 28.8 high.
TextExtent RecordingCanvas::modelTextExtent(std::string_view text, const Font& font, double wrapWidth) {
    const double lineHeight = 1.2 * font.size;
    // A width of zero or less means a single unwrapped line, where a '\n' is measured like any
    // narrow character.
    if (wrapWidth <= 0.0) return {advance(text, font.size), lineHeight};
    double widest = 0.0;
    int lines = 0;
    std::size_t start = 0;
    // The <= lets empty text, or the empty piece after a final '\n', count as a line. It still
    // ends, because start becomes size + 1 after the last paragraph.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view paragraph = text.substr(start, end - start);
        double lineWidth = 0.0;
        int paragraphLines = 1;
        std::size_t w = 0;
        while (w < paragraph.size()) {
            std::size_t space = paragraph.find(' ', w);
            if (space == std::string_view::npos) space = paragraph.size();
            const double word = advance(paragraph.substr(w, space - w), font.size);
            const double gap = lineWidth > 0.0 ? 0.6 * font.size : 0.0;
            // A word breaks only away from a line that already has some width. One wider than
            // wrapWidth therefore stays whole on its own line, and the reported width can exceed
            // wrapWidth.
            if (lineWidth > 0.0 && lineWidth + gap + word > wrapWidth) {
                widest = std::max(widest, lineWidth);
                ++paragraphLines;
                lineWidth = word;
            } else {
                lineWidth += gap + word;
            }
            // Steps over one space. A further space yields an empty word that adds only its gap,
            // or nothing at the start of a line.
            w = space + 1;
        }
        widest = std::max(widest, lineWidth);
        lines += paragraphLines;
        start = end + 1;
    }
    // The spacing factor applies even to a single line, so at size 10 wrapped text is 14.4 high
    // where unwrapped text is 12.
    return {widest, lines * lineHeight * 1.2};
}

Color RecordingCanvas::effective(Color c) const noexcept { return {c.r, c.g, c.b, c.a * alpha()}; }

// Fills in the state common to all ops; fields that a kind does not use keep their defaults.
DrawOp RecordingCanvas::makeOp(OpKind kind) const {
    DrawOp op;
    op.kind = kind;
    op.transform = transform();
    op.contextAlpha = alpha();
    op.clipDepth = clipDepth_;
    return op;
}

// Only the depth needs saving here: recorded ops stay in the list, and restoring adds no op.
void RecordingCanvas::doSave() { clipStack_.push_back(clipDepth_); }

void RecordingCanvas::doRestore() {
    // A restore without a matching save leaves the depth as it is.
    if (clipStack_.empty()) return;
    clipDepth_ = clipStack_.back();
    clipStack_.pop_back();
}

void RecordingCanvas::doBeginPath() { path_.elements.clear(); }

void RecordingCanvas::doMoveTo(Point p) {
    PathElement e;
    e.kind = PathElement::Kind::MoveTo;
    e.p[0] = p;
    path_.elements.push_back(e);
}

void RecordingCanvas::doLineTo(Point p) {
    PathElement e;
    e.kind = PathElement::Kind::LineTo;
    e.p[0] = p;
    path_.elements.push_back(e);
}

void RecordingCanvas::doCurveTo(Point c1, Point c2, Point end) {
    PathElement e;
    e.kind = PathElement::Kind::CurveTo;
    e.p[0] = c1;
    e.p[1] = c2;
    e.p[2] = end;
    path_.elements.push_back(e);
}

void RecordingCanvas::doArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    PathElement e;
    e.kind = PathElement::Kind::Arc;
    e.p[0] = center;
    e.radius = radius;
    e.startAngle = startAngle;
    e.endAngle = endAngle;
    e.clockwise = clockwise;
    path_.elements.push_back(e);
}

void RecordingCanvas::doClosePath() {
    PathElement e;
    e.kind = PathElement::Kind::Close;
    path_.elements.push_back(e);
}

void RecordingCanvas::doAddEllipse(Rect r) {
    PathElement e;
    e.kind = PathElement::Kind::Ellipse;
    e.rect = r;
    path_.elements.push_back(e);
}

void RecordingCanvas::doFill(Color c) {
    DrawOp op = makeOp(OpKind::Fill);
    op.color = effective(c);
    // Copied, not moved: the path stays current, so a stroke that follows a fill records the same
    // shape.
    op.path = path_;
    ops_.push_back(std::move(op));
}

void RecordingCanvas::doStroke(Color c) {
    DrawOp op = makeOp(OpKind::Stroke);
    op.color = effective(c);
    op.path = path_;
    op.lineWidth = lineWidth();
    op.cap = lineCap();
    op.join = lineJoin();
    ops_.push_back(std::move(op));
}

void RecordingCanvas::doClip() {
    DrawOp op = makeOp(OpKind::Clip);
    op.path = path_;
    ops_.push_back(std::move(op));
    // Raised after the op is made, so a clip carries the depth around it: the first clip records 0
    // and a fill after it records 1.
    ++clipDepth_;
}

// Recorded as a Clip op with an empty path, which is how it differs from a clip to a shape. It
// raises the depth in the same way.
void RecordingCanvas::doClipAll() {
    DrawOp op = makeOp(OpKind::Clip);
    ops_.push_back(std::move(op));
    ++clipDepth_;
}

void RecordingCanvas::doFillLinearGradient(Point from, Point to, std::span<const GradientStop> stops) {
    DrawOp op = makeOp(OpKind::LinearGradient);
    op.path = path_;
    op.from = from;
    op.to = to;
    // The span is only a view of the caller's stops, so they are copied. Their colours are not
    // scaled; the context alpha is found in contextAlpha.
    op.stops.assign(stops.begin(), stops.end());
    ops_.push_back(std::move(op));
}

void RecordingCanvas::doFillRadialGradient(Point c0, double r0, Point c1, double r1,
                                           std::span<const GradientStop> stops) {
    DrawOp op = makeOp(OpKind::RadialGradient);
    op.path = path_;
    op.from = c0;
    op.to = c1;
    op.r0 = r0;
    op.r1 = r1;
    op.stops.assign(stops.begin(), stops.end());
    ops_.push_back(std::move(op));
}

void RecordingCanvas::doDrawImage(const Image& image, Rect dst) {
    DrawOp op = makeOp(OpKind::Image);
    op.image = &image;
    op.rect = dst;
    // An image has no colour of its own; white with the context alpha lets a test read its opacity
    // from the same field as for other ops.
    op.color = {1.0, 1.0, 1.0, alpha()};
    ops_.push_back(std::move(op));
}

void RecordingCanvas::doDrawTextLine(std::string_view text, Rect box, const Font& font, Color color,
                                     TextAlign align) {
    DrawOp op = makeOp(OpKind::TextLine);
    // The op outlives this call, so it needs its own copy of the characters behind the view.
    op.text = std::string(text);
    op.rect = box;
    op.font = font;
    op.color = effective(color);
    op.align = align;
    ops_.push_back(std::move(op));
}

void RecordingCanvas::doDrawTextWrapped(std::string_view text, Rect box, const Font& font, Color color) {
    DrawOp op = makeOp(OpKind::TextWrapped);
    op.text = std::string(text);
    op.rect = box;
    op.font = font;
    op.color = effective(color);
    ops_.push_back(std::move(op));
}

// Uses the same model as the public static function, so what a view measures while drawing matches
// what a test computes.
TextExtent RecordingCanvas::doMeasureText(std::string_view text, const Font& font, double wrapWidth) {
    return modelTextExtent(text, font, wrapWidth);
}

}  // namespace brunmoor::platform
