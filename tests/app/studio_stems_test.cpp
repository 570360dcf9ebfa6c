/*
 * Covers the built-in studio stems and the texts shown for a loaded audio file. The loader tries a
 * list of folders in order, decodes the first usable file, brings it to the requested rate, and
 * plays a synthetic pluck when no folder helps. A second function takes an already loaded stem to
 * another rate, using the origin record the loader filled in. The stem tests write their own ALAC
 * files into temporary folders.
 */
#include "app/app_audio_texts.h"
#include "app/studio_stems.h"
#include "platform/audio/audio_encoder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brunmoor::app;

TEST(StudioStems, WithoutStemFilesTheSyntheticPluckPlays) {
    const StereoSignal s = loadBuiltInStudioStem(2, 44100.0, {fs::path("/nonexistent")});
    ASSERT_EQ(s.frames(), 4u * 44100u);
    EXPECT_EQ(s.left, s.right);
    // A 220 Hz tone under an envelope restarting every half second.
    for (const std::size_t i : {0ul, 1ul, 100ul, 22049ul, 22050ul, 22051ul, 30000ul, 176399ul}) {
        // Samples 22049 to 22051 straddle the restart: 22050 / 44100 is 0.5 s, where u falls back
        // to 0.
        const double t = static_cast<double>(i) / 44100.0;
        const double u = std::fmod(t, 0.5);
        const double expected =
            std::sin(2.0 * std::numbers::pi * 220.0 * t) * 0.3 * std::exp(-6.0 * u) * (1.0 - std::exp(-400.0 * u));
        // Compared exactly, so the loader's arithmetic has to round to the same float as this
        // formula.
        EXPECT_EQ(s.left[i], static_cast<float>(expected)) << i;
    }
    EXPECT_EQ(s.left[22050], 0.0f) << "each pluck starts from silence";
}

TEST(StudioStems, ResamplingIsLinearWithAtLeast64Frames) {
    const std::vector<float> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Ten frames would become about 11 at the new rate; the minimum raises that to 64.
    const auto out = resampleToRate(ten, 44100.0, 48000.0);
    ASSERT_EQ(out.size(), 64u);
    const double ratio = 44100.0 / 48000.0;
    for (std::size_t i = 0; i < 64; ++i) {
        // The ratio is 0.91875: frame 4 reads position 3.675, and frame 10 would read 9.1875, past
        // the last sample, so it repeats 9.
        const double p = ratio * static_cast<double>(i);
        EXPECT_NEAR(out[i], std::min(p, 9.0), 1e-5) << i << ": frames past the end repeat the last sample";
    }
    EXPECT_EQ(resampleToRate(ten, 48000.4, 48000.0), ten) << "within 1 Hz the file is copied";
    const std::vector<float> second(96000, 0.5f);
    EXPECT_EQ(resampleToRate(second, 96000.0, 48000.0).size(), 48000u);
    // At 4000 Hz the result would be 4000 frames; the floor makes it 96000 * 8000 / 96000 = 8000.
    EXPECT_EQ(resampleToRate(second, 96000.0, 4000.0).size(), 8000u) << "targets below 8 kHz count as 8 kHz";
}

