#pragma once
// An immutable picture in the canvas' pixel format: 32 bits per pixel, one
// uint32_t per pixel holding premultiplied alpha, red, green and blue from the
// high byte to the low one (Cairo's ARGB32, native byte order), rows packed
// (stride = width). Images are shared read-only between editors through
// std::shared_ptr<const Image>; nothing changes one after it is made.
//
// PNG decoding and encoding live in image_codec.h; copies scaled for a zoom
// in scaled_image_cache.h.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace brunmoor::platform {

class Image {
public:
    // Largest width or height accepted from any source.
    static constexpr int kMaxSide = 16384;

    // From premultiplied RGBA bytes (R, G, B, A per pixel, rows packed): each
    // pixel becomes 0xAARRGGBB. A component above its alpha (not a valid
    // premultiplied pixel) is limited to the alpha. Null when the size is not
    // 1..kMaxSide on each side or the byte count is not width·height·4.
    static std::shared_ptr<const Image> fromPremultipliedRgba(std::span<const std::uint8_t> rgba, int width,
                                                              int height);
    // Takes pixels already in the canvas format. Null on a bad size.
    static std::shared_ptr<const Image> fromArgb32(std::vector<std::uint32_t> pixels, int width, int height);

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    // width() · height() pixels, row after row.
    std::span<const std::uint32_t> pixels() const noexcept { return pixels_; }
    std::size_t byteSize() const noexcept { return pixels_.size() * sizeof(std::uint32_t); }
    // Unique in the process for the image's lifetime and never reused: the key
    // of the scaled copies made from it.
    std::uint64_t id() const noexcept { return id_; }

    // Use the factories; public only for std::make_shared.
    Image(std::vector<std::uint32_t> pixels, int width, int height) noexcept;
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

private:
    std::vector<std::uint32_t> pixels_;
    int width_ = 0;
    int height_ = 0;
    std::uint64_t id_ = 0;
};

}  // namespace brunmoor::platform
