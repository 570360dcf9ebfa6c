// ctest-labels: drawing
// Draws a specimen sheet at the editor's largest zoom and leaves it in
// <build>/test-artifacts/text_specimen.png for people to look at: weights,
// scripts, symbols, alignment, cutting and clipping, and the pictures.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image_codec.h"
#include "platform/graphics/text_engine.h"
#include "ui/draw_helpers.h"
#include "ui/editor_art.h"
#include "ui/glyph_coverage.h"

namespace brunmoor::ui {
namespace {

using platform::Color;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using platform::TextAlign;

// Paints one 1080 by 720 page of text and picture samples for a person to judge, while the test
// itself checks only that the page can be written and read back. The test makes a canvas of twice
// that size, sets the scale and hands it to drawSheet, which places its samples at fixed
// positions. The snapshot goes out as a PNG, and the decoded file must have the canvas's pixel
// size. How the samples look is not asserted.
const Color kWhite{1, 1, 1, 1};
const Color kDim{0.6, 0.7, 0.8, 1};
const Color kGuide{0.28, 0.86, 1.0, 0.6};

// Frames the box given to a text call, so that text leaving its box stands out. The half-unit line
// is one pixel wide at the test's scale of 2.
void outline(platform::Canvas& c, const UiRect& r) { strokeRoundedRect(c, r, 0, 0.5, 0.28, 0.86, 1.0, 0.6); }

void drawSheet(platform::Canvas& c) {
    const EditorArt& art = sharedEditorArt();
    // The pictures are optional: a null one is skipped and the rest is still drawn. The dark fill
    // that follows covers 72 percent, leaving 28 percent of the chassis behind the text.
    if (art.chassis) c.drawImage(*art.chassis, {0, 0, 1080, 720});
    c.fillRect({0, 0, 1080, 720}, {0.02, 0.025, 0.035, 0.72});

    const FontWeight weights[] = {FontWeight::Regular, FontWeight::Medium, FontWeight::Semibold, FontWeight::Bold,
                                  FontWeight::Heavy};
    const char* names[] = {"400", "500", "600", "700", "800"};
    // Weights of both families.
    for (int i = 0; i < 5; ++i) {
        // Rows start at 14, 34, 54, 74 and 94, so the last ends at 112, above the script samples
        // at 122.
        const float y = 14 + 20 * i;
        drawCenteredText(c, names[i], UiRect{14, y, 30, 18}, {FontFamily::Monospaced, 9, FontWeight::Regular}, kDim,
                         TextAlign::Left);
        drawCenteredText(c, "ORVALIS Drive 1,024-MODE PLATE ① ② ③", UiRect{44, y, 330, 18},
                         {FontFamily::System, 12, weights[i]}, kWhite, TextAlign::Left);
        drawCenteredText(c, "Tube 238V | Match +0.0dB | 2.4ms", UiRect{380, y, 300, 18},
                         {FontFamily::Monospaced, 12, weights[i]}, kWhite, TextAlign::Left);
        drawCenteredText(c, "리버브 잔향 · 日本語 · 中文", UiRect{690, y, 380, 18}, {FontFamily::System, 12, weights[i]},
                         kWhite, TextAlign::Left);
    }
    // Scripts and symbols at the editor's small sizes.
    float y = 122;
    // Each table takes 40 units, a 34-unit box and a gap of 6. Four tables end at 276; a fifth
    // would reach 316 and run into the boxes at 300.
    for (const GlyphCoverageTable& table : glyphCoverageTables()) {
        std::string line;
        for (const std::string& t : table.texts()) {
            line += t;
            line += ' ';
        }
        drawCenteredText(c, table.name, UiRect{14, y, 200, 16}, {FontFamily::System, 8.5, FontWeight::Heavy},
                         {1.0, 0.74, 0.3, 0.95}, TextAlign::Left);
        drawWrappedText(c, line, UiRect{214, y, 852, 34}, {FontFamily::System, 9.5, FontWeight::Regular}, kWhite);
        outline(c, UiRect{214, y, 852, 34});
        y += 40;
    }
    // Alignment in boxes, and long labels cut with an ellipsis.
    const TextAlign aligns[] = {TextAlign::Left, TextAlign::Center, TextAlign::Right};
    for (int i = 0; i < 3; ++i) {
        const UiRect box{14.0f + 180 * i, 300, 170, 28};
        fillRoundedRect(c, box, 5, 0.068, 0.082, 0.11, 0.92);
        outline(c, box);
        drawCenteredText(c, "LUFS ❄ FREEZE", box, {FontFamily::System, 9.5, FontWeight::Bold}, kWhite, aligns[i]);
        const UiRect cut{14.0f + 180 * i, 334, 120, 28};
        outline(c, cut);
        drawCenteredText(c, "☰ A very long user preset name that does not fit", cut,
                         {FontFamily::System, 9.9, FontWeight::Semibold}, kWhite, aligns[i]);
    }
    // Wrapped text clipped to its box, in English and Korean.
    const UiRect en{560, 300, 240, 62};
    outline(c, en);
    drawWrappedText(c,
                    "Hold Shift for fine adjustment. Double-click to reset. The spring tank is out of the signal "
                    "path in Mode B, so these controls change nothing there; this sentence runs past the box.",
                    en, {FontFamily::System, 9.6, FontWeight::Medium}, kWhite);
    const UiRect ko{810, 300, 256, 62};
    outline(c, ko);
    drawWrappedText(c,
                    "ℹ 현재 Mode B(순수 아날로그 회로) 상태입니다 — 리버브 잔향 노브 소리를 들으려면 상단 Mode "
                    "A1(스프링) 또는 Mode A2(플레이트)를 선택하세요.",
                    ko, {FontFamily::System, 9.6, FontWeight::Medium}, kWhite);
    // Markup and controls stay literal or vanish.
    drawCenteredText(c, "<b>&amp; \u202Eevil\u202C\x01 stays plain", UiRect{14, 370, 400, 18},
                     {FontFamily::System, 11, FontWeight::Regular}, kDim, TextAlign::Left);
    // Context alpha per primitive.
    c.save();
    c.setAlpha(0.36);
    // The ellipses overlap between x 444 and 454. With the alpha applied to each fill, one covers
    // 0.5 * 0.36 = 0.18 and the overlap about 0.33; fading both as a group would give 0.27 there.
    c.fillEllipse({430, 372, 24, 24}, {1, 1, 1, 0.5});
    c.fillEllipse({444, 372, 24, 24}, {1, 1, 1, 0.5});
    drawCenteredText(c, "⚡ CRASH at 0.36", UiRect{476, 372, 160, 20}, {FontFamily::System, 9.5, FontWeight::Bold},
                     kWhite, TextAlign::Left);
    c.restore();

    // The pictures at their sizes in the editor, and the backdrop whole.
    if (art.chassis) {
        c.drawImage(*art.chassis, {14, 410, 405, 270});
        outline(c, UiRect{14, 410, 405, 270});
    }
    if (art.tubeEmblem) {
        c.drawImage(*art.tubeEmblem, {440, 410, 30, 33});
        c.drawImage(*art.tubeEmblem, {480, 410, 64, 64});
    }
    if (art.knobCap) {
        c.drawImage(*art.knobCap, {440, 490, 41.6f, 41.6f});
        c.drawImage(*art.knobCap, {490, 490, 37.6f, 37.6f});
        c.drawImage(*art.knobCap, {540, 490, 128, 128});
    }
    drawCenteredText(c, "ORVALIS", UiRect{700, 410, 140, 18}, {FontFamily::System, 14.2, FontWeight::Heavy}, kWhite,
                     TextAlign::Left);
    c.save();
    c.setLineWidth(2.15);
    c.setLineCap(platform::LineCap::Round);
    // The two arcs are mirror images: an angle a becomes pi - a, so 0.36 pi pairs with 0.64 pi,
    // and -0.78 pi with 1.78 pi, the same direction as -0.22 pi. Mirroring also reverses the turn,
    // hence the opposite last argument; changing one arc means changing the other.
    c.arc(720, 470, 5.6, 0.36 * 3.14159265358979, -0.78 * 3.14159265358979, true);
    c.stroke(kWhite);
    c.arc(760, 470, 5.6, 0.64 * 3.14159265358979, -0.22 * 3.14159265358979, false);
    c.stroke(kWhite);
    c.restore();
}

TEST(TextSpecimen, SheetIsWrittenForReview) {
    auto canvas = platform::CairoCanvas::create(2160, 1440);
    ASSERT_TRUE(canvas);
    // The file keeps only RGB, so the page starts from an opaque black base.
    canvas->clear({0, 0, 0, 1});
    // Must come before drawSheet, whose coordinates would otherwise fill only a quarter of the
    // canvas.
    canvas->scale(2, 2);
    drawSheet(*canvas);
    const auto image = canvas->snapshot();
    ASSERT_TRUE(image);
    const std::filesystem::path dir = std::filesystem::path(ORVALIS_BUILD_DIR) / "test-artifacts";
    std::filesystem::create_directories(dir);
    const auto target = dir / "text_specimen.png";
    ASSERT_TRUE(platform::writePngFile(target, *image, platform::PngChannels::Rgb));
    // Reads the file back from disk, so the check covers the stored bytes and not just the
    // writer's return value.
    std::ifstream in(target, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto back =
        platform::decodePng({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(back);
    // Pixels, not page units: 1080 * 2 and 720 * 2.
    EXPECT_EQ(back->width(), 2160);
    EXPECT_EQ(back->height(), 1440);
}

}  // namespace
}  // namespace brunmoor::ui
