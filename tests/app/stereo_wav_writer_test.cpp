/*
 * Runs the 24-bit stereo WAV writer and inspects the files it leaves: header bytes, sample values,
 * repeatability, refused arguments and failed writes. The fixture gives each test its own folder,
 * and the tests read a file back whole and pick values out by byte offset. One test also passes a
 * file through the platform decoder, so the layout is confirmed by a second reader.
 */
#include "app/stereo_wav_writer.h"
#include "platform/audio/audio_decoder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using brunmoor::app::writeStereoWav24Bit;

namespace {

class WavWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep parallel runs apart; remove_all then clears what
        // an earlier process with the same id may have left.
        dir_ = fs::temp_directory_path() / ("orvalis_wav_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // A folder without write permission cannot be emptied, so the owner's rights come back
        // first. The error code keeps a failed clean-up from throwing.
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    static std::vector<std::uint8_t> bytes(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // Little-endian read. The top byte is made unsigned before the shift, because 128 or more
    // shifted by 24 does not fit a signed int.
    static std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    }
    static std::int32_t sample24(const std::vector<std::uint8_t>& b, std::size_t frame, int channel) {
        // The header takes 44 bytes, a frame 6 and a sample 3: frame 2, channel 1 starts at 44 +
        // 12 + 3 = 59.
        const std::size_t at = 44 + frame * 6 + static_cast<std::size_t>(channel) * 3;
        std::int32_t v = b[at] | b[at + 1] << 8 | b[at + 2] << 16;
        // Bit 23 is the sign: 0xFFFFFF is 16777215, less 16777216 gives -1.
        return v & 0x800000 ? v - 0x1000000 : v;
    }
    fs::path dir_;
};

}  // namespace

