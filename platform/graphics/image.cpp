/*
 * Builds immutable images from caller data and ties each to its scaled copies through a
 * process-wide id. The factories check size and pixel count before constructing, because the
 * constructor itself checks nothing; the destructor reports the id to the shared cache.
 */
#include "platform/graphics/image.h"

#include <algorithm>
#include <atomic>

#include "platform/graphics/scaled_image_cache.h"

namespace brunmoor::platform {
namespace {

bool sizeOk(int width, int height) noexcept {
    return width >= 1 && height >= 1 && width <= Image::kMaxSide && height <= Image::kMaxSide;
}

}  // namespace

Image::Image(std::vector<std::uint32_t> pixels, int width, int height) noexcept
    : pixels_(std::move(pixels)), width_(width), height_(height) {
    static std::atomic<std::uint64_t> nextId{1};
    // Images may be made on several threads at once; the atomic increment alone keeps ids
    // distinct, and no other data depends on its ordering.
    id_ = nextId.fetch_add(1, std::memory_order_relaxed);
}

Image::~Image() { ScaledImageCache::shared().forgetSource(id_); }

std::shared_ptr<const Image> Image::fromPremultipliedRgba(std::span<const std::uint8_t> rgba, int width,
                                                          int height) {
    if (!sizeOk(width, height)) return nullptr;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (rgba.size() != count * 4) return nullptr;
    std::vector<std::uint32_t> argb(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t a = rgba[4 * i + 3];
        // Limiting to alpha keeps the pixel validly premultiplied: bytes 200, 50, 0 with alpha 128
        // become 128, 50, 0, packed as 0x80803200.
        const std::uint32_t r = std::min<std::uint32_t>(rgba[4 * i + 0], a);
        const std::uint32_t g = std::min<std::uint32_t>(rgba[4 * i + 1], a);
        const std::uint32_t b = std::min<std::uint32_t>(rgba[4 * i + 2], a);
        argb[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return std::make_shared<const Image>(std::move(argb), width, height);
}

std::shared_ptr<const Image> Image::fromArgb32(std::vector<std::uint32_t> pixels, int width, int height) {
    if (!sizeOk(width, height)) return nullptr;
    // Only the count is checked; component values are taken as they are, without the limit to
    // alpha applied to RGBA input.
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return nullptr;
    return std::make_shared<const Image>(std::move(pixels), width, height);
}

}  // namespace brunmoor::platform
