// ctest-labels: drawing
// The editor's generated pictures: what the build embeds and how the tool
// that draws them behaves.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/editor_art.h"
#include "ui/pbr_art.h"

extern char** environ;

namespace brunmoor::ui {
namespace {

// A file that cannot be opened yields an empty string, not an error.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the art tool into dir (argument vector, no shell); its exit status.
int runArtTool(const std::filesystem::path& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    // In a sanitizer build a leak report at exit would change the tool's exit status, which the
    // tests read as the result of drawing.
    env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    // Pointers are collected only once env is complete, because growing the vector can move its
    // strings and leave earlier pointers dangling. posix_spawn needs the closing null.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string tool = ORVALIS_ART_TOOL;
    std::string out = dir.string();
    char* argv[] = {tool.data(), out.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    // A tool ended by a signal has no exit status and counts as -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(EditorArt, EmbeddedPicturesDecode) {
    const EditorArt& art = sharedEditorArt();
    ASSERT_TRUE(art.chassis);
    ASSERT_TRUE(art.knobCap);
    ASSERT_TRUE(art.tubeEmblem);
    EXPECT_EQ(art.chassis->width(), 1620);
    EXPECT_EQ(art.chassis->height(), 1080);
    // Alpha is the top byte of each pixel. ASSERT stops at the first bad one instead of reporting
    // up to 1620 * 1080 failures.
    for (std::uint32_t p : art.chassis->pixels()) ASSERT_EQ(p >> 24, 0xFFu) << "the backdrop is opaque";
    EXPECT_EQ(art.knobCap->width(), 128);
    EXPECT_EQ(art.tubeEmblem->width(), 64);
    EXPECT_EQ(&sharedEditorArt(), &art) << "decoded once, shared";
}

// Premultiplied means no colour byte exceeds its pixel's alpha: red 200 at alpha 128 is stored as
// about 100, so a stored 200 would fail.
TEST(EditorArt, RgbaPicturesArePremultipliedAndClearOutside) {
    for (auto bytes : {pbr::kKnobCapPremulRgba, pbr::kTubeEmblemPremulRgba}) {
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
            ASSERT_LE(bytes[i], bytes[i + 3]);
            ASSERT_LE(bytes[i + 1], bytes[i + 3]);
            ASSERT_LE(bytes[i + 2], bytes[i + 3]);
        }
    }
    EXPECT_EQ(pbr::kKnobCapPremulRgba.size(), 128u * 128u * 4u);
    EXPECT_EQ(pbr::kTubeEmblemPremulRgba.size(), 64u * 64u * 4u);
    // Rows of 128 pixels, four bytes each, alpha last: (64, 3) reads byte (3 * 128 + 64) * 4 + 3 =
    // 1795.
    auto alphaAt = [](int x, int y) { return pbr::kKnobCapPremulRgba[static_cast<std::size_t>(y * 128 + x) * 4 + 3]; };
    EXPECT_EQ(alphaAt(0, 0), 0) << "clear outside the cap";
    EXPECT_EQ(alphaAt(127, 127), 0);
    EXPECT_EQ(alphaAt(64, 64), 255) << "solid metal inside";
    EXPECT_EQ(alphaAt(64, 3), 255);
}

TEST(EditorArt, TheToolDrawsTheSameBytesEveryRun) {
    // The process id keeps simultaneous runs apart. The test creates neither output folder, so the
    // tool has to make them, parent included.
    const auto base = std::filesystem::temp_directory_path() / ("orvalis_art_" + std::to_string(getpid()));
    ASSERT_EQ(runArtTool(base / "one"), 0);
    ASSERT_EQ(runArtTool(base / "two"), 0);
    for (const char* name : {"chassis_backdrop.png", "knob_cap_128.rgba", "tube_emblem_64.rgba"}) {
        const std::string one = readAll(base / "one" / name);
        // Two missing files would compare equal, so emptiness is checked first.
        EXPECT_FALSE(one.empty()) << name;
        EXPECT_EQ(one, readAll(base / "two" / name)) << name;
    }
    // ...and the same as the build embedded.
    const std::string png = readAll(base / "one" / "chassis_backdrop.png");
    // The cast matters where char is signed: the first PNG byte, 0x89, would be -119 on one side
    // and 137 on the other. Passing both end iterators makes a difference in length fail too.
    EXPECT_TRUE(std::equal(png.begin(), png.end(), pbr::kChassisBackdropPng.begin(), pbr::kChassisBackdropPng.end(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    std::filesystem::remove_all(base);
}

// Folders cannot be created under /proc even by root, so the test also holds in a container
// running as root.
TEST(EditorArt, TheToolRefusesAFolderItCannotWrite) {
    EXPECT_NE(runArtTool("/proc/orvalis_art_cannot_exist"), 0);
}

}  // namespace
}  // namespace brunmoor::ui
