// ctest-labels: drawing
// Pictures: pixel format, PNG decoding and encoding, shared scaled copies.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/graphics/image.h"

namespace brunmoor::platform {
namespace {

TEST(ImagePixels, PremultipliedRgbaBecomesArgb32) {
    const std::uint8_t rgba[] = {0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x80, 0x40};
    const auto image = Image::fromPremultipliedRgba(rgba, 2, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels()[0], 0x40102030u);
    EXPECT_EQ(image->pixels()[1], 0x40400040u) << "a component above its alpha is limited to it";
    EXPECT_FALSE(Image::fromPremultipliedRgba(rgba, 1, 1)) << "byte count must match the size";
    EXPECT_FALSE(Image::fromPremultipliedRgba({}, 0, 0));
}

}  // namespace
}  // namespace brunmoor::platform
