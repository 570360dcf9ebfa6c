#pragma once
// text/uri-list, as dragged files arrive: one URI per line (CRLF, or LF),
// lines starting with '#' are comments. Only local files are taken:
//   - the scheme is "file" (any case);
//   - the host is empty ("file:///p", "file:/p") or "localhost";
//   - percent escapes are exactly '%' and two hex digits, and never %00;
//   - the decoded path is absolute, and the raw URI holds no control
//     characters, spaces, '?' or '#' (those arrive escaped).
// Anything else is skipped line by line, never half-decoded.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brunmoor::platform {

// Lists accepted from a drop are at most this long (bytes).
inline constexpr std::size_t kMaxUriListBytes = 64 * 1024;

// The path of one file URI, or nothing when it is refused (see above).
std::optional<std::string> fileUriToPath(std::string_view uri);

// The paths of every accepted line, in order.
std::vector<std::string> parseUriList(std::string_view text);

// A file URI for an absolute path: every byte but unreserved characters and
// '/' escaped, so the URI survives any consumer. Empty for a relative path
// or one holding a NUL.
std::string pathToFileUri(std::string_view absolutePath);

}  // namespace brunmoor::platform
