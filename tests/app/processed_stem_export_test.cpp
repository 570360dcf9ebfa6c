/*
 * Renders stems through a plugin instance into 24-bit WAV files and checks the result from the
 * outside: tail length, frame count, file rate, fade and the start of the sound. Each test sets
 * parameters on an instance first and then exports, since the export takes its settings from that
 * instance. The written file is read twice, as raw header bytes for the sizes and through the
 * audio decoder for the samples. Refused and failed exports are covered too, and they must leave
 * no file behind. The fixture gives each test a folder of its own, so a file found there comes
 * from that test.
 */
#include "app/processed_stem_export.h"
#include "platform/audio/audio_decoder.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brunmoor::app;
using brunmoor::plugin::BrunmoorPluginInstance;
namespace param = brunmoor::plugin::param;

namespace {

class ProcessedExportTest : public ::testing::Test {
protected:
    // Process id and test name keep parallel runs apart. The folder is removed first because a
    // process id can come round again and an old file would upset the checks that nothing was
    // written.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orvalis_export_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The top byte is widened to unsigned before its shift, as a value of 0x80 or more moved up 24
    // bits does not fit a signed int.
    static std::uint32_t u32(const std::string& b, std::size_t at) {
        return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
               static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
    }
    // Gives an empty string when the file cannot be opened, so callers check the size before they
    // read header fields.
    static std::string bytes(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    fs::path dir_;
};

// A click at frame 0 followed by a quiet tone: the click shows where the
// file starts relative to the stem.
std::vector<float> clickStem(std::size_t n) {
    // n must be at least 1. Frames 1 to 1999 stay silent, so a peak search over the first 1000
    // frames can find nothing but the click.
    std::vector<float> v(n, 0.0f);
    v[0] = 0.8f;
    for (std::size_t i = 2000; i < n; ++i) v[i] = static_cast<float>(0.2 * std::sin(0.05 * static_cast<double>(i)));
    return v;
}

}  // namespace

TEST_F(ProcessedExportTest, TheTailFollowsTheRoutingModeAndDecay) {
    BrunmoorPluginInstance inst;
    struct Case {
        double mode, decay, preDelayMs, freeze, tail;
    };
    // The first row has a long decay and freeze on, yet mode 0 ignores both. The last row differs
    // from the second in freeze alone, which turns 9.3 s into 4 s.
    const Case cases[] = {
        {0, 8.0, 100.0, 1.0, 0.15},  // pure circuit: always 0.15 s
        {1, 8.0, 100.0, 0.0, 9.3},   {2, 9.0, 0.0, 0.0, 10.0},  {2, 0.3, 0.0, 0.0, 0.5},
        {1, 8.0, 100.0, 1.0, 4.0},   // Infinite Freeze: a fixed 4 s
    };
    for (const Case& c : cases) {
        // One instance serves all rows, so each row stores all four values and nothing carries
        // over from the row before.
        inst.storePlainValue(param::kRoutingMode, c.mode);
        inst.storePlainValue(param::kDecay, c.decay);
        inst.storePlainValue(param::kPreDelay, c.preDelayMs);
        inst.storePlainValue(param::kFreeze, c.freeze);
        EXPECT_NEAR(exportTailSeconds(inst), c.tail, 1e-9) << c.mode << " " << c.decay;
    }
}

TEST_F(ProcessedExportTest, EdgeCases) {
    const std::size_t n = 24000;
    const std::vector<float> stem = clickStem(n);
    struct Case {
        const char* what;
        double mode, zeroLatency, mix, freeze;
        double rate;
        std::size_t minFrames, maxFrames;  // of the written file
        std::uint32_t fileRate;
    };
    // At 48 kHz, 6480 frames are 0.135 s and 7200 are 0.15 s, so most rows allow 30,480 to 31,200
    // frames. At 44.1 kHz, 4410 frames are 0.1 s and 1543 are 0.035 s rounded down.
    const Case cases[] = {
        {"pure circuit, latency dropped", 0, 0, 100, 0, 48000, n + 6480, n + 7200, 48000},
        {"pure circuit, zero latency", 0, 1, 100, 0, 48000, n + 6480, n + 7200, 48000},
        {"dry only: stem plus 0.135 s", 2, 0, 0, 0, 48000, n + 6480, n + 6480, 48000},
        {"rate 0 renders at 48 kHz", 0, 0, 100, 0, 0, n + 6480, n + 7200, 48000},
        {"rate 4000 renders at 48 kHz", 0, 0, 100, 0, 4000, n + 6480, n + 7200, 48000},
        {"freeze: at most a 4 s tail", 1, 0, 100, 1, 44100, n + 4410 + 1543, n + 4 * 44100 + 1543, 44100},
    };
    for (const Case& c : cases) {
        BrunmoorPluginInstance live;
        live.storePlainValue(param::kRoutingMode, c.mode);
        live.storePlainValue(param::kZeroLatency, c.zeroLatency);
        live.storePlainValue(param::kMix, c.mix);
        live.storePlainValue(param::kFreeze, c.freeze);
        std::vector<std::uint8_t> before(480), after(480);
        // Taken after the parameters are stored, so a difference later can only come from the
        // export.
        live.saveState(before.data(), before.size());

        const fs::path p = dir_ / "out.wav";
        double seconds = -1.0;
        ASSERT_TRUE(exportProcessedStemToWav24(live, stem, stem, c.rate, p, seconds)) << c.what;
        live.saveState(after.data(), after.size());
        EXPECT_EQ(before, after) << c.what << ": the live instance is untouched";

        const std::string b = bytes(p);
        ASSERT_GE(b.size(), 44u);
        // The data size at offset 40 divided by 6, the bytes of one stereo frame at 24 bits.
        const std::size_t frames = u32(b, 40) / 6;
        EXPECT_EQ(u32(b, 24), c.fileRate) << c.what;
        EXPECT_GE(frames, c.minFrames) << c.what;
        EXPECT_LE(frames, c.maxFrames) << c.what;
        // The reported length goes by the file's own rate. For the row that asks for 4000 that is
        // 48000.
        EXPECT_NEAR(seconds, static_cast<double>(frames) / c.fileRate, 1e-9) << c.what;

        brunmoor::platform::DecodedAudio d;
        ASSERT_EQ(brunmoor::platform::decodeAudioFile(p, d), brunmoor::platform::DecodeStatus::Ok);
        // One 24-bit step is 1/8388607 of full scale, so the last sample may be at most one and a
        // half steps from zero.
        EXPECT_LE(std::fabs(d.left.back()), 1.5f / 8388607.0f) << c.what << ": the fade ends at 0 (dither aside)";
        EXPECT_LE(std::fabs(d.right.back()), 1.5f / 8388607.0f) << c.what;
        if (c.mix > 0 && c.mode == 0) {
            // The click lands at the start of the file: the latency was dropped.
            std::size_t peak = 0;
            // The strict comparison keeps the earliest of equal peaks. The limit of 40 frames is
            // under a millisecond at 48 kHz.
            for (std::size_t i = 0; i < 1000; ++i)
                if (std::fabs(d.left[i]) > std::fabs(d.left[peak])) peak = i;
            EXPECT_LT(peak, 40u) << c.what;
        }
    }
}

TEST_F(ProcessedExportTest, UnequalOrEmptyStemsWriteNothing) {
    BrunmoorPluginInstance live;
    const std::vector<float> a(1000, 0.1f), b(999, 0.1f), empty;
    double seconds = -1.0;
    const fs::path p = dir_ / "none.wav";
    EXPECT_FALSE(exportProcessedStemToWav24(live, a, b, 48000, p, seconds));
    EXPECT_FALSE(exportProcessedStemToWav24(live, empty, empty, 48000, p, seconds));
    // The -1.0 set above must survive, which shows that a refused export leaves the output
    // argument alone.
    EXPECT_EQ(seconds, -1.0);
    EXPECT_FALSE(fs::exists(p));
}

TEST_F(ProcessedExportTest, AnExportWithoutMemoryFailsWithoutThrowing) {
    BrunmoorPluginInstance live;
    const std::vector<float> stem(4800, 0.1f);
    double seconds = -1.0;
    const fs::path p = dir_ / "nomem.wav";
    {
        // Stem, path and instance are built before this, so the allocations that fail are those of
        // the export itself. The block closes before the file check, which may need memory.
        orvalis::test::ScopedAllocationFailure noMemory;
        EXPECT_FALSE(exportProcessedStemToWav24(live, stem, stem, 48000, p, seconds));
    }
    EXPECT_FALSE(fs::exists(p));
}

TEST_F(ProcessedExportTest, ProgressIsReportedUpToTheWhole) {
    BrunmoorPluginInstance live;
    live.storePlainValue(param::kRoutingMode, 0);
    const std::vector<float> stem(48000, 0.1f);
    std::vector<double> shares;
    double seconds = 0.0;
    ASSERT_TRUE(exportProcessedStemToWav24(live, stem, stem, 48000, dir_ / "p.wav", seconds,
                                           [&](double s) { shares.push_back(s); }));
    ASSERT_FALSE(shares.empty());
    EXPECT_EQ(shares.back(), 1.0);
    // Equal neighbours are allowed; a share may repeat but not fall back.
    for (std::size_t i = 1; i < shares.size(); ++i) EXPECT_GE(shares[i], shares[i - 1]);
}
