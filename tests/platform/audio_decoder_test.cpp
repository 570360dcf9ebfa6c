/*
 * Checks the audio decoder by writing files into a folder of its own and reading them back. Valid
 * input comes either from the encoder, whose source tones are known, or from a hand-built WAV
 * header that can carry values a normal writer would refuse. Each decode gives a status and fills
 * a record of two float channels with a rate and a channel count, which the cases compare with
 * what went in. Refused input must give a failure status and leave that record as it was. The last
 * case turns to the encoder alone: repeatable bytes and no leftover files.
 */
#include "platform/audio/audio_decoder.h"
#include "platform/audio/audio_encoder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brunmoor::platform;

namespace {

class AudioDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep cases that run at the same time out of each
        // other's files. The folder is still cleared first, because a run that was killed never
        // reached TearDown and its process id can come round again.
        dir_ = fs::temp_directory_path() / ("orvalis_dec_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::vector<float> tone(double freq, int rate, std::size_t n, double amp = 0.5) {
        std::vector<float> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
        return v;
    }
    // A 16-bit PCM WAV file with whatever header values a case needs.
    fs::path writeWav(const std::string& name, std::uint32_t rate, std::uint16_t channels, std::size_t frames) {
        std::string b = "RIFF";
        // WAV numbers are little-endian, so the lowest byte goes first: 44100 is 0xAC44 and is
        // written as 44 AC 00 00.
        auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i)); };
        auto u16 = [&](std::uint16_t v) { b += static_cast<char>(v); b += static_cast<char>(v >> 8); };
        const std::uint32_t data = static_cast<std::uint32_t>(frames * channels * 2);
        // The RIFF size leaves out its own first 8 bytes, hence 36 and not the full 44 of the
        // header. With 1000 stereo frames, data is 4000, this field is 4036 and the file is 4044
        // bytes long.
        u32(36 + data);
        b += "WAVEfmt ";
        // In order: chunk length, format 1 (plain PCM), channels, rate, bytes per second, bytes
        // per frame, bits per sample. The two derived fields follow the arguments, so a case with
        // an odd rate or channel count is odd in that value alone.
        u32(16); u16(1); u16(channels); u32(rate); u32(rate * channels * 2u); u16(static_cast<std::uint16_t>(channels * 2)); u16(16);
        b += "data";
        u32(data);
        for (std::size_t i = 0; i < frames * channels; ++i) u16(static_cast<std::uint16_t>(1000 * (i % 7)));
        return writeBytes(name, b);
    }
    fs::path writeBytes(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path dir_;
};

}  // namespace

TEST_F(AudioDecoderTest, EveryAcceptedFormatDecodesToFloatStereoAtItsOwnRate) {
    struct Case {
        const char* file;
        EncodedFormat format;
        int rate;
        int channels;
        double maxError;  // after lining up the codec's delay
    };
    // One step of 16-bit audio is 1/32768, about 3e-5, so 1e-4 allows roughly three steps. The
    // 1e-6 rows are far below one such step and fail if the samples pass through 16 bits on the
    // way. The 0.05 rows are lossy codecs, a tenth of the left tone's peak.
    const Case cases[] = {
        {"t.wav", EncodedFormat::Wav16, 44100, 2, 1e-4},     {"t.aiff", EncodedFormat::Aiff, 48000, 2, 1e-4},
        {"t.caf", EncodedFormat::Caf, 32000, 1, 1e-4},       {"t.flac", EncodedFormat::Flac, 96000, 2, 1e-6},
        {"t.m4a", EncodedFormat::AlacM4a, 48000, 2, 1e-6},   {"aac.m4a", EncodedFormat::AacM4a, 44100, 2, 0.05},
        {"t.mp3", EncodedFormat::Mp3, 44100, 2, 0.05},       {"t.ogg", EncodedFormat::OggVorbis, 48000, 1, 0.05},
        {"low.wav", EncodedFormat::Wav16, 8000, 1, 1e-4},
    };
    for (const Case& c : cases) {
        const std::size_t n = static_cast<std::size_t>(c.rate);  // one second
        // The sides differ in pitch and level, so swapped or mixed channels cannot match the left
        // tone below. This holds for the mono rows too: their single channel has to follow the
        // left input.
        const std::vector<float> l = tone(441.0, c.rate, n), r = tone(661.5, c.rate, n, 0.3);
        const fs::path p = dir_ / c.file;
        ASSERT_TRUE(encodeAudioFile(p, c.format, l.data(), r.data(), n, c.rate, c.channels)) << c.file;
        DecodedAudio d;
        ASSERT_EQ(decodeAudioFile(p, d), DecodeStatus::Ok) << c.file;
        EXPECT_EQ(d.sampleRate, c.rate) << c.file;
        EXPECT_EQ(d.channels, c.channels) << c.file;
        ASSERT_EQ(d.left.size(), d.right.size()) << c.file;
        EXPECT_GE(d.frames(), n) << c.file;
        EXPECT_LE(d.frames(), n + 4096) << c.file << ": at most the codec's padding more";
        if (c.channels == 1) {
            EXPECT_EQ(d.left, d.right) << c.file << ": mono plays on both sides";
        }
        // Lossy codecs delay and pad: compare at the delay that fits best.
        double best = 1e9;
        // Only the second quarter of the tone is compared, away from the codec's start and end; at
        // 44100 Hz that is samples 11025 to 22049. A lossless file fits at delay 0 and stops at
        // once. The tone repeats (every 100 samples at 44100 Hz), so the delay found is a fit and
        // not a measure of the codec's true delay.
        for (std::size_t delay = 0; delay <= 3000 && delay + n / 2 <= d.frames(); ++delay) {
            double worst = 0.0;
            for (std::size_t i = n / 4; i < n / 2; ++i)
                worst = std::max(worst, static_cast<double>(std::fabs(d.left[i + delay] - l[i])));
            best = std::min(best, worst);
            if (best <= c.maxError) break;
        }
        EXPECT_LE(best, c.maxError) << c.file;
    }
}