TEST(StudioStems, TheFirstFolderWhoseFileDecodesWins) {
    const fs::path root = fs::temp_directory_path() / ("orvalis_stems_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "broken");
    fs::create_directories(root / "good");
    // This file exists under the right name but does not decode, so the search has to go on to the
    // next folder.
    std::ofstream(root / "broken" / "04_keys_dry.m4a") << "not audio";
    std::vector<float> l(4410, 0.25f), r(4410, -0.25f);
    ASSERT_TRUE(brunmoor::platform::encodeAlacM4a(root / "good" / "04_keys_dry.m4a", l.data(), r.data(), l.size(),
                                                  44100));
    // Index 3 looks for the file numbered 04.
    const StereoSignal s = loadBuiltInStudioStem(3, 48000.0, {root / "missing", root / "broken", root / "good"});
    EXPECT_EQ(s.frames(), 4800u) << "decoded and brought to the engine rate";
    // A constant survives resampling, and the opposite signs would show swapped channels.
    EXPECT_NEAR(s.left[100], 0.25f, 1e-6f);
    EXPECT_NEAR(s.right[100], -0.25f, 1e-6f);
    fs::remove_all(root);
}

// The application decodes stem 0 when it starts and needs it again at the
// output device's rate: the result must be what decoding at that rate gives,
// without reading the file a second time when its samples are at hand.
TEST(StudioStems, AStemBroughtToTheDeviceRateEqualsOneDecodedAtThatRate) {
    const fs::path root = fs::temp_directory_path() / ("orvalis_stem_rates_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "at48" / "Stems");
    fs::create_directories(root / "at44" / "Stems");
    std::vector<float> l(24000), r(24000);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = 0.5f * static_cast<float>(std::sin(0.013 * static_cast<double>(i)));
        r[i] = 0.4f * static_cast<float>(std::cos(0.021 * static_cast<double>(i)));
    }
    ASSERT_TRUE(brunmoor::platform::encodeAlacM4a(root / "at48" / "Stems" / "01_vocal_dry.m4a", l.data(), r.data(),
                                                  l.size(), 48000));
    ASSERT_TRUE(brunmoor::platform::encodeAlacM4a(root / "at44" / "Stems" / "01_vocal_dry.m4a", l.data(), r.data(),
                                                  l.size(), 44100));

    struct Case {
        const char* folder;  // "none" holds no stem file: the pluck plays
        double fileRate;
        bool fileNeededAgain;
    };
    // The at48 samples were loaded at their own rate and can be reused. The at44 ones were already
    // resampled to 48000 Hz, and resampling them again would not equal one pass from the file.
    const Case cases[] = {{"at48", 48000.0, false}, {"at44", 44100.0, true}, {"none", 0.0, false}};
    for (const Case& c : cases) {
        const std::vector<fs::path> folders = {root / c.folder / "Stems"};
        BuiltInStemOrigin origin;
        const StereoSignal atStart = loadBuiltInStudioStem(0, 48000.0, folders, &origin);
        EXPECT_EQ(origin.index, 0);
        EXPECT_EQ(origin.fileRate, c.fileRate) << c.folder;
        EXPECT_EQ(origin.sampleRate, 48000.0);
        for (const double deviceRate : {44100.0, 48000.0, 96000.0, 22050.0}) {
            const StereoSignal decoded = loadBuiltInStudioStem(0, deviceRate, folders);
            // Where the file's samples are at hand it is moved away meanwhile.
            const bool hide = !c.fileNeededAgain && c.fileRate > 0.0;
            // With the folder moved, a second read would find no file and return the pluck, which
            // fails the comparison below.
            if (hide) fs::rename(root / c.folder / "Stems", root / c.folder / "Moved");
            const StereoSignal brought = builtInStemAtRate(atStart.left, atStart.right, origin, deviceRate, folders);
            // Moved back at once, because the next rate decodes from the same path.
            if (hide) fs::rename(root / c.folder / "Moved", root / c.folder / "Stems");
            EXPECT_EQ(brought.left, decoded.left) << c.folder << " at " << deviceRate;
            EXPECT_EQ(brought.right, decoded.right) << c.folder << " at " << deviceRate;
        }
    }
    fs::remove_all(root);
}

TEST(StudioStems, ALoadedFileIsNamedAfterItsFileName) {
    struct Case {
        const char* path;
        const char* slug;
    };
    // Only the last extension is dropped, and a path without a file name becomes Audio.
    const Case cases[] = {{"/music/Take 3.aiff", "Take 3"}, {"song.final.wav", "song.final"}, {"/a/noext", "noext"},
                          {"/", "Audio"}};
    for (const Case& c : cases) EXPECT_EQ(audioFileSlug(c.path), c.slug) << c.path;
    EXPECT_EQ(customFileTitle("Take 3"), "🎵 Take 3");
    EXPECT_EQ(fileLoadedText("Take 3.aiff", customFileTitle("Take 3"), false),
              "✓ Loaded 'Take 3.aiff' — Switch stems anytime & click [🎵 Take 3] to return (click again while active "
              "to pick a new file)!");
    // The last argument selects the Korean text, which has no place for the title.
    EXPECT_EQ(fileLoadedText("Take 3.aiff", "", true),
              "✓ 'Take 3.aiff' 로드 완료 — 내장 샘플과 1클릭 비교 가능 (다시 클릭 시 다른 파일 열기) • [💾 Export WAV] 지원");
    EXPECT_EQ(std::string(kNoLiveInputText.pick(false)).find("macOS"), std::string::npos);
}
