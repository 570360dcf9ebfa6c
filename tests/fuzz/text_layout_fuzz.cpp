// Fuzzes the text path with untrusted bytes: the UTF-8 check, the clean-up,
// the Korean word rule and both layouts (one line cut with "…", wrapped and
// clipped), in boxes and sizes taken from the input.
// fuzz-max-len: 6000
//
// Input: 8 bytes choose the box, font and alignment; the rest is the text.
// Properties checked for every input:
// - nothing crashes and the canvas stays usable;
// - the clean-up gives valid UTF-8 (or nothing for invalid input), at most
//   4 KiB, without control or bidirectional override characters;
// - the Korean word rule keeps valid UTF-8 and only ever adds word joiners;
// - measured sizes are finite and not negative.

#include <cmath>
#include <string>
#include <string_view>

#include "fuzz_seeds.h"
#include "fuzz_text_checks.h"
#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/text_sanitize.h"

using namespace brunmoor::platform;
using orvalis_fuzz::check;

namespace {

orvalis_fuzz::Seed asSeed(std::string_view header, std::string_view text) {
    orvalis_fuzz::Seed s(header.begin(), header.end());
    s.insert(s.end(), text.begin(), text.end());
    return s;
}

// Box sides and font sizes from one byte each, including the degenerate
// ones: 0, negative, tiny and huge.
double dimension(std::uint8_t b) {
    switch (b % 8) {
        case 0: return 0.0;
        case 1: return -5.0;
        case 2: return 0.25;
        case 3: return 1.0e7;
        default: return 1.0 + b;
    }
}

bool hasForbidden(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 && b != '\n') return true;
        if (b == 0x7F) return true;
        if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) return true;
        if (b == 0xE2 && i + 2 < s.size()) {
            const auto b1 = static_cast<unsigned char>(s[i + 1]);
            const auto b2 = static_cast<unsigned char>(s[i + 2]);
            if (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) return true;  // U+202A..U+202E
            if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return true;  // U+2066..U+2069
        }
    }
    return false;
}

std::string withoutWordJoiners(std::string s) {
    const std::string joiner = "\u2060";
    for (std::size_t at; (at = s.find(joiner)) != std::string::npos;) s.erase(at, joiner.size());
    return s;
}

}  // namespace

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    return {
        asSeed("\x40\x14\x60\x30\x0C\x01\x02\x00", "MODE A2: 1,024-MODE PLATE"),
        asSeed("\x30\x2C\x64\x40\x0A\x00\x00\x01", "리버브 잔향 노브 소리를 들으려면 상단 Mode A1(스프링)"),
        asSeed("\x10\x10\x20\x20\x09\x02\x01\x02", "日本語のテキスト。中文文本 ⟋ ⎍ ♩ ☰ 🔒 💡"),
        asSeed("\x08\x08\x18\x18\x0B\x01\x00\x00", "<b>&amp;\x1B[31m \xE2\x80\xAE" "evil\r\nline"),
        asSeed("\x00\x03\x01\x02\x00\x00\x00\x00", "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80"),
        asSeed("\x20\x20\x20\x20\x0C\x03\x02\x01", "\u1112\u1161\u11AB\uAD6D\u3131\u314F"),
    };
}

}  // namespace orvalis_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);

    // The clean-up.
    for (TextLines lines : {TextLines::Single, TextLines::Multiple}) {
        const std::string clean = sanitizeText(text, lines, Canvas::kMaxTextBytes);
        std::string oneLine = clean;
        for (char& c : oneLine)
            if (c == '\n') c = ' ';
        check(orvalis_fuzz::isCleanUtf8(oneLine));
        check(clean.size() <= Canvas::kMaxTextBytes);
        check(!hasForbidden(clean));
        if (lines == TextLines::Single) check(clean.find('\n') == std::string::npos);
        if (!isValidUtf8(text)) check(clean.empty());
        // The Korean word rule.
        const std::string joined = keepHangulWordsWhole(oneLine);
        check(orvalis_fuzz::isCleanUtf8(joined));
        check(withoutWordJoiners(joined) == withoutWordJoiners(oneLine));
    }

    // Both layouts, drawn and measured, in boxes and fonts from the input.
    static auto canvas = CairoCanvas::create(64, 64);
    if (!canvas) return 0;
    const Rect box{dimension(data[0]) - 20.0, dimension(data[1]) - 20.0, dimension(data[2]), dimension(data[3])};
    const Font font{data[5] % 2 ? FontFamily::Monospaced : FontFamily::System, dimension(data[4]) / 4.0,
                    static_cast<FontWeight>(400 + 100 * (data[6] % 5))};
    const TextAlign align = static_cast<TextAlign>(data[7] % 3);
    canvas->save();
    canvas->scale(0.5 + (data[7] >> 4) / 8.0, 0.5 + (data[7] >> 4) / 8.0);
    canvas->drawTextLine(text, box, font, {1, 1, 1, 1}, align);
    canvas->drawTextWrapped(text, box, font, {1, 1, 1, 0.5});
    canvas->restore();
    for (double wrap : {0.0, box.w}) {
        const TextExtent extent = canvas->measureText(text, font, wrap);
        check(std::isfinite(extent.width) && std::isfinite(extent.height));
        check(extent.width >= 0.0 && extent.height >= 0.0);
    }
    check(canvas->ok());
    return 0;
}
