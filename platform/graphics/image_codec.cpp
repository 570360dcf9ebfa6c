#include "platform/graphics/image_codec.h"

#include <cairo.h>

#include <cstring>
#include <vector>

#include "plugin/atomic_file.h"

namespace brunmoor::platform {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint64_t kMaxPixels = std::uint64_t{64} << 20;

std::uint32_t readBigEndian32(const std::uint8_t* p) noexcept {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Checks the signature and the size in the header chunk, which must come
// first, so a hostile header cannot make the decoder allocate gigabytes.
bool headerAcceptable(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() < 33 || std::memcmp(bytes.data(), kPngSignature, 8) != 0) return false;
    if (readBigEndian32(bytes.data() + 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    const std::uint32_t w = readBigEndian32(bytes.data() + 16);
    const std::uint32_t h = readBigEndian32(bytes.data() + 20);
    return w >= 1 && h >= 1 && w <= static_cast<std::uint32_t>(Image::kMaxSide) &&
           h <= static_cast<std::uint32_t>(Image::kMaxSide) && std::uint64_t{w} * h <= kMaxPixels;
}

struct ReadCursor {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

cairo_status_t readFromMemory(void* closure, unsigned char* data, unsigned int length) {
    auto* cursor = static_cast<ReadCursor*>(closure);
    if (cursor->bytes.size() - cursor->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, cursor->bytes.data() + cursor->offset, length);
    cursor->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::shared_ptr<const Image> decodePng(std::span<const std::uint8_t> bytes) {
    if (!headerAcceptable(bytes)) return nullptr;
    ReadCursor cursor{bytes};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readFromMemory, &cursor);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::shared_ptr<const Image> image;
    if (data != nullptr && (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // RGB24 leaves the top byte undefined: opaque pixels need it at 0xFF.
        const std::uint32_t opaque = format == CAIRO_FORMAT_RGB24 ? 0xFF000000u : 0u;
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
            std::uint32_t* out = pixels.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) out[x] = row[x] | opaque;
        }
        image = Image::fromArgb32(std::move(pixels), width, height);
    }
    cairo_surface_destroy(surface);
    return image;
}

std::string encodePng(const Image& image, PngChannels channels) {
    const cairo_format_t format = channels == PngChannels::Rgb ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels().data())), format, image.width(),
        image.height(), image.width() * 4);
    std::string out;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_write_to_png_stream(surface, appendToString, &out) != CAIRO_STATUS_SUCCESS)
        out.clear();
    cairo_surface_destroy(surface);
    return out;
}

bool writePngFile(const std::filesystem::path& target, const Image& image, PngChannels channels) {
    const std::string bytes = encodePng(image, channels);
    if (bytes.empty()) return false;
    return plugin::writeFileAtomically(target, bytes);
}

}  // namespace brunmoor::platform
