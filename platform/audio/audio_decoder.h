#pragma once
// Decodes an audio file (WAV, AIFF, FLAC, MP3, Ogg, M4A with AAC or ALAC, CAF)
// to two float channels at the file's own rate, over FFmpeg.
//
// Outside files are untrusted: only regular files are read, opened without
// blocking and size-checked; FFmpeg reads through our own I/O callbacks with a
// demuxer whitelist and may open nothing else (no protocols, no nested
// files), so a playlist or concat file yields nothing. Headers with a rate
// outside 1..768,000 Hz or more than two channels are refused, and decoding
// stops after kMaxDecodeSeconds of audio. A mono file gives the same samples
// in both channels.
//
// Neither entry throws (allocation failure is DecodeStatus::OutOfMemory); both
// run on non-audio threads only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace brunmoor::platform {

inline constexpr double kMaxDecodeSeconds = 90.0;
inline constexpr int kMaxDecodeSampleRate = 768000;
// Largest file handed to the demuxer: the first 90 s of any accepted format
// fit well below it (768 kHz stereo 64-bit PCM needs 1.1 GB).
inline constexpr std::uint64_t kMaxAudioFileBytes = 2ull << 30;

enum class DecodeStatus {
    Ok,
    NotFound,        // missing or unopenable
    NotRegular,      // directory, FIFO, device, socket
    TooLarge,        // file larger than kMaxAudioFileBytes
    Unsupported,     // not one of the accepted containers or codecs
    BadHeader,       // rate or channel count out of range
    DecodeError,     // garbage or truncated data before any audio
    Empty,           // decoded to zero frames
    OutOfMemory,
};

struct DecodedAudio {
    std::vector<float> left;
    std::vector<float> right;
    int sampleRate = 0;
    int channels = 0;  // 1 or 2, as stored in the file
    std::size_t frames() const noexcept { return left.size(); }
};

// `out` is written only on DecodeStatus::Ok.
DecodeStatus decodeAudioFile(const std::filesystem::path& path, DecodedAudio& out) noexcept;
// The same decoder over bytes in memory (the fuzz target's entry).
DecodeStatus decodeAudioMemory(const std::uint8_t* data, std::size_t size, DecodedAudio& out) noexcept;

}  // namespace brunmoor::platform
