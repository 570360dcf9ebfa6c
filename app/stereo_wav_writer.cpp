/*
 * Turns two float channels into a finished 24-bit WAV file. writeStereoWav24Bit checks its input,
 * opens a temporary file and hands it to writeFrames, which sends the header and then chunks of
 * encoded frames through writeAll. One dither generator runs through the whole file, so the order
 * of its draws shapes the output bytes. The target file is replaced only by the closing rename,
 * reached when each earlier step has succeeded.
 */
#include "app/stereo_wav_writer.h"

#include "app/live_input_ring_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace brunmoor::app {
namespace {

// A multiple of 6 just below 2^32: it allows 715,827,840 frames, and the 36 bytes buildHeader adds
// to the size still fit in 32 bits.
constexpr std::uint64_t kMaxDataBytes = 4294967040ull;
constexpr std::size_t kBytesPerFrame = 6;

class DitherSource {
public:
    // One draw: u in 0..1 from bits 8..23 of the generator.
    double draw() noexcept {
        x_ = 1664525u * x_ + 1013904223u;
        return static_cast<double>((x_ >> 8) & 0xFFFFu) / 65535.0;
    }

private:
    std::uint32_t x_ = kWavDitherSeed;
};

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void buildHeader(std::uint8_t* h, std::uint32_t dataBytes, std::uint32_t rate) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36. One second at 48,000 Hz has
    // 288,000 data bytes and stores 288,036 here.
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 2);
    put32(h + 24, rate);
    put32(h + 28, rate * 6);
    put16(h + 32, 6);
    put16(h + 34, 24);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

// One dithered, rounded 24-bit sample. The soft clip is the live input's: it
// is single precision and passes everything up to 0.99655 unchanged.
void encodeSample(float s, double u1, double u2, std::uint8_t* out) {
    const float clipped = liveInputSoftClip(s);
    const double d = (u1 - u2) * (1.0 / 8388608.0);
    double v = std::round((static_cast<double>(clipped) + d) * kWav24Max);  // halves away from zero
    // Dither can push a full-scale sample over the top: 1.0 with the largest d rounds to
    // 8,388,608, whose low 24 bits read as the most negative value. The clamp holds it at
    // 8,388,607.
    v = std::fmax(-kWav24Max, std::fmin(kWav24Max, v));
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    out[0] = static_cast<std::uint8_t>(bits);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits >> 16);
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::filesystem::path temporaryPathFor(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    // Same folder as the target, since rename cannot move a file between file systems. The process
    // id and the counter keep parallel writes apart.
    return target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter.fetch_add(1)));
}

bool writeFrames(int fd, const float* left, const float* right, std::size_t frames, std::uint32_t rate) {
    std::uint8_t header[kWavHeaderBytes];
    buildHeader(header, static_cast<std::uint32_t>(frames * kBytesPerFrame), rate);
    if (!writeAll(fd, header, sizeof header)) return false;

    std::vector<std::uint8_t> chunk(kWavChunkFrames * kBytesPerFrame);
    // Declared outside the chunk loop so that the dither sequence runs on across chunks: 10,000
    // frames go out as 4,096, 4,096 and 1,808.
    DitherSource dither;
    for (std::size_t pos = 0; pos < frames; pos += kWavChunkFrames) {
        const std::size_t n = std::min(kWavChunkFrames, frames - pos);
        std::uint8_t* out = chunk.data();
        for (std::size_t i = 0; i < n; ++i) {
            // Four draws per frame, in the order left, left, right, right.
            const double l1 = dither.draw(), l2 = dither.draw();
            const double r1 = dither.draw(), r2 = dither.draw();
            encodeSample(left[pos + i], l1, l2, out);
            encodeSample(right[pos + i], r1, r2, out + 3);
            out += kBytesPerFrame;
        }
        if (!writeAll(fd, chunk.data(), n * kBytesPerFrame)) return false;
    }
    return true;
}

}  // namespace

bool writeStereoWav24Bit(const std::filesystem::path& path, const float* left, const float* right,
                         std::size_t frames, std::uint32_t sampleRate) noexcept {
    try {
        if (!left || !right || frames == 0 || sampleRate < 8000) return false;
        if (frames > kMaxDataBytes / kBytesPerFrame) return false;
        if (path.empty() || !path.has_filename()) return false;
        if (path.has_parent_path()) {
            std::error_code ignored;  // a failure shows when the file is opened
            std::filesystem::create_directories(path.parent_path(), ignored);
        }
        int fd = -1;
        std::filesystem::path temp;
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            temp = temporaryPathFor(path);
            // O_EXCL refuses a name that already exists; the next attempt then takes a new counter
            // value.
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) return false;
        }
        if (fd < 0) return false;
        bool ok = writeFrames(fd, left, right, frames, sampleRate);
        ok = ok && ::fsync(fd) == 0;
        // close stands left of && so that the descriptor is released even after a failed write or
        // fsync.
        ok = (::close(fd) == 0) && ok;  // close reports delayed write errors
        ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
        if (!ok) ::unlink(temp.c_str());
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace brunmoor::app
