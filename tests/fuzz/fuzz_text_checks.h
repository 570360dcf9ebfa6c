#pragma once
// Checks shared by the text-reading fuzz targets, written independently of
// the code under test.

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace orvalis_fuzz {

inline void check(bool ok) {
    if (!ok) std::abort();
}

// Well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF) with
// no control bytes.
inline bool isCleanUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) return false;
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        unsigned long cp = 0;
        if ((b & 0xE0) == 0xC0) n = 1, cp = b & 0x1Fu;
        else if ((b & 0xF0) == 0xE0) n = 2, cp = b & 0x0Fu;
        else if ((b & 0xF8) == 0xF0) n = 3, cp = b & 0x07u;
        else return false;
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const unsigned char c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        const unsigned long minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace orvalis_fuzz
