// ctest-labels: drawing
// What the canvas lets through to a backend, read from the recording backend:
// context alpha per primitive, rounded-rect radii, bad geometry, arcs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/graphics/recording_canvas.h"

namespace brunmoor::platform {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(RecordingCanvas, ContextAlphaMultipliesEachPrimitiveSeparately) {
    RecordingCanvas canvas;
    canvas.save();
    canvas.setAlpha(0.36);
    canvas.fillEllipse({0, 0, 10, 10}, {1, 1, 1, 0.5});
    canvas.fillEllipse({5, 0, 10, 10}, {1, 1, 1, 0.5});
    canvas.restore();
    canvas.fillRect({0, 0, 1, 1}, {1, 1, 1, 0.5});

    ASSERT_EQ(canvas.ops().size(), 3u);
    // 0.5 * 0.36 = 0.18 for both ellipses. They overlap, yet each carries its own product; they
    // are not blended as one group.
    EXPECT_NEAR(canvas.ops()[0].color.a, 0.18, 1e-12);
    EXPECT_NEAR(canvas.ops()[1].color.a, 0.18, 1e-12);
    EXPECT_NEAR(canvas.ops()[2].color.a, 0.5, 1e-12) << "restore() brings the alpha back";
}

TEST(RecordingCanvas, RoundedRectRadiusIsLimitedToHalfTheShorterSide) {
    RecordingCanvas canvas;
    // The shorter side is 2, so the radius drops from 3 to 1 and the two corners on each short end
    // meet in a half circle. The bounds checked below must stay those of the rectangle asked for.
    canvas.fillRoundedRect({10, 20, 2, 30}, 3.0, {1, 0, 0, 1});  // a thin bar asking for radius 3
    ASSERT_EQ(canvas.ops().size(), 1u);
    const RecordedPath& path = canvas.ops()[0].path;
    int arcs = 0;
    for (const PathElement& e : path.elements) {
        if (e.kind != PathElement::Kind::Arc) continue;
        ++arcs;
        EXPECT_DOUBLE_EQ(e.radius, 1.0);
    }
    EXPECT_EQ(arcs, 4);
    const Rect b = path.bounds();
    EXPECT_NEAR(b.x, 10, 1e-9);
    EXPECT_NEAR(b.y, 20, 1e-9);
    EXPECT_NEAR(b.w, 2, 1e-9);
    EXPECT_NEAR(b.h, 30, 1e-9);
}

TEST(RecordingCanvas, BadGeometryDrawsNothing) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*draw)(Canvas&);
    };
    const Case cases[] = {
        {"NaN width", [](Canvas& c) { c.fillRoundedRect({0, 0, kNaN, 10}, 2, {1, 1, 1, 1}); }},
        {"zero width", [](Canvas& c) { c.fillRoundedRect({0, 0, 0, 10}, 2, {1, 1, 1, 1}); }},
        {"negative height", [](Canvas& c) { c.fillRect({0, 0, 10, -1}, {1, 1, 1, 1}); }},
        {"infinite x", [](Canvas& c) { c.fillEllipse({kInf, 0, 4, 4}, {1, 1, 1, 1}); }},
        {"huge coordinate", [](Canvas& c) { c.fillRect({1e300, 0, 4, 4}, {1, 1, 1, 1}); }},
        {"NaN point in a path",
         [](Canvas& c) {
             c.moveTo(0, 0);
             // One bad point drops the whole path; the good points around it are not drawn as a
             // shortened shape.
             c.lineTo(kNaN, 5);
             c.lineTo(5, 5);
             c.fill({1, 1, 1, 1});
         }},
        {"NaN arc angle",
         [](Canvas& c) {
             c.arc(5, 5, 3, 0, kNaN, false);
             c.stroke({1, 1, 1, 1});
         }},
        {"NaN line width",
         [](Canvas& c) {
             c.setLineWidth(kNaN);
             c.strokeRoundedRect({0, 0, 10, 10}, 2, {1, 1, 1, 1});
         }},
        {"zero scale",
         [](Canvas& c) {
             // A scale of 0 flattens everything to a line, so both shapes and text must vanish.
             c.scale(0, 1);
             c.fillRect({0, 0, 10, 10}, {1, 1, 1, 1});
             c.drawTextLine("x", {0, 0, 10, 10}, {}, {1, 1, 1, 1}, TextAlign::Left);
         }},
        {"vanishing scale",
         [](Canvas& c) {
             // Neither factor is 0, but their product, 1e-400, is too small for a double and
             // becomes 0.
             c.scale(1e-200, 1e-200);
             c.fillRect({0, 0, 10, 10}, {1, 1, 1, 1});
         }},
        {"overflowing scale",
         [](Canvas& c) {
             // One scale by 1e200 is still finite; the second takes the factor to 1e400, which
             // overflows to infinity.
             c.scale(1e200, 1e200);
             c.scale(1e200, 1e200);
             c.fillRect({0, 0, 10, 10}, {1, 1, 1, 1});
         }},
        {"NaN colour", [](Canvas& c) { c.fillRect({0, 0, 10, 10}, {kNaN, 0, 0, 1}); }},
        {"NaN font size",
         [](Canvas& c) { c.drawTextLine("x", {0, 0, 10, 10}, {FontFamily::System, kNaN}, {1, 1, 1, 1},
                                        TextAlign::Left); }},
        {"invalid UTF-8",
         [](Canvas& c) { c.drawTextWrapped("ab\xC3\x28", {0, 0, 10, 10}, {}, {1, 1, 1, 1}); }},
    };
    for (const Case& k : cases) {
        RecordingCanvas canvas;
        // The save and restore pair undoes the bad scale or line width, so the good rectangle
        // drawn after the case starts from a clean state.
        canvas.save();
        k.draw(canvas);
        canvas.restore();
        EXPECT_TRUE(canvas.ops().empty()) << k.what;
        // The canvas stays usable afterwards.
        canvas.fillRect({0, 0, 1, 1}, {1, 1, 1, 1});
        // Exactly one operation also shows that nothing of the refused drawing turns up late.
        EXPECT_EQ(canvas.ops().size(), 1u) << k.what;
    }
}

