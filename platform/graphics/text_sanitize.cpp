/*
 * Checks UTF-8 strictly, drops or replaces characters that must not be drawn, and puts word
 * joiners into Korean text. Validation has to come first: the decoder used by the later steps
 * makes no checks and would read past the end of a truncated sequence. Characters that are kept
 * are copied as their original bytes, so only an inserted joiner is encoded anew. Nothing is
 * remembered between calls.
 */
#include "platform/graphics/text_sanitize.h"

#include <cstdint>

namespace brunmoor::platform {
namespace {

// Decodes the code point at s[i] of valid UTF-8; advances i.
char32_t decodeAt(std::string_view s, std::size_t& i) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. ED 95 9C gives 0xD, then 0x355, then U+D55C.
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Expects a valid code point. The joiner U+2060 takes the three-byte branch and becomes E2 81 A0.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isBidiControl(char32_t cp) noexcept {
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

bool isHangul(char32_t cp) noexcept {
    return (cp >= 0xAC00 && cp <= 0xD7A3)     // syllables
           || (cp >= 0x1100 && cp <= 0x11FF)  // conjoining jamo
           || (cp >= 0x3130 && cp <= 0x318F)  // compatibility jamo
           || (cp >= 0xA960 && cp <= 0xA97F)  // jamo extended A (leading)
           || (cp >= 0xD7B0 && cp <= 0xD7FF);  // jamo extended B (vowels, trailing)
}

bool isLeadingJamo(char32_t cp) noexcept {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0xA960 && cp <= 0xA97F);
}

// A letter that can start a new Hangul cluster: a syllable, a compatibility
// jamo or a leading conjoining jamo (vowel and trailing jamo continue one).
bool startsHangulCluster(char32_t cp) noexcept {
    return (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0x3130 && cp <= 0x318F) || isLeadingJamo(cp);
}

}  // namespace

bool isValidUtf8(std::string_view s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        int extra;
        char32_t min;
        // C0 and C1 could only start overlong forms of ASCII, and F5 upwards would exceed
        // U+10FFFF. These and stray continuation bytes end in the last branch.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
            min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // n - i counts the lead byte too, so a three-byte character with two bytes left is refused
        // here, before the loop could read beyond the end.
        if (n - i <= static_cast<std::size_t>(extra)) return false;
        char32_t cp = b0 & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // A value below min was written with too many bytes: E0 80 80 decodes to 0, under the
        // 0x800 that three bytes require.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string sanitizeText(std::string_view utf8, TextLines lines, std::size_t maxBytes) {
    if (!isValidUtf8(utf8)) return {};
    if (utf8.size() > maxBytes) {
        // utf8[cut] is the first byte to be dropped. If it continues a character, the cut moves
        // back to that character's lead byte: one three-byte syllable with maxBytes 2 leaves an
        // empty text. The loop below does not lengthen the text, so the limit still holds for the
        // result.
        std::size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
        utf8 = utf8.substr(0, cut);
    }
    std::string out;
    out.reserve(utf8.size());
    const char newline = lines == TextLines::Multiple ? '\n' : ' ';
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t start = i;
        const char32_t cp = decodeAt(utf8, i);
        // A "\r\n" pair counts as one break, so "a\r\nb" on a single line becomes "a b" with one
        // space.
        if (cp == '\r') {
            out.push_back(newline);
            if (i < utf8.size() && utf8[i] == '\n') ++i;
        } else if (cp == '\n') {
            out.push_back(newline);
        } else if (cp == '\t') {
            out.push_back(' ');
        } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || isBidiControl(cp)) {
            continue;
        } else {
            out.append(utf8.substr(start, i - start));
        }
    }
    return out;
}

std::string keepHangulWordsWhole(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 2);
    char32_t previous = 0;
    std::size_t i = 0;
    bool any = false;
    while (i < utf8.size()) {
        const std::size_t start = i;
        const char32_t cp = decodeAt(utf8, i);
        // "한글 말" gets a joiner between 한 and 글 but none beside the space, which remains the place
        // to break. A vowel or trailing jamo does not start a cluster, so a syllable spelled in
        // jamo stays in one piece. previous begins as 0, so nothing is put before the first
        // character.
        if (isHangul(previous) && !isLeadingJamo(previous) && startsHangulCluster(cp)) {
            appendUtf8(out, U'\u2060');
            any = true;
        }
        out.append(utf8.substr(start, i - start));
        previous = cp;
    }
    if (!any) return std::string(utf8);
    return out;
}

}  // namespace brunmoor::platform
