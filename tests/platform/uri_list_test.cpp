// Dropped file lists: only local files, strictly decoded.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/window/uri_list.h"

namespace brunmoor::platform {
namespace {

// The scheme and "localhost" match in any letter case, and a host may be left out altogether.
// Escapes are decoded into the path, so %2f turns into a real separator and %0A into a real
// newline; callers must expect both in a result.
TEST(UriList, OneUriGivesItsLocalPathOrIsRefused) {
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    };
    // The %+1 row is there because number parsers such as strtol accept a sign, while an escape
    // needs two hex digits.
    const Case cases[] = {
        {"file:///home/mia/Warm%20Vox.ovxpreset", "/home/mia/Warm Vox.ovxpreset"},
        {"file://localhost/tmp/a", "/tmp/a"},
        {"FILE://LocalHost/tmp/a", "/tmp/a"},
        {"file:/tmp/a", "/tmp/a"},
        {"file:///%EB%B3%B4%EC%BB%AC.wav", "/보컬.wav"},
        {"file:///a%2fb", "/a/b"},
        {"file:///%24%28rm%20-rf%29%0A-x", "/$(rm -rf)\n-x"},  // decoded whole, never run
        {"file:///tmp/raw-é", "/tmp/raw-é"},                   // unescaped UTF-8 is kept as it is
        {"file://otherhost/tmp/a", std::nullopt},              // another machine
        {"file://", std::nullopt},
        {"file:", std::nullopt},
        {"file:relative/a", std::nullopt},
        {"http://example.org/a.wav", std::nullopt},
        {"smb://server/share/a", std::nullopt},
        {"file:///a%00b", std::nullopt},  // NUL
        {"file:///a%2", std::nullopt},    // cut-off escape
        {"file:///a%", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%+1", std::nullopt},
        {"file:///a b", std::nullopt},    // raw space
        {"file:///a\tb", std::nullopt},
        {"file:///a?x=1", std::nullopt},
        {"file:///a#frag", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileUriToPath(c.uri), c.path) << c.uri;
    }
}

// A refused line costs only itself and never the rest of the list: of these eight lines three give
// a path, in their original order.
TEST(UriList, ListsSkipCommentsBlankAndRefusedLines) {
    const std::string list =
        "# dragged from a file manager\r\n"
        "file:///tmp/one.ovxpreset\r\n"
        "\r\n"
        "http://example.org/x\r\n"
        "file://evil/tmp/two\r\n"
        "file:///tmp/three%00.wav\r\n"
        "file:///tmp/four.wav\n"  // bare LF
        "file:///tmp/five.wav";   // no final line end
    EXPECT_EQ(parseUriList(list), (std::vector<std::string>{"/tmp/one.ovxpreset", "/tmp/four.wav", "/tmp/five.wav"}));
    EXPECT_TRUE(parseUriList("").empty());
    // The line would be a valid URI without its leading #, so this shows that the comment mark
    // alone rules it out.
    EXPECT_TRUE(parseUriList("#file:///tmp/a\n").empty());
}

TEST(UriList, PathsRoundTripThroughOurOwnUris) {
    // The second path holds a literal percent sign, which must itself be escaped: left raw, "%.w"
    // would read as a broken escape and the way back would fail.
    const std::string paths[] = {"/tmp/a b/Warm Vox.ovxpreset", "/보컬/\"q\"$(x)\n-%.wav", "/", "/~user/a-b_c.d"};
    for (const std::string& p : paths) {
        const std::string uri = pathToFileUri(p);
        // The first character from the set must be the first percent sign, so no raw space, quote
        // or bracket comes before it. For "/" and "/~user/a-b_c.d" nothing needs escaping and both
        // searches return npos.
        EXPECT_EQ(uri.find_first_of(" \n\"$()%"), uri.find('%')) << "only escapes remain: " << uri;
        EXPECT_EQ(fileUriToPath(uri), p);
    }
    // An empty string is the refusal here, given for a path that is not absolute and for one with
    // a NUL inside.
    EXPECT_EQ(pathToFileUri("relative/path"), "");
    EXPECT_EQ(pathToFileUri(std::string("/a\0b", 4)), "");
}

}  // namespace
}  // namespace brunmoor::platform
