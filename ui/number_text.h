#pragma once
// Numbers in the editor's texts, independent of the process locale (hosts
// call setlocale, and "2,4ms" must never appear).

#include <charconv>
#include <cmath>
#include <string>

namespace brunmoor::ui {

// Beyond this magnitude a number on screen is clamped (the longest display
// number stays far shorter than the buffers below).
inline constexpr double kMaxShownMagnitude = 1e15;

// "%.*f" (decimals 0..6): a non-finite value reads as 0, and a value that
// rounds to zero carries no minus sign.
inline std::string formatFixed(double v, int decimals) {
    if (!std::isfinite(v)) v = 0.0;
    if (v > kMaxShownMagnitude) v = kMaxShownMagnitude;
    if (v < -kMaxShownMagnitude) v = -kMaxShownMagnitude;
    decimals = decimals < 0 ? 0 : (decimals > 6 ? 6 : decimals);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
    if (s.empty()) return "0";
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// "%+*.*f": always signed, padded with spaces on the left to width.
inline std::string formatSignedFixed(double v, int decimals, int width) {
    std::string body = formatFixed(v, decimals);
    if (body[0] != '-') body.insert(0, "+");
    if (static_cast<int>(body.size()) < width) body.insert(0, static_cast<std::size_t>(width) - body.size(), ' ');
    return body;
}

}  // namespace brunmoor::ui
