// ctest-labels: drawing
// The editor's shared text and rectangle functions, read from a recording
// canvas.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "platform/graphics/recording_canvas.h"
#include "ui/draw_helpers.h"
#include "ui/number_text.h"

namespace brunmoor::ui {
namespace {

using platform::DrawOp;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using platform::OpKind;
using platform::RecordingCanvas;
using platform::TextAlign;

TEST(DrawHelpers, CenteredTextSitsInTheMiddleOfItsRect) {
    RecordingCanvas canvas;
    const Font font{FontFamily::System, 10.0, FontWeight::Bold};
    drawCenteredText(canvas, "LUFS", UiRect{760, 10, 44, 28}, font, {1, 1, 1, 1}, TextAlign::Center);
    ASSERT_EQ(canvas.ops().size(), 1u);
    const DrawOp& op = canvas.ops()[0];
    const double th = 12.0;  // the recorder's line height for size 10
    EXPECT_DOUBLE_EQ(op.rect.x, 760);
    // The 12-unit line is centred in the 28-unit rect: 10 + (28 - 12) / 2 = 18. The 2 extra units
    // of height extend downwards only, so the text rect runs from 18 to 32.
    EXPECT_DOUBLE_EQ(op.rect.y, 10 + (28 - th) / 2);
    EXPECT_DOUBLE_EQ(op.rect.w, 44);
    EXPECT_DOUBLE_EQ(op.rect.h, th + 2);
    EXPECT_EQ(op.align, TextAlign::Center);
    EXPECT_EQ(op.font.weight, FontWeight::Bold);
}

// Covers null and two kinds of broken UTF-8: a lone 0xE9, which announces a longer sequence that
// never comes, and a four-byte sequence cut after three bytes. One check at the end covers all
// four draw calls.
TEST(DrawHelpers, NullOrUndecodableTextDrawsNothing) {
    RecordingCanvas canvas;
    const char* none = nullptr;
    drawCenteredText(canvas, none, UiRect{0, 0, 50, 20}, {}, {1, 1, 1, 1}, TextAlign::Left);
    drawWrappedText(canvas, none, UiRect{0, 0, 50, 20}, {}, {1, 1, 1, 1});
    drawCenteredText(canvas, "caf\xE9", UiRect{0, 0, 50, 20}, {}, {1, 1, 1, 1}, TextAlign::Left);
    drawWrappedText(canvas, "\xF0\x9F\x92", UiRect{0, 0, 50, 20}, {}, {1, 1, 1, 1});
    EXPECT_TRUE(canvas.ops().empty());

    EXPECT_EQ(utf8NS(nullptr), "");
    // The whole string is rejected; the valid start "caf" is not kept.
    EXPECT_EQ(utf8NS("caf\xE9"), "");
    EXPECT_EQ(utf8NS("café ☰"), "café ☰");
}

TEST(DrawHelpers, RoundedRectsKeepToTheirRect) {
    RecordingCanvas canvas;
    canvas.setLineWidth(0.5);
    // The radius of 3 does not fit a rect 2 wide, so the arcs below are expected at half the
    // shorter side, 1.0. The next two calls carry a NaN width and a NaN line width, which leaves
    // this stroke as the only recorded operation.
    strokeRoundedRect(canvas, UiRect{300, 580, 2, 10}, 3, 1.2, 1, 0.68, 0.2, 1);
    fillRoundedRect(canvas, UiRect{300, 580, std::numeric_limits<float>::quiet_NaN(), 10}, 3, 1, 1, 1, 1);
    strokeRoundedRect(canvas, UiRect{0, 0, 10, 10}, 2, std::numeric_limits<double>::quiet_NaN(), 1, 1, 1, 1);
    ASSERT_EQ(canvas.ops().size(), 1u) << "a NaN size or width draws nothing";
    const DrawOp& op = canvas.ops()[0];
    EXPECT_DOUBLE_EQ(op.lineWidth, 1.2);
    EXPECT_DOUBLE_EQ(canvas.lineWidth(), 0.5) << "the canvas line width is restored";
    for (const auto& e : op.path.elements) {
        if (e.kind == platform::PathElement::Kind::Arc) {
            EXPECT_DOUBLE_EQ(e.radius, 1.0);
        }
    }
}

// Hosts switch the process locale; a German one writes decimals with commas.
TEST(NumberText, IgnoresTheProcessLocale) {
    // Copied into a string because later setlocale calls may overwrite the returned buffer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // On failure setlocale returns null and changes nothing, so the cases still run in the current
    // locale before the test reports a skip.
    const bool german = std::setlocale(LC_ALL, "de_DE.utf8") != nullptr;
    struct Case {
        double value;
        int decimals, width;
        const char* text;
    };
    // A width of 0 selects formatFixed, any other the signed form. -3.25 and 1234.5 are exact ties
    // and go to the even digit, giving -3.2 and 1234. -0.04 rounds to zero and must lose its minus
    // sign; NaN also reads as zero. The width is a minimum: "+12.0" takes five characters where 4
    // were asked for.
    const Case cases[] = {
        {2.375, 1, 0, "2.4"}, {-3.25, 1, 4, "-3.2"}, {0.04, 1, 4, "+0.0"}, {12.0, 1, 4, "+12.0"},
        {-0.04, 1, 4, "+0.0"}, {1234.5, 0, 0, "1234"}, {std::nan(""), 1, 4, "+0.0"},
    };
    for (const Case& k : cases) {
        const std::string text = k.width > 0 ? formatSignedFixed(k.value, k.decimals, k.width)
                                             : formatFixed(k.value, k.decimals);
        EXPECT_EQ(text, k.text) << k.value;
    }
    // Must come before the skip, which returns from the test; otherwise later tests in this
    // process would inherit the German locale.
    std::setlocale(LC_ALL, previous.c_str());
    if (!german) GTEST_SKIP() << "no German locale installed to switch to";
}

}  // namespace
}  // namespace brunmoor::ui
