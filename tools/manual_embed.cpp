// Puts the editor pictures into the user manual, so the installed manual is
// one file that works offline:
//
//   manual_embed <manual.html> <pictures folder> <output.html>
//
// Each picture becomes a data URL in one style rule, written once however
// many language bodies show it, at the page's "/*@SHOTS@*/" marker. Every
// picture must be there and be a PNG; anything missing fails the build rather
// than shipping a manual with holes in it.
#include "plugin/atomic_file.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using brunmoor::plugin::ReadStatus;

struct Picture {
    const char* file;
    const char* cssClass;
};

constexpr std::array<Picture, 3> kPictures{{
    {"01_console_base.png", "shot-01"},
    {"03_help_and_popover.png", "shot-03"},
    {"04_preset_save_drawer.png", "shot-04"},
}};

constexpr std::string_view kMarker = "/*@SHOTS@*/";
constexpr std::size_t kMaxManualBytes = std::size_t{8} << 20;
constexpr std::size_t kMaxPictureBytes = std::size_t{32} << 20;

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool isPng(std::string_view bytes) {
    return bytes.size() > 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
}

int fail(const std::string& what) {
    std::fprintf(stderr, "manual_embed: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: manual_embed <manual.html> <pictures folder> <output.html>");
    const fs::path source = argv[1];
    const fs::path folder = argv[2];
    const fs::path output = argv[3];

    std::string html;
    if (brunmoor::plugin::readFileBounded(source, kMaxManualBytes, html) != ReadStatus::Ok)
        return fail("cannot read " + source.string());
    const std::size_t at = html.find(kMarker);
    if (at == std::string::npos) return fail(source.string() + " has no picture marker");

    std::string rules;
    for (const Picture& picture : kPictures) {
        std::string png;
        const fs::path path = folder / picture.file;
        if (brunmoor::plugin::readFileBounded(path, kMaxPictureBytes, png) != ReadStatus::Ok || !isPng(png))
            return fail("missing or not a PNG: " + path.string());
        rules += std::string("  .") + picture.cssClass + " { display: block; }\n  ." + picture.cssClass +
                 " .pic { background-image: url(\"data:image/png;base64," + base64(png) + "\"); }\n";
    }
    html.replace(at, kMarker.size(), rules);

    std::error_code ec;
    fs::create_directories(output.parent_path(), ec);
    if (!brunmoor::plugin::writeFileAtomically(output, html)) return fail("cannot write " + output.string());
    return 0;
}
