// ctest-labels: manual
// The manual the build installs: one offline page, a whole body in every
// interface language, the editor's three pictures inside it.
#include "plugin/ui_language.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string, which the first test turns into a failure
// before it searches the page.
std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Collects six bits per character and emits a byte whenever eight or more are pending. For "TW"
// the values 19 and 22 make 1238 in twelve bits; shifting out the four that stay pending gives 77,
// the letter M.
std::string decodeBase64(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const std::size_t v = kAlphabet.find(c);
        if (v == std::string::npos) break;  // padding ends it
        // Bits already emitted are not cleared: they move up and fall off the unsigned value, and
        // the mask below hides them. At most twelve bits are pending at a time, so none still
        // needed is lost.
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// Each byte passes through uint8_t first, since a char of 0x80 or more may be negative and would
// smear its sign over the higher bits. Bytes 00 00 08 70 give 2160. The caller makes sure that at
// + 3 is inside the string.
std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

}  // namespace

TEST(BuiltManual, CarriesTheThreeEditorPicturesAsDataAndNothingFromOutside) {
    const std::string html = readAll(ORVALIS_BUILT_MANUAL);
    ASSERT_FALSE(html.empty());
    EXPECT_EQ(html.find("/*@SHOTS@*/"), std::string::npos);
    for (const char* outside : {"src=\"http", "href=\"http", "url(http", "<link "})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;

    // Found by plain search: the pictures make the page megabytes long.
    const std::string before = " .pic { background-image: url(\"data:image/png;base64,";
    std::vector<std::string> classes;
    for (std::size_t at = html.find(before); at != std::string::npos; at = html.find(before, at + 1)) {
        // The match begins at the space before ".pic", so the nearest dot to its left opens the
        // class selector: ".shot-01 .pic" yields "shot-01".
        const std::size_t dot = html.rfind('.', at);
        classes.push_back(html.substr(dot + 1, at - dot - 1));
        const std::size_t first = at + before.size();
        const std::string png = decodeBase64(html.substr(first, html.find('"', first) - first));
        // The header reads below reach byte 23, so a shorter result must end the test here.
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // A PNG has an 8-byte signature, then the length and type of its IHDR chunk in four bytes
        // each, so the width sits at byte 16 and the height at byte 20.
        EXPECT_EQ(bigEndian32(png, 16), 2160u) << classes.back();
        EXPECT_EQ(bigEndian32(png, 20), 1440u) << classes.back();
    }
    // Fixes number and order together, and also fails when the search found no picture and the
    // loop never ran.
    EXPECT_EQ(classes, (std::vector<std::string>{"shot-01", "shot-03", "shot-04"}));
}

TEST(BuiltManual, EveryLanguageHasItsWholeBodyWithEveryContentsTargetAndPicture) {
    const std::string html = readAll(ORVALIS_BUILT_MANUAL);
    std::vector<std::string> targets;
    const std::size_t navStart = html.find("<nav>");
    const std::string navText = html.substr(navStart, html.find("</nav>", navStart) - navStart);
    for (std::size_t at = navText.find("href=\"#"); at != std::string::npos; at = navText.find("href=\"#", at + 1)) {
        // Seven is the length of the searched text href="#, so the target starts right after the
        // hash.
        const std::size_t first = at + 7;
        targets.push_back(navText.substr(first, navText.find('"', first) - first));
    }
    // Without this, an empty list would let the target checks below pass without looking at
    // anything.
    ASSERT_EQ(targets.size(), 12u);

    for (const char* code : brunmoor::i18n::kCodes) {
        // The closing quote belongs to the search, so that a code which begins another code cannot
        // match the longer one.
        const std::string open = std::string("<main data-body=\"") + code + "\"";
        const std::size_t start = html.find(open);
        ASSERT_NE(start, std::string::npos) << code;
        // Cutting at the next closing tag keeps another language's body from satisfying the
        // checks.
        const std::string body = html.substr(start, html.find("</main>", start) - start);
        // The English ids are bare and the others carry their code, which keeps ids apart on the
        // shared page: target "a" is id "a" in English and "xx-a" for a code "xx".
        const std::string prefix = std::string(code) == "en" ? "" : std::string(code) + "-";
        for (const std::string& target : targets)
            EXPECT_NE(body.find("id=\"" + prefix + target + "\""), std::string::npos) << code << " " << target;
        for (const char* shot : {"shot shot-01", "shot shot-03", "shot shot-04"})
            EXPECT_NE(body.find(shot), std::string::npos) << code << " " << shot;
        // A body that is the English one again would be a translation left out.
        if (prefix.empty()) continue;
        EXPECT_EQ(body.find("stepped controls snap to their nearest step"), std::string::npos) << code;
    }
}