TEST_F(WavWriterTest, AOneFrameFileHasTheExactHeader) {
    const float l = 0.0f, r = 0.0f;
    const fs::path p = dir_ / "one.wav";
    ASSERT_TRUE(writeStereoWav24Bit(p, &l, &r, 1, 48000));
    const auto b = bytes(p);
    ASSERT_EQ(b.size(), 50u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 50 - 8 = 42.
    EXPECT_EQ(u32(b, 4), 42u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(b[20] | b[21] << 8, 1);   // PCM
    EXPECT_EQ(b[22] | b[23] << 8, 2);   // channels
    EXPECT_EQ(u32(b, 24), 48000u);
    EXPECT_EQ(u32(b, 28), 288000u);
    EXPECT_EQ(b[32] | b[33] << 8, 6);
    EXPECT_EQ(b[34] | b[35] << 8, 24);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(u32(b, 40), 6u);
}

TEST_F(WavWriterTest, SamplesAreSoftClippedAndDitheredByOneLsb) {
    const std::size_t n = 20000;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float input;
        std::int32_t centre;
    };
    const Case cases[] = {
        {"silence gives dither only", 0.0f, 0},
        {"NaN gives dither only", nan, 0},
        {"infinity gives dither only", inf, 0},
        {"full scale is soft clipped", 1.0f, 8381352},
        {"huge input approaches 0.99988", 1e9f, 8387600},
        {"negative full scale mirrors", -1.0f, -8381352},
    };
    for (const Case& c : cases) {
        const std::vector<float> in(n, c.input);
        const fs::path p = dir_ / "case.wav";
        ASSERT_TRUE(writeStereoWav24Bit(p, in.data(), in.data(), n, 44100)) << c.what;
        const auto b = bytes(p);
        std::set<std::int32_t> seen;
        for (std::size_t i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch) seen.insert(sample24(b, i, ch));
        // The set is ordered, so checking its two ends bounds all 40000 samples of the case.
        EXPECT_GE(*seen.begin(), c.centre - 1) << c.what;
        EXPECT_LE(*seen.rbegin(), c.centre + 1) << c.what;
        EXPECT_GE(seen.size(), 2u) << c.what << ": the dither moves the value";
        EXPECT_FALSE(seen.count(-8388608)) << c.what;
    }
}

TEST_F(WavWriterTest, TheSameInputGivesTheSameBytesAndReadsBack) {
    const std::size_t n = 9000;  // more than two encoding chunks
    std::vector<float> l(n), r(n);
    for (std::size_t i = 0; i < n; ++i) {
        l[i] = static_cast<float>(0.6 * std::sin(0.01 * static_cast<double>(i)));
        r[i] = static_cast<float>(-0.3 * std::cos(0.02 * static_cast<double>(i)));
    }
    ASSERT_TRUE(writeStereoWav24Bit(dir_ / "a.wav", l.data(), r.data(), n, 48000));
    ASSERT_TRUE(writeStereoWav24Bit(dir_ / "b.wav", l.data(), r.data(), n, 48000));
    // Holds only if the dither starts from the same state on each call.
    EXPECT_EQ(bytes(dir_ / "a.wav"), bytes(dir_ / "b.wav"));

    brunmoor::platform::DecodedAudio back;
    ASSERT_EQ(brunmoor::platform::decodeAudioFile(dir_ / "a.wav", back), brunmoor::platform::DecodeStatus::Ok);
    EXPECT_EQ(back.sampleRate, 48000);
    EXPECT_EQ(back.channels, 2);
    ASSERT_EQ(back.frames(), n);
    for (std::size_t i = 0; i < n; ++i) {
        // One 24-bit step is about 1.2e-7, so the tolerance is about two and a half steps, enough
        // for rounding and dither.
        ASSERT_NEAR(back.left[i], l[i], 3e-7f) << i;
        ASSERT_NEAR(back.right[i], r[i], 3e-7f) << i;
    }
}

TEST_F(WavWriterTest, RefusedArgumentsCreateNoFile) {
    const float s[4] = {};
    const fs::path p = dir_ / "refused.wav";
    EXPECT_FALSE(writeStereoWav24Bit(p, s, s, 4, 7999));
    EXPECT_FALSE(writeStereoWav24Bit(p, s, s, 0, 48000));
    EXPECT_FALSE(writeStereoWav24Bit(p, nullptr, s, 4, 48000));
    EXPECT_FALSE(writeStereoWav24Bit(p, s, nullptr, 4, 48000));
    // 715827883 frames of 6 bytes are 4294967298, which is 2 after wrapping to 32 bits. The buffer
    // holds four samples, so the refusal has to come before the samples are read.
    EXPECT_FALSE(writeStereoWav24Bit(p, s, s, 715827883, 48000)) << "data beyond a 32-bit RIFF size";
    EXPECT_FALSE(fs::exists(p));
    EXPECT_FALSE(writeStereoWav24Bit(dir_, s, s, 4, 48000)) << "a folder is not a file";
    EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(WavWriterTest, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
    const std::vector<float> small(10, 0.1f);
    const fs::path p = dir_ / "keep.wav";
    ASSERT_TRUE(writeStereoWav24Bit(p, small.data(), small.data(), small.size(), 48000));
    const auto old = bytes(p);

    // A full disk: the file size limit stops the write part-way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered, so the process may raise it again. Ignoring the signal
    // matters too: by default it ends the process instead of letting the write fail.
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // 100000 frames need 600044 bytes, six times the limit.
    const std::vector<float> big(100000, 0.2f);
    const bool wrote = writeStereoWav24Bit(p, big.data(), big.data(), big.size(), 48000);
    // Put back before the checks, since the limit covers the files this process writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(bytes(p), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1) << "no temporary file";

    // Root ignores permission bits, so the write would not fail there.
    if (::geteuid() != 0) {
        // Without write permission no new file can be created in the folder, though keep.wav
        // itself stays writable.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(writeStereoWav24Bit(p, big.data(), big.data(), 100, 48000)) << "a read-only folder";
        fs::permissions(dir_, fs::perms::owner_all);
        EXPECT_EQ(bytes(p), old);
    }
}
