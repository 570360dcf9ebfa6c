#pragma once
// Text from outside (preset names, clipboard, files) made safe to lay out.
// Used by the canvas before any text reaches a backend; exposed for tests and
// for callers that want to know what will be drawn.

#include <cstddef>
#include <string>
#include <string_view>

namespace brunmoor::platform {

// True when the bytes are well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes) noexcept;

enum class TextLines { Single, Multiple };

// The text as it may be drawn:
//   - invalid UTF-8 gives "" (the whole text is dropped, not patched);
//   - cut to at most maxBytes, on a character boundary;
//   - C0 and C1 control characters and DEL are dropped, except that a tab
//     becomes a space and, with TextLines::Multiple, '\n' is kept ("\r\n" and
//     a lone '\r' become '\n'); with TextLines::Single line breaks become a
//     space;
//   - bidirectional embedding, override and isolate marks (U+202A..U+202E,
//     U+2066..U+2069) are dropped, so a name cannot reorder what it is shown
//     beside.
std::string sanitizeText(std::string_view utf8, TextLines lines, std::size_t maxBytes);

// Joins neighbouring Hangul letters with U+2060 WORD JOINER, so a line
// breaker that follows the Unicode rules (which allow a break between any two
// Hangul syllables) keeps Korean words whole and breaks only at spaces, as
// Korean is set. Conjoining jamo sequences are never split. Expects valid
// UTF-8; returns the text unchanged when it holds no Hangul.
std::string keepHangulWordsWhole(std::string_view utf8);

}  // namespace brunmoor::platform
