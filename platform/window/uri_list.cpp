/*
 * Converts between file URIs and local paths, and reads dropped URI lists. parseUriList() cuts the
 * text into lines and hands each to fileUriToPath(), which checks the raw text, strips scheme and
 * host, then decodes the escapes. pathToFileUri() goes the other way, with escapes the decoder
 * accepts.
 */
#include "platform/window/uri_list.h"

namespace brunmoor::platform {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> fileUriToPath(std::string_view uri) {
    constexpr std::string_view kScheme = "file:";
    if (uri.size() < kScheme.size() || !equalsIgnoringCase(uri.substr(0, kScheme.size()), kScheme)) {
        return std::nullopt;
    }
    // Runs on the raw text, before decoding, so "%20" passes while a bare space is refused.
    for (const char ch : uri) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f || c == '?' || c == '#') {
            return std::nullopt;
        }
    }
    std::string_view rest = uri.substr(kScheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost")) {
            return std::nullopt;  // a file on another machine
        }
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) {
        return std::nullopt;
    }
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        // Both digits must lie inside the text. In "/a%4" the '%' is at 2 and the size is 4, so it
        // is refused; in "/%41" it is at 1 and passes.
        if (i + 2 >= rest.size()) {  // a cut-off escape
            return std::nullopt;
        }
        const int hi = hexValue(rest[i + 1]);
        const int lo = hexValue(rest[i + 2]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // "%41" gives 4 * 16 + 1 = 65, the letter 'A'.
        const int byte = hi * 16 + lo;
        if (byte == 0) {
            return std::nullopt;  // a NUL would cut the path short
        }
        path.push_back(static_cast<char>(byte));
        // Skips the two digits; the loop's own step skips the '%'.
        i += 2;
    }
    return path;
}

std::vector<std::string> parseUriList(std::string_view text) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a final line feed the rest of the text is the last line, and removing it all
        // ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (auto path = fileUriToPath(line)) {
            paths.push_back(std::move(*path));
        }
    }
    return paths;
}

std::string pathToFileUri(std::string_view absolutePath) {
    if (!absolutePath.starts_with('/') || absolutePath.find('\0') != std::string_view::npos) {
        return {};
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : absolutePath) {
        // Must be unsigned: where char is signed, a byte such as 0xE9 would be negative and index
        // outside kHex. As unsigned it gives 14 and 9, "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || c == '/') {
            uri.push_back(ch);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 15]);
        }
    }
    return uri;
}

}  // namespace brunmoor::platform
