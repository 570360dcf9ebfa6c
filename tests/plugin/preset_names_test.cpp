/*
 * Checks two ways of cleaning a user's preset name. makeUserPresetStem keeps letters, digits and
 * hyphens and turns every other byte into an underscore, while sanitizePresetText keeps readable
 * text and repairs only control bytes and broken UTF-8. Both limits count bytes, and the tests
 * make sure that a cut never splits a character.
 */
#include "plugin/preset_names.h"

#include <gtest/gtest.h>

#include <string>

using namespace brunmoor::plugin;

namespace {

// The count is in copies, not bytes: the Hangul syllable used below takes three bytes, so 21
// copies make 63.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct StemCase {
    const char* label;
    std::string name;
    std::string stem;
};

}  // namespace

TEST(PresetStem, KeepsLettersOfEveryScriptAndReplacesEverythingElse) {
    // Some literals are split in two because a hex escape swallows every hex digit after it:
    // without the gap, the letter b would become part of the escape.
    const StemCase cases[] = {
        {"ASCII punctuation and space", "Warm Vox!", "Warm_Vox_"},
        {"only punctuation", "???", "___"},
        {"empty name", "", "UserPreset"},
        {"digits and hyphen stay", "Room-42", "Room-42"},
        {"Korean", "따뜻한 보컬", "따뜻한_보컬"},
        {"Japanese with long vowel mark", "夜のルーム", "夜のルーム"},
        {"Chinese", "温暖人声", "温暖人声"},
        {"accented Latin and Cyrillic", "Café Звук", "Café_Звук"},
        {"path traversal", "../etc/passwd", "___etc_passwd"},
        {"separators and dots", "a.b/c\\d", "a_b_c_d"},
        {"control bytes", "tab\tx\x01", "tab_x_"},
        {"invalid UTF-8, one _ per byte", "a\xFF\xC3z", "a__z"},
        {"overlong slash", "\xC0\xAF", "__"},
        {"encoded surrogate", "\xED\xA0\x80", "___"},
        {"non-ASCII punctuation, one _ per byte", "A\xE2\x80\x94" "B", "A___B"},
        {"katakana middle dot", "ルーム・エコー", "ルーム___エコー"},
        {"ideographic space and full stop", "声\xE3\x80\x80音\xE3\x80\x82", "声___音___"},
        {"bidi override", "a\xE2\x80\xAE" "b", "a___b"},
        {"no-break space", "a\xC2\xA0" "b", "a__b"},
        {"emoji", "Vox\xF0\x9F\x8E\xA4", "Vox____"},
        {"fullwidth solidus", "a\xEF\xBC\x8F" "b", "a___b"},
    };
    for (const auto& c : cases) EXPECT_EQ(makeUserPresetStem(c.name), c.stem) << c.label;
}

TEST(PresetStem, CutsAt64BytesOnACharacterBoundary) {
    EXPECT_EQ(makeUserPresetStem(std::string(100, 'x')), std::string(64, 'x'));
    // Three-byte letters: 21 fit (63 bytes); the 22nd would cross the limit.
    EXPECT_EQ(makeUserPresetStem(repeat("가", 30)), repeat("가", 21));
    // 1 + 21 * 3 is exactly 64, so all 21 letters still fit. With two leading bytes a 21st letter
    // would end at 65, which leaves 20.
    EXPECT_EQ(makeUserPresetStem("a" + repeat("가", 30)), "a" + repeat("가", 21));
    EXPECT_EQ(makeUserPresetStem("ab" + repeat("가", 30)), "ab" + repeat("가", 20));
    // Replaced bytes are single "_" and fill up to the limit exactly.
    EXPECT_EQ(makeUserPresetStem(std::string(62, 'x') + "\xE2\x80\x94"), std::string(62, 'x') + "__");
}

TEST(PresetStem, DistinctCjkNamesGiveDistinctStems) {
    // If letters outside ASCII were replaced byte by byte, both names would become six underscores
    // and collide.
    EXPECT_NE(makeUserPresetStem("보컬"), makeUserPresetStem("드럼"));
    EXPECT_NE(makeUserPresetStem("ボーカル"), makeUserPresetStem("ドラム"));
    EXPECT_EQ(makeUserPresetStem("보컬"), makeUserPresetStem("보컬"));
}

TEST(PresetText, RepairsControlBytesAndInvalidUtf8AndCutsOnBoundaries) {
    // The replacement character U+FFFD takes three bytes, so a repair can make the text longer
    // than its input. After 93 letters it would end at byte 96, past the limit of 95, and is
    // dropped whole.
    const std::string fffd = "\xEF\xBF\xBD";
    // Raw values with a NUL inside are built with an explicit length, since a plain literal would
    // end at the NUL.
    struct Case {
        const char* label;
        std::string raw;
        std::size_t limit;
        std::string want;
    } cases[] = {
        {"plain", "Warm Vox", 95, "Warm Vox"},
        {"control bytes and DEL", std::string("a\tb\nc\x01\x7f", 7), 95, "a b c  "},
        {"NUL inside", std::string("a\0b", 3), 95, "a b"},
        {"stray byte", "a\xFF" "b", 95, "a" + fffd + "b"},
        {"truncated sequence is one replacement", "\xE2\x82" "x", 95, fffd + "x"},
        {"bad second byte keeps the next char", "\xF0(", 95, fffd + "("},
        {"overlong", "\xC0\xAF", 95, fffd + fffd},
        {"valid multi-byte kept", "보컬 – 夜", 95, "보컬 – 夜"},
        {"ASCII cut", std::string(100, 'n'), 95, std::string(95, 'n')},
        {"letter not split", std::string(94, 'n') + "가", 95, std::string(94, 'n')},
        {"replacement not split", std::string(93, 'n') + "\xFF", 95, std::string(93, 'n')},
        {"80-byte cut of Hangul", repeat("가", 30), 80, repeat("가", 26)},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizePresetText(c.raw, c.limit), c.want) << c.label;
}
