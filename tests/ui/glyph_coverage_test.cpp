// ctest-labels: drawing
// Every registered text is drawn with real glyphs in both font families and
// every weight the editor uses: no box where a character should be.

#include <gtest/gtest.h>

#include "platform/graphics/text_engine.h"
#include "ui/glyph_coverage.h"

namespace brunmoor::ui {
namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;

TEST(GlyphCoverage, NoRegisteredTextHasAnUnknownGlyph) {
    ASSERT_TRUE(platform::pinnedFontsAvailable());
    const FontWeight weights[] = {FontWeight::Regular, FontWeight::Medium, FontWeight::Semibold, FontWeight::Bold,
                                  FontWeight::Heavy};
    // The layout language changes which CJK face comes first; check both a
    // Latin and an East Asian UI language.
    for (const char* language : {"en", "ko", "ja", "zh"}) {
        platform::setTextLanguage(language);
        for (const GlyphCoverageTable& table : glyphCoverageTables()) {
            const std::vector<std::string> texts = table.texts();
            EXPECT_FALSE(texts.empty()) << table.name;
            for (const std::string& text : texts)
                for (FontFamily family : {FontFamily::System, FontFamily::Monospaced})
                    for (FontWeight weight : weights)
                        EXPECT_EQ(platform::unknownGlyphCount(text, Font{family, 12.0, weight}), 0)
                            << table.name << ": \"" << text << "\" weight " << static_cast<int>(weight)
                            << (family == FontFamily::Monospaced ? " mono" : "") << " in " << language;
        }
    }
    platform::setTextLanguage("en");
}

TEST(GlyphCoverage, AnUnassignedCodePointIsCounted) {
    // The check itself works: U+0378 is not a character.
    EXPECT_GT(platform::unknownGlyphCount("a\xCD\xB8", Font{}), 0);
}

}  // namespace
}  // namespace brunmoor::ui
