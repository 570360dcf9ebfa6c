// What a key or the input method typed reaches the views repaired: a broken
// sequence from an input method becomes U+FFFD, control characters never
// arrive as text.

#include <gtest/gtest.h>

#include "platform/window/events.h"

namespace {

TEST(TypedText, InvalidSequencesAreReplacedAndControlCharactersDropped) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\uD55C\uAE00", "\uD55C\uAE00"},              // composed Korean passes unchanged
        {"\u65E5\u672C\u8A9E", "\u65E5\u672C\u8A9E"},  // Japanese
        {"a\xFF" "b", "a\uFFFD" "b"},                  // a stray byte
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},        // an encoded surrogate: invalid
        {"\xE2\x82", "\uFFFD"},                        // a sequence cut short
        {"\x01\x1B[A\x7F\u0085x", "[Ax"},              // Ctrl+A, an escape sequence, DEL, NEL
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(brunmoor::platform::typedText(c.in), c.out) << c.in;
}

}  // namespace
