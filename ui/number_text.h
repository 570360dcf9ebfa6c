#pragma once
// Numbers in the panel's texts, independent of the process locale.

#include <charconv>
#include <cmath>
#include <string>

namespace brunmoor::ui {

// "%.*f": a non-finite value reads as 0.
inline std::string formatFixed(double v, int decimals) {
    if (!std::isfinite(v)) v = 0.0;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
    if (s == "-0" || s.find_first_not_of("-0.") == std::string::npos) {
        if (!s.empty() && s[0] == '-') s.erase(0, 1);
    }
    return s;
}

// "%+*.*f": always signed, padded on the left to width.
inline std::string formatSignedFixed(double v, int decimals, int width) {
    std::string body = formatFixed(v, decimals);
    if (body[0] != '-') body.insert(0, "+");
    if (static_cast<int>(body.size()) < width) body.insert(0, static_cast<std::size_t>(width) - body.size(), ' ');
    return body;
}

}  // namespace brunmoor::ui
