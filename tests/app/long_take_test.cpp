// A minute-long take in the headless application: every frame kept, saved as
// one 24-bit WAV of the exact size, readable again, and the take's storage
// given back. (bench/soak_take.sh runs the full 600 s take the same way.)

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_delegate.h"
#include "app/top_bar_layout.h"
#include "platform/audio/audio_decoder.h"

namespace {

namespace fs = std::filesystem;
using brunmoor::app::AppAudioEngine;
using brunmoor::app::AppDelegate;
using brunmoor::app::TopBarAction;

// Joins four bytes, lowest first, into one number. Each goes through uint8_t because char may be
// signed, and a byte of 0x80 or more would then fill the upper bits with ones. The caller makes
// sure that at + 3 lies within the string.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

TEST(LongTake, AMinuteTakeInTheHeadlessApplicationIsSavedWholeAndDecodes) {
    const fs::path dir = fs::temp_directory_path() / ("orvalis_long_take_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "minute.wav";
    {
        auto engine = AppAudioEngine::tryCreate({});
        ASSERT_NE(engine, nullptr);
        AppDelegate app(std::move(engine), nullptr);
        ASSERT_TRUE(app.buildWindowUI(true));
        // Staged before the take begins, because the second RecordWav saves straight to this path.
        app.stageDialogAnswer(brunmoor::platform::FileDialogRequest::Kind::Save, file.string());
        ASSERT_EQ(app.engine().sampleRate(), 48000.0);

        app.performAction(static_cast<int>(TopBarAction::RecordWav));
        ASSERT_TRUE(app.engine().recorder().isRecording());
        // In pieces of an odd length, as device buffers come.
        constexpr std::uint64_t kFrames = 60ull * 48000ull;
        // 2,880,000 frames make 2880 pieces of 1000. The min keeps the total exact if kFrames is
        // changed to something 1000 does not divide.
        for (std::uint64_t done = 0; done < kFrames;) {
            const std::uint64_t n = std::min<std::uint64_t>(1000, kFrames - done);
            app.engine().pumpAudioBlocksOffline(n);
            done += n;
        }
        // Read before the stop, which gives the take's storage back.
        EXPECT_EQ(app.engine().recorder().recordedFrames(), kFrames);
        // The same action that started the take now ends it and saves the file.
        app.performAction(static_cast<int>(TopBarAction::RecordWav));
        EXPECT_FALSE(app.engine().recorder().isRecording());
        EXPECT_EQ(app.engine().recorder().capacityFrames(), 0u) << "the take's storage went with it";
        EXPECT_EQ(app.bar()->statusText.find("✓"), 0u) << app.bar()->statusText;
    }

    std::error_code ec;
    // 2,880,000 frames of two 3-byte samples are 17,280,000 bytes, plus the 44-byte header.
    ASSERT_EQ(fs::file_size(file, ec), 17'280'044u);
    std::ifstream in(file, std::ios::binary);
    std::string header(44, '\0');
    in.read(header.data(), 44);
    // The RIFF size at offset 4 leaves out its own first 8 bytes: 17,280,044 - 8. The size at
    // offset 40 counts sample data alone.
    EXPECT_EQ(le32(header, 4), 17'280'036u);
    EXPECT_EQ(le32(header, 40), 17'280'000u);

    brunmoor::platform::DecodedAudio decoded;
    ASSERT_EQ(brunmoor::platform::decodeAudioFile(file, decoded), brunmoor::platform::DecodeStatus::Ok);
    EXPECT_EQ(decoded.sampleRate, 48000);
    EXPECT_EQ(decoded.channels, 2);
    ASSERT_EQ(decoded.frames(), 2'880'000u);
    double energy = 0.0;
    bool finite = true;
    // Every seventh frame is enough here, and the flag gathers the result so that a bad take gives
    // one failure instead of thousands.
    for (std::size_t i = 0; i < decoded.frames(); i += 7) {
        energy += double(decoded.left[i]) * decoded.left[i];
        finite = finite && std::isfinite(decoded.left[i]) && std::isfinite(decoded.right[i]);
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(energy, 1.0) << "the take holds the effect's output, not silence";
    fs::remove_all(dir, ec);
}

}  // namespace
