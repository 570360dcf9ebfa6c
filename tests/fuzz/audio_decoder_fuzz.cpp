// Fuzzes the audio-file decoder with untrusted bytes, through the same
// demuxer whitelist and I/O rules as a file.
// fuzz-max-len: 16384
//
// Properties checked for every input:
// - decoding never crashes, hangs or reads past the input;
// - an accepted input gives two equally long channels, at most 90 seconds,
//   at a rate of 1..768,000 Hz, from one or two channels;
// - a refused input leaves the output untouched.

#include "fuzz_seeds.h"
#include "platform/audio/audio_decoder.h"
#include "platform/audio/audio_encoder.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace brunmoor::platform;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DecodedAudio out;
    out.left.assign(1, 7.0f);
    const DecodeStatus status = decodeAudioMemory(data, size, out);
    if (status != DecodeStatus::Ok) {
        check(out.left.size() == 1 && out.left[0] == 7.0f && out.right.empty());
        return 0;
    }
    check(out.frames() > 0);
    check(out.left.size() == out.right.size());
    check(out.sampleRate >= 1 && out.sampleRate <= kMaxDecodeSampleRate);
    check(out.channels == 1 || out.channels == 2);
    check(static_cast<double>(out.frames()) <= static_cast<double>(out.sampleRate) * kMaxDecodeSeconds);
    return 0;
}

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orvalis_decoder_seeds_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<float> l(400), r(400);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = static_cast<float>(0.5 * std::sin(0.07 * static_cast<double>(i)));
        r[i] = -l[i];
    }
    const struct {
        const char* name;
        EncodedFormat format;
        int rate, channels;
    } files[] = {
        {"s.wav", EncodedFormat::Wav16, 8000, 2},     {"s.aiff", EncodedFormat::Aiff, 11025, 1},
        {"s.caf", EncodedFormat::Caf, 8000, 2},       {"s.flac", EncodedFormat::Flac, 8000, 2},
        {"s.m4a", EncodedFormat::AlacM4a, 8000, 2},   {"a.m4a", EncodedFormat::AacM4a, 8000, 1},
        {"s.mp3", EncodedFormat::Mp3, 8000, 1},       {"s.ogg", EncodedFormat::OggVorbis, 8000, 1},
    };
    std::vector<Seed> out;
    for (const auto& f : files) {
        const auto path = dir / f.name;
        if (!encodeAudioFile(path, f.format, l.data(), r.data(), l.size(), f.rate, f.channels)) continue;
        std::ifstream in(path, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(dir);
    // A playlist that names another file: must read nothing.
    const std::string concat = "ffconcat version 1.0\nfile '/etc/hostname'\n";
    out.emplace_back(concat.begin(), concat.end());
    return out;
}

}  // namespace orvalis_fuzz
