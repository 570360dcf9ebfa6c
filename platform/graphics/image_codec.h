#pragma once
// PNG in and out for images (libpng underneath).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/graphics/image.h"

namespace brunmoor::platform {

// Decodes a PNG held in memory (any bit depth and colour type; pictures
// without alpha come out opaque). Null for bytes that are not a
// complete PNG, and for pictures above Image::kMaxSide or 64 M pixels, which
// are refused before any pixel memory is taken.
std::shared_ptr<const Image> decodePng(std::span<const std::uint8_t> bytes);

enum class PngChannels {
    Rgb,   // 8-bit RGB; a non-opaque pixel is written as composited over black
    Rgba,  // 8-bit RGBA, straight alpha as PNG wants
};

// The image as PNG bytes; empty on failure.
std::string encodePng(const Image& image, PngChannels channels);

// Encodes and writes the PNG atomically (a temporary file in the same folder,
// renamed over the target): the target is the new picture or, on any
// failure, what it was before. False on failure.
bool writePngFile(const std::filesystem::path& target, const Image& image, PngChannels channels);

}  // namespace brunmoor::platform
