#pragma once
// The 2D canvas every editor view draws on. Two backends implement it:
//   CairoCanvas      (cairo_canvas.h)     pixels, for windows, renders and PNGs
//   RecordingCanvas  (recording_canvas.h) a list of drawing operations, for tests
//
// Coordinates: user space, y pointing down, in design units until a transform
// says otherwise (the editor scales by its zoom). Angles are radians in user
// space, so with y down an increasing angle turns clockwise on screen.
//
// Graphics state (saved and restored as a whole by save/restore):
//   transform, clip, context alpha, line width, line cap, line join.
// Context alpha multiplies every primitive separately, as Core Graphics does:
// two overlapping 0.5 fills under alpha 0.36 each land at 0.18, so where they
// overlap the result is darker than one of them (it is not a group opacity).
//
// Paths: one current path, built by moveTo/lineTo/curveTo/arc/closePath and
// the add* shapes; fill, stroke, clip and the gradient fills consume it (the
// path is empty afterwards, drawn or not). The path is not part of the saved
// state.
//
// Bad geometry never reaches a backend and never breaks the canvas:
//   - a non-finite coordinate, radius or angle, or a coordinate beyond
//     kMaxCoordinate in magnitude, marks the current path invalid: the next
//     fill, stroke or gradient draws nothing and a clip() clips everything away;
//   - add* shapes with a non-finite or non-positive width or height add nothing
//     (and so draw nothing); a rounded rect's radius is limited to half its
//     shorter side (a radius-3 bar 2 units wide is a capsule 2 units wide);
//   - a non-finite or non-positive line width makes strokes draw nothing;
//   - translate/scale with a non-finite or zero factor, or that leave a
//     transform squashing everything to nothing or overflowing, make
//     everything draw nothing until the matching restore();
//   - an unmatched restore() is ignored.
//
// Text (drawTextLine, drawTextWrapped, measureText) takes UTF-8 from anywhere,
// including files and the clipboard. Invalid UTF-8 draws nothing; text is cut
// at kMaxTextBytes; control characters and bidirectional embedding, override
// and isolate marks are dropped (line breaks are kept by drawTextWrapped);
// text is never interpreted as markup ("<b>&" draws those four characters).
// Font sizes are design units: with the identity transform 1 unit = 1 pixel.
//
// Not thread-safe: one canvas belongs to one thread at a time (the UI thread).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace brunmoor::platform {

class Image;

// An sRGB colour with straight (not premultiplied) alpha, components 0..1.
struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 1.0;
};

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct Rect {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
};

// An affine map, laid out as Cairo's matrix:
//   x' = xx·x + xy·y + x0,  y' = yx·x + yy·y + y0.
struct Affine {
    double xx = 1.0;
    double yx = 0.0;
    double xy = 0.0;
    double yy = 1.0;
    double x0 = 0.0;
    double y0 = 0.0;

