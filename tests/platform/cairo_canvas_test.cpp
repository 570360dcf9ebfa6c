// ctest-labels: drawing
// The pixel backend: what lands on screen.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drawing_pixels.h"
#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image.h"
#include "platform/graphics/scaled_image_cache.h"
#include "platform/graphics/text_engine.h"

namespace brunmoor::platform {
namespace {

using testing::alphaAt;
using testing::inkBounds;
using testing::pixelAt;

constexpr double kPi = 3.14159265358979323846;
const Color kWhite{1, 1, 1, 1};

TEST(CairoCanvas, ContextAlphaAppliesToEachPrimitiveNotToAGroup) {
    auto canvas = CairoCanvas::create(40, 20);
    ASSERT_TRUE(canvas);
    canvas->setAlpha(0.36);
    canvas->fillEllipse({0, 0, 20, 20}, {1, 1, 1, 0.5});
    canvas->fillEllipse({12, 0, 20, 20}, {1, 1, 1, 0.5});
    // One circle: 0.18 of white. Where both lie: 1 - 0.82², darker than a
    // group at 0.18 would be.
    EXPECT_NEAR(alphaAt(*canvas, 5, 10), 0.18 * 255, 1.5);
    // Each circle has alpha 0.36 * 0.5 = 0.18, and two of them leave 0.82 * 0.82 = 0.6724
    // uncovered, which gives about 83.5 of 255. Fading the finished pair as a group would give
    // 0.36 * 0.75 = 0.27, about 69, well outside the tolerance.
    EXPECT_NEAR(alphaAt(*canvas, 16, 10), (1 - 0.82 * 0.82) * 255, 1.5);
}

TEST(CairoCanvas, ClockwiseArcPassesOverTheTop) {
    struct Case {
        double start, end;
        bool clockwise;
    };
    // The undo and redo arrows' arcs, and their opposites, which pass under.
    const Case overTop[] = {{0.36 * kPi, -0.78 * kPi, true}, {0.64 * kPi, -0.22 * kPi, false}};
    // Angles grow downwards on screen, so -0.5 pi is the top and 0.5 pi the bottom. With the flag
    // true the angle falls: 0.36 pi to -0.78 pi passes 0 and then the top, a sweep of 1.14 pi.
    // With it false the angle rises from 0.36 pi to 1.22 pi, the same end point, and passes the
    // bottom.
    const Case underneath[] = {{0.36 * kPi, -0.78 * kPi, false}, {0.64 * kPi, -0.22 * kPi, true}};
    auto draw = [](const Case& k) {
        auto canvas = CairoCanvas::create(40, 40);
        canvas->setLineWidth(2.15);
        canvas->arc(20, 20, 10, k.start, k.end, k.clockwise);
        canvas->stroke(kWhite);
        return canvas;
    };
    for (const Case& k : overTop) {
        auto canvas = draw(k);
        // The circle's top is at y = 10 and its bottom at y = 30. The 2.15 wide stroke covers
        // either pixel fully, so one sample on each side tells which way the arc went.
        EXPECT_GT(alphaAt(*canvas, 20, 10), 128);
        EXPECT_EQ(alphaAt(*canvas, 20, 30), 0);
    }
    for (const Case& k : underneath) {
        auto canvas = draw(k);
        EXPECT_EQ(alphaAt(*canvas, 20, 10), 0);
        EXPECT_GT(alphaAt(*canvas, 20, 30), 128);
    }
}

TEST(CairoCanvas, EllipseStrokeKeepsOneWidthAllRound) {
    auto canvas = CairoCanvas::create(100, 40);
    canvas->setLineWidth(2);
    // The ellipse is four times as wide as it is high. If the pen were stretched along with the
    // shape, the line at the right end would be four times as thick as at the top.
    canvas->strokeEllipse({10, 10, 80, 20}, kWhite);
    // Thickness at the top (a vertical run) and at the right end (horizontal).
    int top = 0, side = 0;
    // Pixels more than half covered are counted. The edge lies at y = 10, so a 2-unit line fills
    // rows 9 and 10; at the right end it fills columns 89 and 90.
    for (int y = 0; y < 20; ++y) top += alphaAt(*canvas, 50, y) > 128;
    for (int x = 50; x < 100; ++x) side += alphaAt(*canvas, x, 20) > 128;
    EXPECT_EQ(top, 2);
    EXPECT_EQ(side, 2);
}

TEST(CairoCanvas, BadInputLeavesTheCanvasWorking) {
    auto canvas = CairoCanvas::create(20, 20);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    canvas->save();
    // A zero scale cannot be inverted, and cairo keeps a context in its error state once it gets
    // there. The canvas has to stop such values itself, or everything drawn later would be lost.
    canvas->scale(0, 0);
    canvas->translate(nan, 1);
    canvas->fillRect({0, 0, 20, 20}, kWhite);
    canvas->restore();
    canvas->restore();  // unmatched
    canvas->fillRoundedRect({2, 2, 2, 10}, 3, kWhite);  // radius limited to 1
    canvas->strokeRoundedRect({0, 0, nan, 5}, 2, kWhite);
    // 0xFF never occurs in UTF-8, so the whole string is dropped, valid letters included. The
    // bounds below would show any ink from it.
    canvas->drawTextLine("ab\xFF", {0, 0, 20, 20}, {}, kWhite, TextAlign::Left);
    EXPECT_TRUE(canvas->ok());
    // Only the rounded rectangle may have left ink: columns 2 to 3 and rows up to 2 + 10 - 1 = 11.
    // The full-canvas fill above happened under the zero scale and must not show, otherwise x0
    // would be 0.
    EXPECT_EQ(inkBounds(*canvas).x0, 2);
    EXPECT_EQ(inkBounds(*canvas).x1, 3);
    EXPECT_EQ(inkBounds(*canvas).y1, 11);
    EXPECT_FALSE(CairoCanvas::create(0, 10));
    EXPECT_FALSE(CairoCanvas::create(100000, 10));
}

TEST(CairoCanvas, ImagesFillTheirRectWithPaddedEdges) {
    const std::uint8_t red[] = {0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF};
    const auto image = Image::fromPremultipliedRgba(red, 2, 2);
    auto canvas = CairoCanvas::create(40, 40);
    canvas->drawImage(*image, {10, 10, 20, 20});
    // The 2 by 2 picture is enlarged ten times. Smoothing that takes transparent pixels from
    // beyond the picture's edge would make the border partly transparent, so the corners must
    // still be fully opaque red.
    EXPECT_EQ(pixelAt(*canvas, 10, 10), 0xFFFF0000u) << "no fade at the corner";
    EXPECT_EQ(pixelAt(*canvas, 29, 29), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(*canvas, 9, 20), 0u) << "nothing outside the rect";
    EXPECT_EQ(pixelAt(*canvas, 30, 20), 0u);
}

TEST(CairoCanvas, ScaledCopiesAreMadeOnceAndShared) {
    std::vector<std::uint32_t> pixels(300 * 200, 0xFF204060u);
    const auto image = Image::fromArgb32(pixels, 300, 200);
    // The cache is shared by the whole process, so copies left by other tests would spoil the byte
    // counts.
    ScaledImageCache::shared().clear();
    auto first = CairoCanvas::create(200, 200);
    auto second = CairoCanvas::create(200, 200);
    first->scale(0.5, 0.5);
    first->drawImage(*image, {0, 0, 300, 200});
    const std::size_t held = ScaledImageCache::shared().bytesHeld();
    // At half scale the 300 by 200 picture becomes 150 by 100 pixels of 4 bytes, 60,000 in all.
    // The count covers the scaled copy, not the full-size original.
    EXPECT_EQ(held, 150u * 100u * 4u);
    second->scale(0.5, 0.5);
    second->drawImage(*image, {0, 0, 300, 200});
    EXPECT_EQ(ScaledImageCache::shared().bytesHeld(), held) << "the second editor reuses the copy";
    EXPECT_EQ(pixelAt(*second, 75, 50), 0xFF204060u);
    EXPECT_EQ(pixelAt(*second, 150, 50), 0u);
}

TEST(CairoCanvas, ScaledCopiesDieWithTheirPicture) {
    // A picture made anew for every frame (a visualiser image) and drawn
    // scaled must not fill the cache with copies of frames long gone.
    ScaledImageCache::shared().clear();
    auto canvas = CairoCanvas::create(100, 100);
    canvas->scale(0.5, 0.5);
    for (int frame = 0; frame < 5; ++frame) {
        // The picture goes out of scope at the end of each pass and its scaled copy has to go with
        // it. One copy is 40,000 bytes; if they stayed, the fifth frame would find 200,000.
        const auto picture = Image::fromArgb32(std::vector<std::uint32_t>(200 * 200, 0xFF000000u), 200, 200);
        canvas->drawImage(*picture, {0, 0, 200, 200});
        EXPECT_EQ(ScaledImageCache::shared().bytesHeld(), 100u * 100u * 4u);
    }
    EXPECT_EQ(ScaledImageCache::shared().bytesHeld(), 0u);
}

TEST(CairoCanvas, TextAndImagesLeaveThePathBeingBuiltAlone) {
    const std::uint8_t red[] = {0xFF, 0, 0, 0xFF};
    const auto image = Image::fromPremultipliedRgba(red, 1, 1);
    auto canvas = CairoCanvas::create(60, 60);
    canvas->setLineWidth(2);
    canvas->moveTo(10, 50);
    canvas->drawTextLine("Ag", {30, 0, 30, 20}, {}, kWhite, TextAlign::Left);
    canvas->drawImage(*image, {40, 30, 10, 10});
    canvas->lineTo(20, 50);
    canvas->stroke(kWhite);
    // Only the 10-unit line: no stroke from the text's or image's corner.
    const auto line = inkBounds(*canvas, 0, 21, 39, 39);
    EXPECT_EQ(line.x0, 10);
    EXPECT_EQ(line.x1, 19);
    EXPECT_EQ(line.y0, 49);
    EXPECT_EQ(line.y1, 50);
}

// ---- text ----

TEST(CairoText, WidthsScaleExactlyWithTheZoom) {
    // The half-unit size is deliberate work for the layout: if letter advances were rounded to
    // whole pixels, the errors would add up along the line and the width at zoom 2 would not be
    // twice that at zoom 1.
    const Font font{FontFamily::System, 9.5, FontWeight::Bold};
    for (const char* text : {"MODE A2: 1,024-MODE PLATE", "리버브 잔향 노브", "Tube 238V | Match +0.0dB"}) {
        int widths[2] = {};
        for (int s = 1; s <= 2; ++s) {
            auto canvas = CairoCanvas::create(300 * s, 30 * s);
            canvas->scale(s, s);
            canvas->drawTextLine(text, {0, 0, 300, 30}, font, kWhite, TextAlign::Left);
            widths[s - 1] = inkBounds(*canvas, 0, 0, 300 * s, 30 * s, 128).width();
        }
        // Without this check, text that draws nothing would pass the next one, as 0 is twice 0.
        EXPECT_GT(widths[0], 20) << text;
        EXPECT_NEAR(widths[1], 2 * widths[0], 1) << text << ": " << widths[0] << " and " << widths[1];
    }
}

TEST(CairoText, AlignmentPlacesTheLineInItsBox) {
    const Font font{FontFamily::System, 12, FontWeight::Regular};
    int left[3] = {};
    int right[3] = {};
    const TextAlign aligns[] = {TextAlign::Left, TextAlign::Center, TextAlign::Right};
    for (int i = 0; i < 3; ++i) {
        auto canvas = CairoCanvas::create(200, 20);
        canvas->drawTextLine("LUFS", {0, 0, 200, 20}, font, kWhite, aligns[i]);
        left[i] = inkBounds(*canvas).x0;
        // Turns the last inked column into the number of blank columns on the right, so that both
        // margins can be compared directly.
        right[i] = 199 - inkBounds(*canvas).x1;
    }
    EXPECT_LE(left[0], 2);
    EXPECT_LE(right[2], 2);
    EXPECT_NEAR(left[1], right[1], 2);
}

TEST(CairoText, LongLabelEndsInAnEllipsisInsideTheBox) {
    const Font font{FontFamily::System, 20, FontWeight::Semibold};
    auto canvas = CairoCanvas::create(300, 40);
    canvas->drawTextLine("FACTORY PRESET WITH A VERY LONG NAME", {10, 5, 200, 30}, font, kWhite,
                         TextAlign::Left);
    const auto ink = inkBounds(*canvas);
    EXPECT_LE(ink.x1, 210);
    // The cut falls between letters, so up to a wide letter's space can stay free; hence 180 and
    // not 210.
    EXPECT_GE(ink.x1, 180) << "the line fills the box before it is cut";
    // The last 12 pixels of ink are the "…": dots sitting on the baseline,
    // much lower than the capitals before them.
    const auto tail = inkBounds(*canvas, ink.x1 - 11, 0, 12, 40);
    EXPECT_LE(tail.height(), 5);
    EXPECT_GE(tail.y0, ink.y0 + 8);
}

TEST(CairoText, KoreanWrapsOnlyAtSpaces) {
    const Font font{FontFamily::System, 20, FontWeight::Regular};
    const char* text = "가나다라 마바사아자차";
    // 150 units hold about seven syllables: breaking between syllables would
    // put "가나다라 마바" on the first line; Korean is set word by word.
    auto canvas = CairoCanvas::create(200, 120);
    canvas->drawTextWrapped(text, {0, 0, 150, 120}, font, kWhite);
    const auto firstLine = inkBounds(*canvas, 0, 0, 200, 24);
    // Four syllables at size 20 take about 80 units. A fifth one after the space would end beyond
    // 100.
    EXPECT_LT(firstLine.x1, 5 * 20);
    // The second text forces the break where the space is. Equal heights mean the wrapped one has
    // the same number of lines, so the six-syllable word was not split onto a third.
    EXPECT_EQ(canvas->measureText(text, font, 150).height,
              canvas->measureText("가나다라\n마바사아자차", font, 150).height);
}

TEST(CairoText, WrappedTextIsClippedToItsBox) {
    const Font font{FontFamily::System, 12, FontWeight::Regular};
    auto canvas = CairoCanvas::create(100, 100);
    // Ten words need far more lines than 30 units can hold, so the clip has work to do at the
    // bottom. The last row and column inside the box are 29 and 59.
    canvas->drawTextWrapped("one two three four five six seven eight nine ten", {0, 0, 60, 30}, font, kWhite);
    const auto ink = inkBounds(*canvas);
    EXPECT_LE(ink.y1, 29);
    EXPECT_LE(ink.x1, 59);
    EXPECT_GT(ink.height(), 20) << "more than one line shows";
}

TEST(CairoText, MarkupIsDrawnLiterally) {
    const Font font{FontFamily::System, 12, FontWeight::Regular};
    auto canvas = CairoCanvas::create(10, 10);
    // Taken literally the string has 12 characters; read as markup it would be a single "&" and no
    // wider than the second text.
    EXPECT_GT(canvas->measureText("<b>&amp;</b>", font).width, canvas->measureText("&", font).width * 5);
    // A lead byte with nothing after it is invalid UTF-8, and such text measures as empty.
    EXPECT_EQ(canvas->measureText("\xC3", font).width, 0.0);
}

TEST(CairoText, EmojiAreScaledToTheText) {
    // Colour emoji are bitmaps of one size; drawn unscaled they would be
    // several times taller than the text around them.
    for (const char* emoji : {"🔒", "💡", "🗑", "🎙", "ℹ"}) {
        auto canvas = CairoCanvas::create(60, 60);
        canvas->drawTextLine(emoji, {0, 0, 60, 60}, {FontFamily::System, 12, FontWeight::Bold}, kWhite,
                             TextAlign::Left);
        const auto ink = inkBounds(*canvas);
        // A glyph that draws nothing would otherwise slip through the two size limits.
        EXPECT_FALSE(ink.empty()) << emoji;
        EXPECT_LE(ink.height(), 16) << emoji;
        EXPECT_LE(ink.width(), 18) << emoji;
    }
}

// The pixel limits in the text tests depend on which fonts are used. When several of them fail
// together, look at this result first.
TEST(CairoText, PinnedFontsAreInstalled) { EXPECT_TRUE(pinnedFontsAvailable()); }

}  // namespace
}  // namespace brunmoor::platform