TEST(RecordingCanvas, ClockwiseFlagMeansDecreasingAngle) {
    // The undo and redo arrows: both arcs pass over the top of their circle
    // (angle -π/2 with y down) and end up and to the side of the centre.
    struct Case {
        double start, end;
        bool clockwise;
        double endDx;
    };
    // The first arc falls from 0.36π to -0.78π and passes -0.5π on the way. The second rises from
    // 0.64π to 1.78π, the same direction as -0.22π, and passes 1.5π, which is again the top. The
    // end offsets are 5.6 * cos(-0.78π) = -4.31487 and 5.6 * cos(-0.22π) = 4.31487.
    const Case cases[] = {{0.36 * kPi, -0.78 * kPi, true, -4.31487}, {0.64 * kPi, -0.22 * kPi, false, 4.31487}};
    for (const Case& k : cases) {
        RecordingCanvas canvas;
        canvas.setLineWidth(2.15);
        // With y down, a falling angle turns anticlockwise to the eye, so read the flag by the
        // angle and not by the look on screen.
        canvas.arc(100, 50, 5.6, k.start, k.end, k.clockwise);
        canvas.stroke({1, 1, 1, 1});
        ASSERT_EQ(canvas.ops().size(), 1u);
        // No moveTo came before the arc, so the arc itself is the path's first element.
        const PathElement& arc = canvas.ops()[0].path.elements.at(0);
        EXPECT_TRUE(arc.arcPassesThrough(-0.5 * kPi));
        EXPECT_FALSE(arc.arcPassesThrough(0.5 * kPi)) << "never under the centre";
        const Point end = arc.arcPointAt(arc.endAngle);
        EXPECT_NEAR(end.x - 100, k.endDx, 1e-5);
        EXPECT_NEAR(end.y - 50, -3.56957, 1e-5);
        EXPECT_LT(arc.radius * std::sin(-0.5 * kPi), 0.0);
    }
}

TEST(RecordingCanvas, RecordsTransformClipsAndText) {
    RecordingCanvas canvas;
    canvas.save();
    canvas.scale(2, 2);
    // The later call applies to points first: (0, 0) moves to (10, 5) and is then doubled to (20,
    // 10), the device point checked below.
    canvas.translate(10, 5);
    canvas.addRect({0, 0, 100, 50});
    canvas.clip();
    canvas.drawTextLine("<b>&\x01", {1, 2, 30, 12}, {FontFamily::Monospaced, 9.1, FontWeight::Semibold},
                        {1, 1, 1, 0.5}, TextAlign::Right);
    canvas.restore();
    canvas.fillRect({0, 0, 1, 1}, {1, 1, 1, 1});

    // The clip is recorded as an operation of its own, ahead of the text and the last rectangle;
    // save, scale, translate and restore add none.
    ASSERT_EQ(canvas.ops().size(), 3u);
    const DrawOp& text = canvas.ops()[1];
    EXPECT_EQ(text.kind, OpKind::TextLine);
    EXPECT_EQ(text.text, "<b>&") << "markup characters stay literal, control bytes go";
    EXPECT_EQ(text.font.family, FontFamily::Monospaced);
    EXPECT_EQ(text.align, TextAlign::Right);
    EXPECT_EQ(text.clipDepth, 1);
    const Point device = text.transform.apply({0, 0});
    EXPECT_DOUBLE_EQ(device.x, 20);
    EXPECT_DOUBLE_EQ(device.y, 10);
    // restore() takes back both the clip and the scale, so the last rectangle has depth 0 and a
    // factor of 1.
    EXPECT_EQ(canvas.ops()[2].clipDepth, 0);
    EXPECT_DOUBLE_EQ(canvas.ops()[2].transform.xx, 1);
}

TEST(RecordingCanvas, TextModelWrapsAtSpacesOnly) {
    const Font font{FontFamily::System, 10.0, FontWeight::Regular};
    // A width limit of 0 means no wrapping. Three letters at 0.6 of the font size give 18, and one
    // line is 1.2 times the size, 12.
    const TextExtent one = RecordingCanvas::modelTextExtent("abc", font, 0);
    EXPECT_DOUBLE_EQ(one.width, 18);
    EXPECT_DOUBLE_EQ(one.height, 12);
    // "가나다 라마" (10 units per syllable): 50 wide as one line, two lines in 40.
    const TextExtent wrapped = RecordingCanvas::modelTextExtent("가나다 라마", font, 40);
    // The break falls at the space, leaving lines of three and two syllables; the wider one sets
    // the width, 3 * 10 = 30.
    EXPECT_DOUBLE_EQ(wrapped.width, 30);
    // Wrapped text has a further line spacing factor of 1.2, so two lines take 28.8 rather than
    // 24.
    EXPECT_DOUBLE_EQ(wrapped.height, 2 * 12 * 1.2);
}

}  // namespace
}  // namespace brunmoor::platform
