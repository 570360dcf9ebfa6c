#pragma once
// A canvas that draws nothing and records what it was asked to draw, for
// tests of views: each painted primitive becomes one DrawOp with its geometry
// (in user space, with the transform in force), its effective colour (alpha
// already multiplied by the context alpha), its line style, and for text the
// sanitised text, box, font and alignment.
//
// Text is measured with a fixed model, so tests do not depend on font files:
// one line is 1.2 × size high; a character advances 0.6 × size, or 1.0 × size
// for wide East Asian characters and emoji; wrapped text breaks only at
// spaces and '\n', its lines 1.2 × 1.2 × size apart (the line spacing 1.2).
//
//     RecordingCanvas canvas;
//     panel.draw(canvas);
//     for (const DrawOp& op : canvas.ops()) ...

#include <string>
#include <vector>

#include "platform/graphics/canvas.h"

namespace brunmoor::platform {

struct PathElement {
    enum class Kind { MoveTo, LineTo, CurveTo, Arc, Ellipse, Close };
    Kind kind = Kind::MoveTo;
    // MoveTo, LineTo: p[0]. CurveTo: control points p[0], p[1], end p[2].
    // Arc: centre p[0]. Ellipse: the bounding rect in rect.
    Point p[3] = {};
    double radius = 0.0;
    double startAngle = 0.0;
    double endAngle = 0.0;
    bool clockwise = false;  // decreasing angle
    Rect rect;

    // Arc only: the point at the given angle on this arc's circle.
    Point arcPointAt(double angle) const noexcept;
    // Arc only: whether the sweep from startAngle to endAngle, in its
    // direction, passes through the given angle (modulo 2π).
    bool arcPassesThrough(double angle) const noexcept;
};

struct RecordedPath {
    std::vector<PathElement> elements;

    // Bounding box in user space of every point the path passes through
    // (arcs and ellipses by their extremes, curves by their control points).
    // An empty path gives an empty rect at the origin.
    Rect bounds() const noexcept;
};

enum class OpKind {
    Fill,
    Stroke,
    Clip,
    LinearGradient,
    RadialGradient,
    Image,
    TextLine,
    TextWrapped,
};

struct DrawOp {
    OpKind kind = OpKind::Fill;
    Affine transform;       // user-to-device transform at the time of the op
    double contextAlpha = 1.0;
    Color color;            // Fill, Stroke, text: colour with alpha × context alpha
    RecordedPath path;      // Fill, Stroke, Clip, gradients
    double lineWidth = 0.0; // Stroke
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    std::vector<GradientStop> stops;  // gradients (colours as given)
    Point from, to;                   // LinearGradient; RadialGradient: centres
    double r0 = 0.0, r1 = 0.0;        // RadialGradient
    const Image* image = nullptr;     // Image (not owned: valid while the caller keeps it)
    Rect rect;                        // Image: destination; text: box
    std::string text;                 // text: as drawn (sanitised)
    Font font;
    TextAlign align = TextAlign::Left;
    int clipDepth = 0;                // clip() calls in force (0: unclipped)
};

class RecordingCanvas final : public Canvas {
public:
    RecordingCanvas();

    const std::vector<DrawOp>& ops() const noexcept { return ops_; }
    void clearOps() noexcept { ops_.clear(); }

    // The recorder's text model (see the top of this file), exposed so tests
    // can compute where a text lands.
    static TextExtent modelTextExtent(std::string_view text, const Font& font, double wrapWidth);

private:
    void doSave() override;
    void doRestore() override;
    void doSetTransform(const Affine&) override {}
    void doBeginPath() override;
    void doMoveTo(Point p) override;
    void doLineTo(Point p) override;
    void doCurveTo(Point c1, Point c2, Point end) override;
    void doArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) override;
    void doClosePath() override;
    void doAddEllipse(Rect r) override;
    void doFill(Color c) override;
    void doStroke(Color c) override;
    void doClip() override;
    void doClipAll() override;
    void doFillLinearGradient(Point from, Point to, std::span<const GradientStop> stops) override;
    void doFillRadialGradient(Point c0, double r0, Point c1, double r1,
                              std::span<const GradientStop> stops) override;
    void doDrawImage(const Image& image, Rect dst) override;
    void doDrawTextLine(std::string_view text, Rect box, const Font& font, Color color,
                        TextAlign align) override;
    void doDrawTextWrapped(std::string_view text, Rect box, const Font& font, Color color) override;
    TextExtent doMeasureText(std::string_view text, const Font& font, double wrapWidth) override;

    DrawOp makeOp(OpKind kind) const;
    Color effective(Color c) const noexcept;

    std::vector<DrawOp> ops_;
    RecordedPath path_;
    int clipDepth_ = 0;
    std::vector<int> clipStack_;
};

}  // namespace brunmoor::platform
