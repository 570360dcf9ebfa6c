// Fuzzes the dropped-file list parser with hostile lists.
// fuzz-max-len: 65536
//
// Properties checked for every input:
// - the parser never crashes;
// - every path is absolute and holds no NUL;
// - every path turned back into a URI parses to itself;
// - a list of those URIs parses to the same paths.

#include "fuzz_seeds.h"
#include "fuzz_text_checks.h"
#include "platform/window/uri_list.h"

#include <string>
#include <string_view>

using namespace brunmoor::platform;
using orvalis_fuzz::check;

namespace {
orvalis_fuzz::Seed asSeed(std::string_view s) { return orvalis_fuzz::Seed(s.begin(), s.end()); }
}  // namespace

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    return {asSeed("file:///tmp/Warm%20Vox.ovxpreset\r\n"),
            asSeed("# comment\r\nfile://localhost/a\r\nfile://host/b\r\nhttp://x/y\r\n"),
            asSeed("file:///a%00b\nfile:///%E2%9C%93\nfile:///%zz\nfile:/c\n"),
            asSeed("file:///a?b#c\r\n\r\n\r\nFILE:///D%2F%2e%2E")};
}

}  // namespace orvalis_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> paths = parseUriList(text);
    std::string again;
    for (const std::string& p : paths) {
        check(!p.empty() && p.front() == '/');
        check(p.find('\0') == std::string::npos);
        const std::string uri = pathToFileUri(p);
        const auto back = fileUriToPath(uri);
        check(back && *back == p);
        again += uri;
        again += "\r\n";
    }
    check(parseUriList(again) == paths);
    return 0;
}
