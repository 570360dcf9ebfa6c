/*
 * Converts between PNG bytes and the premultiplied 32-bit words that Image holds. Decoding vets
 * the raw header, lets libpng's simplified API expand the picture to straight-alpha words,
 * premultiplies them in place and hands the buffer to Image. Encoding goes the other way: it
 * builds byte rows, with or without alpha, and passes them to the classic libpng writer, which
 * appends to a string. Failures surface as a null image, an empty string or false, and the file
 * writer relies on the empty string to leave its target alone.
 */
#include "platform/graphics/image_codec.h"

#include <png.h>

#include <csetjmp>
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "plugin/atomic_file.h"

namespace brunmoor::platform {
namespace {

// decodePng lets libpng store B, G, R, A bytes straight into 32-bit words and then picks channels
// by shifting; with the other byte order the shifts would hit the wrong channels.
static_assert(std::endian::native == std::endian::little, "PNG rows are read and written as little-endian words");

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// 67,108,864 pixels, which is 256 MiB once decoded at four bytes each.
constexpr std::uint64_t kMaxPixels = std::uint64_t{64} << 20;

// PNG stores its integers most significant byte first: 00 00 06 54 gives 0x654, or 1620. Reading
// byte by byte also works at any alignment.
std::uint32_t readBigEndian32(const std::uint8_t* p) noexcept {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Checks the signature and the size in the header chunk, which must come
// first, so a hostile header cannot make the decoder allocate gigabytes.
bool headerAcceptable(std::span<const std::uint8_t> bytes) noexcept {
    // 33 bytes are the signature (8), chunk length (4), chunk type (4), header data (13) and
    // checksum (4), so the fixed offsets read below stay inside the span.
    if (bytes.size() < 33 || std::memcmp(bytes.data(), kPngSignature, 8) != 0) return false;
    if (readBigEndian32(bytes.data() + 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    const std::uint32_t w = readBigEndian32(bytes.data() + 16);
    const std::uint32_t h = readBigEndian32(bytes.data() + 20);
    // The product is taken in 64 bits so that it cannot wrap to a small number and slip under the
    // limit.
    return w >= 1 && h >= 1 && w <= static_cast<std::uint32_t>(Image::kMaxSide) &&
           h <= static_cast<std::uint32_t>(Image::kMaxSide) && std::uint64_t{w} * h <= kMaxPixels;
}

// libpng reports errors by longjmp; this function holds no object with a
// destructor, so jumping out of it skips nothing. `rows` are the converted
// rows, `out` receives the file.
bool writePngRows(std::uint8_t* const* rows, int width, int height, bool alpha, std::string* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // From here on a libpng error lands back at this setjmp with a nonzero value, so one branch
    // cleans up both a missing info struct and a failed write.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(
        png, out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* target = static_cast<std::string*>(png_get_io_ptr(p));
            try {
                target->append(reinterpret_cast<const char*>(data), length);
            } catch (...) {
                png_error(p, "out of memory");
            }
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast settings: a screenshot is written while the user waits, and the
    // simple filters also make the file quicker to read back.
    png_set_compression_level(png, 3);
    // The mask limits libpng to these two filters, between which it chooses row by row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
    // Only the row pointers are stored here; the pixels are read during png_write_png, so the
    // caller's buffers must outlive that call.
    png_set_rows(png, info, const_cast<png_bytepp>(rows));
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::shared_ptr<const Image> decodePng(std::span<const std::uint8_t> bytes) {
    if (!headerAcceptable(bytes)) return nullptr;
    png_image png;
    // The simplified API requires a zeroed struct with only the version filled in before the first
    // call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    // On failure libpng has already released what it allocated, so there is nothing to free here.
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return nullptr;
    // Blue, green, red, alpha in memory is 0xAARRGGBB in a little-endian
    // word: the canvas format once premultiplied.
    png.format = PNG_FORMAT_BGRA;
    const int width = static_cast<int>(png.width);
    const int height = static_cast<int>(png.height);
    std::vector<std::uint32_t> pixels;
    try {
        // An exception here would leave libpng's read state allocated, hence the explicit free in
        // the handler.
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    } catch (...) {
        png_image_free(&png);
        return nullptr;
    }
    // The positive stride, counted in bytes for this 8-bit format, puts the top row first. A
    // successful read also releases libpng's state, so the path below needs no free.
    if (!png_image_finish_read(&png, nullptr, pixels.data(), width * 4, nullptr)) {
        png_image_free(&png);
        return nullptr;
    }
    for (std::uint32_t& p : pixels) {
        const std::uint32_t a = p >> 24;
        if (a == 255) continue;
        // Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        // The result never exceeds a, and alpha 0 clears the colour.
        auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        p = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
    }
    return Image::fromArgb32(std::move(pixels), width, height);
}

std::string encodePng(const Image& image, PngChannels channels) {
    const bool alpha = channels == PngChannels::Rgba;
    const int width = image.width();
    const int height = image.height();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
    std::string out;
    try {
        std::vector<std::uint8_t> bytes(rowBytes * static_cast<std::size_t>(height));
        std::vector<std::uint8_t*> rows(static_cast<std::size_t>(height));
        const std::uint32_t* px = image.pixels().data();
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = bytes.data() + rowBytes * static_cast<std::size_t>(y);
            rows[static_cast<std::size_t>(y)] = row;
            for (int x = 0; x < width; ++x) {
                // px runs through the whole image without a row step, so it counts on rows being
                // packed with no padding.
                const std::uint32_t p = *px++;
                const std::uint32_t a = p >> 24;
                std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                if (alpha) {
                    // PNG keeps straight alpha: undo the premultiplication.
                    if (a != 0 && a != 255) {
                        r = (r * 255 + a / 2) / a;
                        g = (g * 255 + a / 2) / a;
                        b = (b * 255 + a / 2) / a;
                    }
                    // A channel larger than its alpha would overflow the byte: 200 at alpha 100
                    // works out to 510 and is held at 255.
                    row[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(r, 255));
                    row[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(g, 255));
                    row[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(b, 255));
                    row[3] = static_cast<std::uint8_t>(a);
                    row += 4;
                } else {
                    // Premultiplied colour is the pixel composited over black.
                    row[0] = static_cast<std::uint8_t>(r);
                    row[1] = static_cast<std::uint8_t>(g);
                    row[2] = static_cast<std::uint8_t>(b);
                    row += 3;
                }
            }
        }
        // The writer may have appended part of a file before failing; clearing it keeps empty as
        // the sign of failure.
        if (!writePngRows(rows.data(), width, height, alpha, &out)) out.clear();
    } catch (...) {
        out.clear();
    }
    return out;
}

bool writePngFile(const std::filesystem::path& target, const Image& image, PngChannels channels) {
    const std::string bytes = encodePng(image, channels);
    // Stopping here keeps a failed encode from replacing the target with an empty file.
    if (bytes.empty()) return false;
    return plugin::writeFileAtomically(target, bytes);
}

}  // namespace brunmoor::platform
