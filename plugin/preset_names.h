#pragma once
// Text rules for preset names: the file stem a name is saved under, and the
// repair of names and categories that come from files or pasted text.

#include <cstddef>
#include <string>
#include <string_view>

namespace brunmoor::plugin {

inline constexpr std::size_t kUserPresetStemMaxBytes = 64;
inline constexpr std::string_view kFallbackUserPresetStem = "UserPreset";

// File stem for a preset name. ASCII letters and digits, "-" and every
// well-formed non-ASCII letter or digit (any script: Hangul, kana, Han,
// Cyrillic, accented Latin...) stay; each other byte becomes "_": path
// separators, dots, spaces, ASCII punctuation, control bytes, bytes of
// invalid UTF-8 and of non-ASCII punctuation, symbols, spaces and invisible
// format characters. At most 64 bytes, never cutting a character; an empty
// result becomes "UserPreset". The same name always gives the same stem.
std::string makeUserPresetStem(std::string_view name);

// Whether a well-formed non-ASCII code point counts as a letter or digit for
// file stems.
bool isStemLetter(char32_t cp);

// Repairs untrusted text for display and storage: control bytes (0x00-0x1F,
// 0x7F) become spaces, each maximal invalid UTF-8 subsequence becomes U+FFFD,
// and the result is cut to at most maxBytes without splitting a character.
std::string sanitizePresetText(std::string_view raw, std::size_t maxBytes);

// One step of UTF-8 decoding at s[pos] (pos < s.size()): the code point and
// the bytes it takes. For invalid input `valid` is false and `length` covers
// the maximal subpart (at least 1 byte). Overlong forms, surrogates and
// values above U+10FFFF are invalid.
struct Utf8Step {
    char32_t codePoint = 0;
    std::size_t length = 1;
    bool valid = false;
};
Utf8Step decodeUtf8At(std::string_view s, std::size_t pos);

}  // namespace brunmoor::plugin