TEST_F(AudioDecoderTest, DecodingStopsAfterNinetySeconds) {
    // 180 seconds, twice the limit: 1,440,000 frames go in and 720,000 may come out.
    const fs::path p = writeWav("long.wav", 8000, 1, 8000 * 180);
    DecodedAudio d;
    ASSERT_EQ(decodeAudioFile(p, d), DecodeStatus::Ok);
    EXPECT_EQ(d.frames(), 8000u * 90u);
}

TEST_F(AudioDecoderTest, BadInputIsRefused) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo.wav").c_str(), 0600), 0);
    // The folder and the pipe carry an audio extension, so they have to be refused for their file
    // type and not for their name.
    fs::create_directories(dir_ / "folder.wav");
    const fs::path valid = writeWav("valid.wav", 44100, 2, 1000);
    std::string truncated;
    {
        std::ifstream f(valid, std::ios::binary);
        truncated.assign(std::istreambuf_iterator<char>(f), {});
        // 30 bytes end inside the format chunk, halfway through the bytes-per-second field, before
        // any data chunk.
        truncated.resize(30);
    }
    struct Case {
        fs::path path;
        DecodeStatus expected;
    };
    // Both playlist files point at valid.wav, which decodes by itself. An Ok for either would mean
    // the decoder had followed a path named inside its input.
    const Case cases[] = {
        {dir_ / "missing.wav", DecodeStatus::NotFound},
        {dir_ / "folder.wav", DecodeStatus::NotRegular},
        {dir_ / "fifo.wav", DecodeStatus::NotRegular},  // opened without blocking: no writer needed
        {"/dev/zero", DecodeStatus::NotRegular},
        {writeBytes("empty.wav", ""), DecodeStatus::Empty},
        {writeBytes("garbage.mp3", std::string(5000, '\x5a')), DecodeStatus::Unsupported},
        {writeBytes("truncated.wav", truncated), DecodeStatus::Unsupported},
        {writeBytes("list.ffconcat", "ffconcat version 1.0\nfile '" + valid.string() + "'\n"), DecodeStatus::Unsupported},
        {writeBytes("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + valid.string() + "\n#EXT-X-ENDLIST\n"),
         DecodeStatus::Unsupported},
        {writeWav("rate0.wav", 0, 2, 100), DecodeStatus::Unsupported},
        {writeWav("rate800k.wav", 800000, 2, 100), DecodeStatus::BadHeader},
        {writeWav("three.wav", 44100, 3, 100), DecodeStatus::BadHeader},
        {writeWav("nodata.wav", 44100, 2, 0), DecodeStatus::Empty},
    };
    for (const Case& c : cases) {
        DecodedAudio d;
        // Three marker samples: a decoder that clears or fills the output before it fails changes
        // this size.
        d.left.assign(3, 1.0f);
        const DecodeStatus got = decodeAudioFile(c.path, d);
        // Damaged or foreign bytes may be turned down at different stages, so these rows accept
        // any failure status. The other rows pin the exact one.
        if (c.expected == DecodeStatus::Unsupported)
            EXPECT_NE(got, DecodeStatus::Ok) << c.path;
        else
            EXPECT_EQ(got, c.expected) << c.path;
        EXPECT_EQ(d.left.size(), 3u) << c.path << ": the output is untouched on failure";
    }
    DecodedAudio d;
    EXPECT_EQ(decodeAudioFile(writeWav("rate1.wav", 1, 1, 200), d), DecodeStatus::Ok) << "1 Hz is in range";
    EXPECT_EQ(d.frames(), 90u) << "90 seconds at 1 Hz";
}

TEST_F(AudioDecoderTest, MemoryAndFileDecodingAgree) {
    const std::size_t n = 20000;
    const std::vector<float> l = tone(300, 48000, n);
    const fs::path p = dir_ / "m.flac";
    ASSERT_TRUE(encodeAudioFile(p, EncodedFormat::Flac, l.data(), l.data(), n, 48000));
    std::ifstream f(p, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(f), {}};
    DecodedAudio fromFile, fromMemory;
    ASSERT_EQ(decodeAudioFile(p, fromFile), DecodeStatus::Ok);
    ASSERT_EQ(decodeAudioMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), fromMemory),
              DecodeStatus::Ok);
    // Exact float equality is meant here: where the bytes come from must not change a single
    // sample.
    EXPECT_EQ(fromFile.left, fromMemory.left);
    EXPECT_EQ(fromFile.right, fromMemory.right);
}

TEST_F(AudioDecoderTest, TheEncoderIsByteIdenticalEveryTime) {
    const std::size_t n = 30000;
    const std::vector<float> l = tone(220, 48000, n), r = tone(330, 48000, n);
    ASSERT_TRUE(encodeAlacM4a(dir_ / "a.m4a", l.data(), r.data(), n, 48000));
    ASSERT_TRUE(encodeAlacM4a(dir_ / "b.m4a", l.data(), r.data(), n, 48000));
    auto read = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(f), {}};
    };
    // Equal bytes rule out anything in the file that varies between runs, such as the time of
    // writing or a random id.
    EXPECT_EQ(read(dir_ / "a.m4a"), read(dir_ / "b.m4a"));
    EXPECT_FALSE(encodeAlacM4a(dir_ / "missing" / "c.m4a", l.data(), r.data(), n, 48000));
    // Just a.m4a and b.m4a may remain. The failed call counts as well: had it created the
    // "missing" folder, there would be three entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2) << "no temporary file";
}
