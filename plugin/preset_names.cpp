/*
 * Walks UTF-8 text one character at a time, to build file stems from preset names and to repair
 * text for storage. Both loops decode at the current position, append what fits within the byte
 * limit and advance by the decoded length. That length is at least 1 even for broken input, so the
 * loops always end.
 */
#include "plugin/preset_names.h"

#include <algorithm>

namespace brunmoor::plugin {
namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

struct Range {
    char32_t lo, hi;
};

// Non-ASCII code points that are not letters or digits: spaces, punctuation,
// symbols, invisible format and bidirectional controls, private use and
// emoji. Sorted, not overlapping.
constexpr Range kNonLetters[] = {
    {0x0080, 0x00A9}, {0x00AB, 0x00B4}, {0x00B6, 0x00B9}, {0x00BB, 0x00BF}, {0x00D7, 0x00D7},
    {0x00F7, 0x00F7}, {0x037E, 0x037E}, {0x0387, 0x0387}, {0x061C, 0x061C}, {0x1680, 0x1680},
    {0x180E, 0x180E}, {0x2000, 0x2BFF}, {0x2E00, 0x2E7F}, {0x2FF0, 0x3004}, {0x3008, 0x3020},
    {0x3030, 0x3030}, {0x3036, 0x303A}, {0x303D, 0x303F}, {0x30A0, 0x30A0}, {0x30FB, 0x30FB},
    {0x3200, 0x33FF}, {0xD800, 0xF8FF}, {0xFD3E, 0xFD3F}, {0xFDD0, 0xFDEF}, {0xFE00, 0xFE1F},
    {0xFE30, 0xFE6F}, {0xFEFF, 0xFEFF}, {0xFF00, 0xFF0F}, {0xFF1A, 0xFF20}, {0xFF3B, 0xFF40},
    {0xFF5B, 0xFF65}, {0xFFE0, 0xFFFF}, {0x1F000, 0x1FBFF}, {0xE0000, 0x10FFFF},
};

}  // namespace

Utf8Step decodeUtf8At(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return {0, 1, false};
    }
    // On failure the length is k, the bytes accepted so far without the offending one: E2 41 gives
    // length 1, and the next step reads 41 as "A". A valid case: ED 95 9C starts with 0D, then
    // takes in 15 and 1C, six bits each, giving U+D55C.
    for (std::size_t k = 1; k <= need; ++k) {
        if (pos + k >= s.size()) return {0, k, false};
        const unsigned char b = byte(pos + k);
        const bool ok = k == 1 ? (b >= lo && b <= hi) : isContinuation(b);
        if (!ok) return {0, k, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

bool isStemLetter(char32_t cp) {
    if (cp < 0x80 || cp > 0x10FFFF) return false;
    // The mask ignores bit 0 and the plane bits, so U+FFFE, U+FFFF and U+1FFFE all match.
    if ((cp & 0xFFFE) == 0xFFFE) return false;  // noncharacters of every plane
    // The early return relies on the table being sorted: below one range's start, no later range
    // can match. U+00AA falls between the first two ranges and so counts as a letter.
    for (const Range& r : kNonLetters) {
        if (cp < r.lo) return true;
        if (cp <= r.hi) return false;
    }
    return true;
}

// Different names can share a stem: "A.B" and "A B" both give "A_B".
std::string makeUserPresetStem(std::string_view name) {
    std::string stem;
    std::size_t pos = 0;
    while (pos < name.size() && stem.size() < kUserPresetStemMaxBytes) {
        const Utf8Step step = decodeUtf8At(name, pos);
        const char32_t c = step.codePoint;
        const bool asciiKept = step.valid && c < 0x80 &&
                               ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-');
        if (asciiKept || (step.valid && isStemLetter(c))) {
            // A letter that does not fit ends the stem: at 63 bytes a three-byte character stops
            // the loop, even if a later ASCII letter would fit.
            if (stem.size() + step.length > kUserPresetStemMaxBytes) break;
            stem.append(name.substr(pos, step.length));
        } else {
            // One "_" per byte, as names have always been mapped.
            stem.append(std::min(step.length, kUserPresetStemMaxBytes - stem.size()), '_');
        }
        pos += step.length;
    }
    if (stem.empty()) stem = kFallbackUserPresetStem;
    return stem;
}

std::string sanitizePresetText(std::string_view raw, std::size_t maxBytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const Utf8Step step = decodeUtf8At(raw, pos);
        std::string_view unit;
        if (!step.valid) unit = kReplacement;
        else if (step.codePoint < 0x20 || step.codePoint == 0x7F) unit = " ";
        else unit = raw.substr(pos, step.length);
        // The replacement takes three bytes, so one bad byte can lengthen the text; the limit is
        // therefore tested on the output.
        if (out.size() + unit.size() > maxBytes) break;
        out.append(unit);
        pos += step.length;
    }
    return out;
}

}  // namespace brunmoor::plugin
