#pragma once
// Writes stereo float audio as an Apple Lossless (ALAC) .m4a file over
// FFmpeg, byte-identical for identical input (no time stamps, no library
// version in the file). The file is written under a temporary name in the
// target's folder and renamed over the target only when complete.
// Non-audio threads only; never throws.

#include <cstddef>
#include <filesystem>

namespace brunmoor::platform {

// Samples are clamped to -1..1 and stored as 24-bit integers. False on any
// failure, leaving the target as it was.
bool encodeAlacM4a(const std::filesystem::path& target, const float* left, const float* right,
                   std::size_t frames, int sampleRate) noexcept;

}  // namespace brunmoor::platform
