// ctest-labels: stems
// The six stems the build synthesised: what the application plays first.
#include "app/studio_stems.h"
#include "platform/audio/audio_decoder.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern char** environ;

namespace fs = std::filesystem;
using namespace brunmoor::app;

namespace {

// Eight bars of four beats, at half a second a beat, last 16 seconds, which makes 768,000 frames.
constexpr std::size_t kLoopFrames = 16 * 48000;  // 8 bars at 120 BPM

// Root mean square over the half-open window [from, to), summed in double so that several hundred
// thousand small squares keep their precision. The window must not be empty, because its length is
// the divisor.
double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// RMS of the sample-to-sample steps over a window.
double stepRms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0.0;
    // Starting at from + 1 keeps v[i - 1] inside the window, so 480 samples give 479 steps, which
    // is why the divisor is one less than the length. The window needs at least two samples.
    for (std::size_t i = from + 1; i < to; ++i) sum += std::pow(static_cast<double>(v[i]) - v[i - 1], 2.0);
    return std::sqrt(sum / static_cast<double>(to - from - 1));
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string bytesOf(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

TEST(BuiltInStems, EachDecodesTo48kHzStereoNeitherSilentNorClippedAndLoopsWithoutASeam) {
    for (const char* name : kBundledStemFilenames) {
        const fs::path file = fs::path(ORVALIS_STEMS_DIR) / (std::string(name) + ".m4a");
        brunmoor::platform::DecodedAudio d;
        ASSERT_EQ(brunmoor::platform::decodeAudioFile(file, d), brunmoor::platform::DecodeStatus::Ok) << name;
        EXPECT_EQ(d.sampleRate, 48000) << name;
        EXPECT_EQ(d.channels, 2) << name;
        // This has to be an ASSERT: the windows below index each channel up to kLoopFrames - 1.
        ASSERT_EQ(d.frames(), kLoopFrames) << name;

        for (const std::vector<float>* ch : {&d.left, &d.right}) {
            float peak = 0.0f;
            for (float v : *ch) peak = std::max(peak, std::fabs(v));
            EXPECT_LT(peak, 0.9f) << name << ": not clipped";
            EXPECT_GT(rms(*ch, 0, kLoopFrames), 0.03) << name << ": not silent";
            // Every second has sound in it: no dead bar.
            for (std::size_t s = 0; s < 16; ++s)
                EXPECT_GT(rms(*ch, s * 48000, (s + 1) * 48000), 0.003) << name << " second " << s;
            // The step from the last frame to the first is an ordinary step
            // of the signal around the loop point.
            const double seam = std::fabs(static_cast<double>((*ch)[0]) - (*ch)[kLoopFrames - 1]);
            // 480 frames are 10 ms on either side of the loop point, and the livelier side sets
            // the scale. With typical steps of 0.01 the seam may be up to 0.0401; the added 1e-4
            // keeps a little room when both sides are almost still.
            const double typical = std::max(stepRms(*ch, kLoopFrames - 480, kLoopFrames), stepRms(*ch, 0, 480));
            EXPECT_LE(seam, 4.0 * typical + 1e-4) << name << ": seam " << seam << " against steps of " << typical;
        }
    }
    // Through the application's loader at another engine rate.
    const StereoSignal vocal = loadBuiltInStudioStem(0, 44100.0, {fs::path(ORVALIS_STEMS_DIR)});
    // The same 16 seconds at 44.1 kHz are 705,600 frames, so a loader that kept the file's 48 kHz
    // count would fail here.
    EXPECT_EQ(vocal.frames(), 16u * 44100u);
}

TEST(BuiltInStems, TheGeneratorWritesTheSameBytesEveryTime) {
    const fs::path out = fs::temp_directory_path() / ("orvalis_stems_again_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, so that only freshly
    // written files are compared.
    fs::remove_all(out);
    std::string program = ORVALIS_STEMS_GENERATOR, folder = out.string();
    // argv takes pointers to mutable char and ends with a null pointer, hence the two std::string
    // copies, which must outlive the spawn call.
    char* argv[] = {program.data(), folder.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    // The generator has to have exited before its files are read, or half-written output could be
    // compared.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* name : kBundledStemFilenames) {
        const std::string file = std::string(name) + ".m4a";
        EXPECT_EQ(bytesOf(out / file), bytesOf(fs::path(ORVALIS_STEMS_DIR) / file)) << name;
    }
    fs::remove_all(out);
}