    Point apply(Point p) const noexcept { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class TextAlign { Left, Center, Right };

// The two font families of the editor: the interface face and its monospaced
// companion (numbers that must not jiggle: the status line, value readouts).
enum class FontFamily { System, Monospaced };

// Font weights as CSS numbers. The editor uses 400..800.
enum class FontWeight : int {
    Regular = 400,
    Medium = 500,
    Semibold = 600,
    Bold = 700,
    Heavy = 800,
};

struct Font {
    FontFamily family = FontFamily::System;
    double size = 12.0;  // design units (points at 72 dpi)
    FontWeight weight = FontWeight::Regular;
};

// One colour stop of a gradient; offsets 0..1 along the gradient.
struct GradientStop {
    double offset = 0.0;
    Color color;
};

// Size of laid-out text in user units (logical extents: the line box, not the
// ink).
struct TextExtent {
    double width = 0.0;
    double height = 0.0;
};

class Canvas {
public:
    // Coordinates beyond this magnitude are treated as bad geometry.
    static constexpr double kMaxCoordinate = 1.0e6;
    // Text longer than this many bytes is cut (on a character boundary).
    static constexpr std::size_t kMaxTextBytes = 4096;

    virtual ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // ---- graphics state ----
    void save();
    void restore();
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    // Context alpha, clamped to 0..1 (non-finite: 0); multiplies every later
    // primitive until restore().
    void setAlpha(double alpha);
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);

    double alpha() const noexcept { return state_.alpha; }
    double lineWidth() const noexcept { return state_.lineWidth; }
    LineCap lineCap() const noexcept { return state_.cap; }
    LineJoin lineJoin() const noexcept { return state_.join; }
    // The current user-to-device transform.
    const Affine& transform() const noexcept { return state_.transform; }

    // ---- path ----
    void beginPath();  // discards the current path
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    // Circular arc around (cx, cy). clockwise = false sweeps from start to end
    // with increasing angle, clockwise = true with decreasing angle (in this
    // y-down space "clockwise" is the flag's name, not what the screen shows).
    // A line joins the current point to the arc's start, if there is one.
    void arc(double cx, double cy, double radius, double startAngle, double endAngle, bool clockwise);
    void closePath();
    void addRect(Rect r);
    void addRoundedRect(Rect r, double radius);
    // The ellipse inscribed in r; stroked at an even width all round.
    void addEllipse(Rect r);

    // ---- painting: each consumes the current path ----
    void fill(Color c);
    void stroke(Color c);
    // Intersects the clip with the current path (non-zero winding).
    void clip();
    void fillLinearGradient(Point from, Point to, std::span<const GradientStop> stops);
    void fillRadialGradient(Point c0, double r0, Point c1, double r1, std::span<const GradientStop> stops);

    // ---- shorthands (replace the current path) ----
    void fillRect(Rect r, Color c);
    void fillRoundedRect(Rect r, double radius, Color c);
    void strokeRoundedRect(Rect r, double radius, Color c);
    void fillEllipse(Rect r, Color c);
    void strokeEllipse(Rect r, Color c);
    void strokeLine(Point from, Point to, Color c);

    // ---- images ----
    // Draws the whole image scaled into dst with a smooth filter; the edges are
    // padded (no dark fringe where the image meets dst's border). Upright in
    // this y-down space: row 0 of the image is at the top of dst.
    void drawImage(const Image& image, Rect dst);

    // ---- text ----
    // One line in box: aligned left, centre or right; cut with "…" when wider
    // than the box; drawn from the top of the box and clipped to it.
    void drawTextLine(std::string_view utf8, Rect box, const Font& font, Color color, TextAlign align);
    // Left-aligned text wrapped at word boundaries to box.w (Korean words kept
    // whole, Chinese and Japanese broken between characters, words too long
    // for a line broken where needed), line spacing 1.2, clipped to box.
    void drawTextWrapped(std::string_view utf8, Rect box, const Font& font, Color color);
    // Logical size of the text as one line (wrapWidth <= 0) or wrapped to
    // wrapWidth as drawTextWrapped lays it out. Sanitised as when drawn;
    // invalid UTF-8 measures 0 × 0.
    TextExtent measureText(std::string_view utf8, const Font& font, double wrapWidth = 0.0);

protected:
    Canvas();

    // What the backends implement. The public entry points have already
    // rejected bad input: every value passed here is finite, every path is
    // valid, every size positive, and nothing arrives while drawing is
    // suppressed. Text arrives sanitised and non-empty.
    virtual void doSave() = 0;
    virtual void doRestore() = 0;
    virtual void doSetTransform(const Affine& transform) = 0;
    virtual void doBeginPath() = 0;
    virtual void doMoveTo(Point p) = 0;
    virtual void doLineTo(Point p) = 0;
    virtual void doCurveTo(Point c1, Point c2, Point end) = 0;
    virtual void doArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) = 0;
    virtual void doClosePath() = 0;
    virtual void doAddEllipse(Rect r) = 0;
    // Fill, stroke and images use the state getters above (alpha, line style).
    virtual void doFill(Color c) = 0;
    virtual void doStroke(Color c) = 0;
    virtual void doClip() = 0;
    // Clips everything away (a clip to an invalid path).
    virtual void doClipAll() = 0;
    virtual void doFillLinearGradient(Point from, Point to, std::span<const GradientStop> stops) = 0;
    virtual void doFillRadialGradient(Point c0, double r0, Point c1, double r1,
                                      std::span<const GradientStop> stops) = 0;
    virtual void doDrawImage(const Image& image, Rect dst) = 0;
    virtual void doDrawTextLine(std::string_view text, Rect box, const Font& font, Color color,
                                TextAlign align) = 0;
    virtual void doDrawTextWrapped(std::string_view text, Rect box, const Font& font, Color color) = 0;
    virtual TextExtent doMeasureText(std::string_view text, const Font& font, double wrapWidth) = 0;

private:
    struct State {
        Affine transform;
        double alpha = 1.0;
        double lineWidth = 1.0;
        LineCap cap = LineCap::Butt;
        LineJoin join = LineJoin::Miter;
        bool suppressed = false;  // a degenerate transform: draw nothing
    };
    bool pathPointOk(Point p) noexcept;
    void markPathInvalid() noexcept { pathValid_ = false; }
    bool takePathForPainting() noexcept;
    void applyTransform(const Affine& t);

    State state_;
    std::vector<State> stack_;
    bool pathValid_ = true;
    bool pathEmpty_ = true;
};

}  // namespace brunmoor::platform
