#pragma once
// Writes float audio as a compressed or PCM file over FFmpeg: the built-in
// stems (Apple Lossless in .m4a) and test fixtures in every format the
// decoder reads. Output is byte-identical for identical input (no time
// stamps, no library version in the file). The file is written under a
// temporary name in the target's folder and renamed over the target only
// when complete. Non-audio threads only; never throws.

#include <cstddef>
#include <filesystem>

namespace brunmoor::platform {

enum class EncodedFormat {
    AlacM4a,    // Apple Lossless, 24-bit, in an .m4a container
    AacM4a,     // AAC in an .m4a container
    Flac,       // FLAC, 24-bit
    Mp3,
    OggVorbis,
    Aiff,       // 16-bit big-endian PCM
    Caf,        // 16-bit PCM in a Core Audio file
    Wav16,      // 16-bit PCM
};

// `channels` 1 (left only) or 2. Samples are clamped to -1..1 for integer
// formats. False on any failure, leaving the target as it was.
bool encodeAudioFile(const std::filesystem::path& target, EncodedFormat format, const float* left,
                     const float* right, std::size_t frames, int sampleRate, int channels = 2) noexcept;

inline bool encodeAlacM4a(const std::filesystem::path& target, const float* left, const float* right,
                          std::size_t frames, int sampleRate) noexcept {
    return encodeAudioFile(target, EncodedFormat::AlacM4a, left, right, frames, sampleRate, 2);
}

}  // namespace brunmoor::platform
