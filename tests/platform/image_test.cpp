// ctest-labels: drawing
// Pictures: pixel format, PNG decoding and encoding, shared scaled copies.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/graphics/image_codec.h"

namespace brunmoor::platform {
namespace {

TEST(ImagePixels, PremultipliedRgbaBecomesArgb32) {
    // Bytes come as R, G, B, A and leave as one word with alpha on top. In the second pixel 0xFF
    // and 0x80 exceed the alpha 0x40, so both become 0x40.
    const std::uint8_t rgba[] = {0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x80, 0x40};
    const auto image = Image::fromPremultipliedRgba(rgba, 2, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels()[0], 0x40102030u);
    EXPECT_EQ(image->pixels()[1], 0x40400040u) << "a component above its alpha is limited to it";
    EXPECT_FALSE(Image::fromPremultipliedRgba(rgba, 1, 1)) << "byte count must match the size";
    // The byte count does match a size of 0 by 0, yet an empty picture is still refused.
    EXPECT_FALSE(Image::fromPremultipliedRgba({}, 0, 0));
}

std::shared_ptr<const Image> gradientImage(int w, int h) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha runs from 0x80 to 0xFF, and each colour is kept at or below it as
            // premultiplied pixels require: red is a share of alpha, green is half of it and blue
            // is 0x10. Pixel (0, 0) is 0x80004010.
            const std::uint32_t a = 0x80u + static_cast<std::uint32_t>(x % 128);
            const std::uint32_t r = a * static_cast<std::uint32_t>(y % 256) / 255u;
            pixels.push_back((a << 24) | (r << 16) | ((a / 2) << 8) | 0x10u);
        }
    return Image::fromArgb32(std::move(pixels), w, h);
}

// The span only borrows the string's bytes, so the string must live until the decoder has
// returned. A temporary passed within the same expression does.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PngCodec, OpaquePictureSurvivesARoundTrip) {
    std::vector<std::uint32_t> pixels(64 * 32);
    // The OR forces full alpha whatever the shifted product leaves in the top byte; pixel 1
    // becomes 0xFF9E3779. Opaque pixels are the same premultiplied or not, which is why the
    // comparison below can be exact.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    const auto image = Image::fromArgb32(pixels, 64, 32);
    for (PngChannels channels : {PngChannels::Rgb, PngChannels::Rgba}) {
        const std::string png = encodePng(*image, channels);
        ASSERT_FALSE(png.empty());
        const auto decoded = decodePng(bytesOf(png));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width(), 64);
        EXPECT_EQ(decoded->height(), 32);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded->pixels().begin()));
    }
    // Translucent pixels come back within premultiplication rounding.
    const auto translucent = gradientImage(16, 16);
    // PNG stores colours not multiplied by alpha, so encoding divides and decoding multiplies
    // again. Both steps round, hence the tolerance of 1 per component.
    const auto back = decodePng(bytesOf(encodePng(*translucent, PngChannels::Rgba)));
    ASSERT_TRUE(back);
    for (std::size_t i = 0; i < back->pixels().size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(static_cast<int>(back->pixels()[i] >> shift & 0xFF),
                        static_cast<int>(translucent->pixels()[i] >> shift & 0xFF), 1);
}

TEST(PngCodec, DamagedOrHostileBytesGiveNoImage) {
    const std::string png = encodePng(*gradientImage(40, 40), PngChannels::Rgba);
    ASSERT_GT(png.size(), 100u);
    EXPECT_FALSE(decodePng(bytesOf(png.substr(0, png.size() / 2)))) << "truncated";
    EXPECT_FALSE(decodePng(bytesOf(std::string(200, 'x')))) << "garbage";
    EXPECT_FALSE(decodePng({})) << "empty";
    std::string corrupt = png;
    corrupt[png.size() / 2] ^= 0x5A;
    EXPECT_FALSE(decodePng(bytesOf(corrupt))) << "checksum mismatch";
    std::string huge = png;  // header claims 100000 x 100000 pixels
    const unsigned char side[4] = {0x00, 0x01, 0x86, 0xA0};
    // A PNG header keeps the width at byte 16 and the height at byte 20, each as four bytes with
    // the highest first; 0x000186A0 is 100000.
    huge.replace(16, 4, reinterpret_cast<const char*>(side), 4);
    huge.replace(20, 4, reinterpret_cast<const char*>(side), 4);
    EXPECT_FALSE(decodePng(bytesOf(huge)));
}

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PngCodec, AFailedWriteKeepsTheOldFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("orvalis_png_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto target = dir / "shot.png";
    const auto image = gradientImage(20, 10);
    ASSERT_TRUE(writePngFile(target, *image, PngChannels::Rgb));
    const std::string before = readAll(target);
    EXPECT_TRUE(decodePng(bytesOf(before)));
    // The folder no longer accepts new entries, but its owner could still write into the existing
    // file. The expected failure therefore also shows that the picture is not written over the old
    // file in place.
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);

    // Root writes through folder permissions; the write then runs in a child
    // that gives up root first.
    const auto other = gradientImage(30, 30);
    bool wrote = true;
    if (geteuid() == 0) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first, because a process that has given up root may no longer change
            // it. Exit code 2 means root could not be dropped, 1 that the write succeeded and 0
            // that it failed.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            // _exit leaves the child without running the exit handlers and buffer flushes it
            // inherited from the test program.
            _exit(writePngFile(target, *other, PngChannels::Rgb) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2);
        wrote = WEXITSTATUS(status) == 1;
    } else {
        wrote = writePngFile(target, *other, PngChannels::Rgb);
    }
    EXPECT_FALSE(wrote);
    EXPECT_EQ(readAll(target), before);
    // Without write permission on the folder its files could not be removed.
    chmod(dir.c_str(), 0755);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brunmoor::platform
