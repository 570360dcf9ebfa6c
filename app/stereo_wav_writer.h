#pragma once
// Writes stereo 24-bit PCM WAV files (takes and processed exports).
//
// The file is a bare 44-byte RIFF/WAVE header (PCM, 2 channels, 24 bits)
// followed by the frames. Each sample goes through the soft clip, gets
// triangular dither of +-1 LSB from a linear congruential generator seeded
// afresh on every call (so the same input always gives the same bytes) and is
// rounded into -8,388,607..8,388,607. Frames are encoded 4,096 at a time into
// one buffer.
//
// The file is written under a temporary name in the target's folder, flushed
// to disk, closed with its result checked and renamed over the target: a
// failure (a full disk, a read-only folder) leaves the old file as it was and
// no partial file behind. Non-audio threads; never throws.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace brunmoor::app {

inline constexpr std::size_t kWavHeaderBytes = 44;
inline constexpr std::size_t kWavChunkFrames = 4096;
inline constexpr std::uint32_t kWavDitherSeed = 0x9E3779B9u;
inline constexpr std::int32_t kWav24Max = 8388607;

// False, and no file touched, when a channel is null, frames is 0, the rate
// is below 8,000 Hz or the data would not fit a 32-bit RIFF size. Missing
// parent folders are created.
bool writeStereoWav24Bit(const std::filesystem::path& path, const float* left, const float* right,
                         std::size_t frames, std::uint32_t sampleRate) noexcept;

}  // namespace brunmoor::app
