// ctest-labels: drawing
// Text from files and the clipboard reaches the text layout only in a form it
// cannot misread.

#include <gtest/gtest.h>

#include <string>

#include "platform/graphics/canvas.h"
#include "platform/graphics/text_sanitize.h"

namespace brunmoor::platform {
namespace {

// Two outcomes are told apart. Malformed UTF-8 empties the whole result, so "ab\xFF" gives "" and
// not "ab", while a well-formed but unwanted character is removed alone and its neighbours stay.
// The limit of 4096 is far above every input, so no row is cut.
TEST(TextSanitize, OutsideTextIsCleanedOrDropped) {
    struct Case {
        const char* what;
        std::string in;
        TextLines lines;
        std::string out;
    };
    // Inputs with a NUL need an explicit length, since building from a bare literal stops at the
    // first one. The 10 in the control bytes row also takes in the literal's closing NUL, which
    // must vanish too. CR LF counts as one break: it becomes a single space or a single newline.
    const Case cases[] = {
        {"plain", "Plate 7 ★", TextLines::Single, "Plate 7 ★"},
        {"invalid byte", "ab\xFF", TextLines::Single, ""},
        {"overlong slash", "\xC0\xAF", TextLines::Single, ""},
        {"surrogate", "\xED\xA0\x80", TextLines::Single, ""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", TextLines::Single, ""},
        {"truncated sequence", "\xE2\x82", TextLines::Single, ""},
        {"control bytes", std::string("a\x01\x1B[31mb\x7F", 10), TextLines::Single, "a[31mb"},
        {"C1 control", "a\xC2\x85z", TextLines::Single, "az"},
        {"NUL inside", std::string("a\0b", 3), TextLines::Single, "ab"},
        {"bidi override", "abc\xE2\x80\xAEgpj.exe", TextLines::Single, "abcgpj.exe"},
        {"bidi isolate", "\xE2\x81\xA6x\xE2\x81\xA9", TextLines::Single, "x"},
        {"markup stays literal", "<b>&amp;", TextLines::Single, "<b>&amp;"},
        {"tab", "a\tb", TextLines::Single, "a b"},
        {"one line", "a\r\nb\nc", TextLines::Single, "a b c"},
        {"lines kept", "a\r\nb\rc\n", TextLines::Multiple, "a\nb\nc\n"},
    };
    for (const Case& k : cases) EXPECT_EQ(sanitizeText(k.in, k.lines, 4096), k.out) << k.what;
}

TEST(TextSanitize, LongTextIsCutOnACharacterBoundary) {
    std::string big;
    while (big.size() < 100 * 1024) big += "가";  // 3 bytes each
    // The input is all 3-byte characters, so a clean cut loses at most 2 bytes below the limit; a
    // limit of 4096, for example, would leave 4095.
    const std::string cut = sanitizeText(big, TextLines::Single, Canvas::kMaxTextBytes);
    EXPECT_LE(cut.size(), Canvas::kMaxTextBytes);
    EXPECT_GT(cut.size(), Canvas::kMaxTextBytes - 3);
    EXPECT_TRUE(isValidUtf8(cut));
}

TEST(TextSanitize, HangulWordsAreJoinedButSpacesStillBreak) {
    const std::string joined = keepHangulWordsWhole("리버브 잔향");
    // U+2060, the word joiner, forbids a line break at its place. Three syllables get two joiners
    // and two get one, while the space stays bare so the line can still break there.
    EXPECT_EQ(joined, "리\u2060버\u2060브 잔\u2060향");
    EXPECT_EQ(keepHangulWordsWhole("Drive 中文 ab"), "Drive 中文 ab");
    // Conjoining jamo (ᄒ ᅡ ᆫ) form one syllable: nothing goes between them.
    EXPECT_EQ(keepHangulWordsWhole("\u1112\u1161\u11AB"), "\u1112\u1161\u11AB");
    // ...but a syllable after them starts a new cluster.
    EXPECT_EQ(keepHangulWordsWhole("\u1112\u1161\u11AB국"), "\u1112\u1161\u11AB\u2060국");
}

}  // namespace
}  // namespace brunmoor::platform
