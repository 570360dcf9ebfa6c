/*
 * Checks the standalone application from its sizing and naming functions up to whole user actions.
 * The first tests call plain functions with tables of inputs. The rest build a headless
 * application, where a click runs the action directly, file dialogs take paths staged beforehand,
 * and results are read from the bar, the engine and the files written. The interface language is a
 * process-wide value, so the fixture sets it to 0 for each test and puts the earlier one back
 * afterwards.
 */
#include "app/app_delegate.h"
#include "app/stereo_wav_writer.h"
#include "app/studio_stems.h"
#include "app/top_bar_texts.h"
#include "app/window_sizing.h"
#include "plugin/ui_prefs.h"
#include "support/stub_programs.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/root_editor_view.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brunmoor::app;
using Kind = brunmoor::platform::FileDialogRequest::Kind;

namespace {

TEST(WindowSizing, AUserResizeKeepsTheAspectWithinTheScaleLimits) {
    struct Case {
        int currentWidth;
        WindowSize proposed;
        WindowSize expected;
    };
    // Scale 1 is 1080 x 776. Each proposal gives one scale per side, and the side further from the
    // current scale decides: 1620 x 970 is 1.5 by width and 1.25 by height, so 1.5 wins and the
    // height becomes 776 x 1.5 = 1164.
    const Case cases[] = {
        {1080, {540, 388}, {810, 582}},      // scale 0.5 is raised to 0.75
        {1080, {3240, 2328}, {2160, 1552}},  // scale 3 is held at 2
        {1080, {1080, 970}, {1350, 970}},    // only the height moved: it decides (1.25)
        {1080, {1620, 970}, {1620, 1164}},   // both moved, the width more (1.5 vs 1.25)
        {1080, {1350, 582}, {1350, 970}},    // equal changes (+0.25, -0.25) follow the width
        {1080, {1080, 776}, {1080, 776}},    // nothing to correct
    };
    for (const Case& c : cases) {
        const WindowSize got = correctedUserResize(c.currentWidth, c.proposed);
        EXPECT_EQ(got, c.expected) << c.proposed.width << " x " << c.proposed.height << " -> " << got.width << " x "
                                   << got.height;
    }
}

TEST(WindowSizing, TheContentIsSharedBetweenEditorAndBar) {
    // At scale 1.25 the editor takes 720 x 1.25 = 900 and the bar 56 x 1.25 = 70, together the
    // full 970.
    const ContentLayout big = layoutForContent(1350, 970);
    EXPECT_TRUE(big.valid);
    EXPECT_EQ(big.editorWidth, 1350);
    EXPECT_EQ(big.editorHeight, 900);
    EXPECT_EQ(big.barHeight, 70);
    // A window the desktop left too short still gets a one-pixel bar.
    EXPECT_EQ(layoutForContent(1080, 720).barHeight, 1);
    // One side of 99 is enough to make the layout invalid, whichever side it is.
    EXPECT_FALSE(layoutForContent(99, 776).valid);
    EXPECT_FALSE(layoutForContent(1080, 99).valid);
}

TEST(SaveNames, TheSavedFileIsAlwaysAWavFile) {
    // "wav" and "WAV" are kept as typed, while the mixed "Wav" is rewritten in lower case. Only
    // the last extension is replaced, so "my.take.mp3" keeps "my.take", and the dot in the folder
    // name "dir.d" is not taken for an extension.
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/take.wav", "/tmp/take.wav"},   {"/tmp/take.WAV", "/tmp/take.WAV"},
        {"/tmp/take.Wav", "/tmp/take.wav"},   {"/tmp/take.aiff", "/tmp/take.wav"},
        {"/tmp/take", "/tmp/take.wav"},       {"/tmp/my.take.mp3", "/tmp/my.take.wav"},
        {"/tmp/dir.d/take", "/tmp/dir.d/take.wav"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(forceWavExtension(in), out) << in;
    }
}

TEST(SaveNames, ExportsProposeTheActiveSourcesName) {
    // The file title counts only for index 6; index 5 ignores it. Without a title, 6 falls back to
    // the name of 5, and -4 gets the name of 0.
    EXPECT_EQ(exportDefaultName(6, "Take 3"), "Take 3_ORVALIS.wav");
    EXPECT_EQ(exportDefaultName(5, "Take 3"), "MixBus_ORVALIS.wav");
    EXPECT_EQ(exportDefaultName(0, ""), "Vocal_ORVALIS.wav");
    EXPECT_EQ(exportDefaultName(6, ""), "MixBus_ORVALIS.wav");
    EXPECT_EQ(exportDefaultName(-4, ""), "Vocal_ORVALIS.wav");
}

TEST(SaveNames, TextsCarryNumbersWithOneDecimalAndWholePercent) {
    EXPECT_EQ(takeSavedText("a.wav", 12.34, false), "✓ Saved Live Recording: 'a.wav' (24-bit Stereo WAV, 12.3s)");
    // An empty file name is shown as "Take.wav".
    EXPECT_EQ(takeSavedText("", 1.0, true), "✓ 실시간 녹음 WAV 저장 완료: 'Take.wav' (24-bit Stereo, 1.0초)");
    EXPECT_EQ(exportedText("b.wav", 20.06, false),
              "✓ Exported Processed 24-Bit WAV: 'b.wav' (20.1s incl. reverb tail)");
    EXPECT_EQ(exportProgressText(0.404, false), "Exporting processed WAV… 40%");
    // Progress above 1 is held at 100%, so an overshooting value is not shown as 700%.
    EXPECT_EQ(exportProgressText(7.0, false), "Exporting processed WAV… 100%");
}

// A headless application: no window, no device, dialogs answered from staged paths.
class AppShellTest : public ::testing::Test {
protected:
    // Builds a fresh application for each test. A failed ASSERT in here also keeps the test body
    // from running, so the tests can use app_ without checking it.
    void SetUp() override {
        brunmoor::plugin::ensureGlobalUiPrefsLoaded();
        savedLanguage_ = brunmoor::plugin::globalUiLanguageCache();
        brunmoor::plugin::globalUiLanguageCache() = 0;
        // The process id and the test name keep runs in parallel, and tests within one run, out of
        // each other's folders.
        dir_ = fs::temp_directory_path() /
               ("orvalis_shell_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        auto engine = AppAudioEngine::tryCreate({});  // no stem folders: the synthetic pluck
        ASSERT_TRUE(engine);
        // The engine is moved into the application; from here on it is reached through
        // app_->engine().
        app_ = std::make_unique<AppDelegate>(std::move(engine), nullptr);
        ASSERT_TRUE(app_->buildWindowUI(true));
    }
    void TearDown() override {
        // The application goes first, while its folder and language setting are still in place.
        // The removal takes an error code so that a failed cleanup does not throw.
        app_.reset();
        brunmoor::plugin::globalUiLanguageCache() = savedLanguage_;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Enters at the action itself, so the tests do not depend on where a button is drawn.
    void click(TopBarAction a) { app_->performAction(static_cast<int>(a)); }
    const std::string& status() const { return app_->bar()->statusText; }
    TopBarState& bar() { return app_->bar()->state; }

    std::unique_ptr<AppDelegate> app_;
    fs::path dir_;
    int savedLanguage_ = 0;
};

TEST_F(AppShellTest, TheWindowStartsIdleWithTheBarAboveTheEditor) {
    EXPECT_EQ(status(), kIdleStatusAtStartText.en);
    EXPECT_EQ(app_->bar()->frame().y, 0.0f);
    // 56 and 776 at scale 1 are the 70 and 970 that the zoom test below gets at 1.25.
    EXPECT_EQ(app_->bar()->frame().h, 56.0f);
    EXPECT_EQ(app_->contentView()->frame().h, 776.0f);
    EXPECT_TRUE(bar().isPlaying);
    EXPECT_FALSE(bar().blindActive);

    brunmoor::plugin::globalUiLanguageCache() = 1;
    // Writing the cache does not touch the bar; this call replaces the status. The idle text it
    // sets is a different constant from the one shown at start.
    app_->uiLanguageChanged();
    EXPECT_EQ(status(), kIdleStatusAfterLanguageText.ko);
}

TEST_F(AppShellTest, AnEditorZoomMovesBarAndEditorTogether) {
    // The call takes the editor's size alone, and the bar is added to it: 900 + 70 = 970.
    app_->resizeStandaloneWindowForEditor(1350, 900, 1.25f);
    const auto barFrame = app_->bar()->frame();
    EXPECT_EQ(barFrame.y, 0.0f);
    EXPECT_EQ(barFrame.w, 1350.0f);
    EXPECT_EQ(barFrame.h, 70.0f);
    EXPECT_EQ(app_->contentView()->frame().h, 970.0f);
}

TEST_F(AppShellTest, OptionButtonsOnlyHintWhileTheBlindTestIsOff) {
    for (TopBarAction a : {TopBarAction::OptionX, TopBarAction::OptionY, TopBarAction::RevealAb}) {
        // Set on each pass, because the previous one ended with language 1.
        brunmoor::plugin::globalUiLanguageCache() = 0;
        click(a);
        EXPECT_EQ(status(), kBlindHintText.en);
        brunmoor::plugin::globalUiLanguageCache() = 1;
        click(a);
        EXPECT_EQ(status(), kBlindHintText.ko);
        EXPECT_FALSE(app_->engine().blindTestActive());
        // Option Y is the state before any click, so the pass for OptionX shows that its button
        // changes nothing while the test is off.
        EXPECT_TRUE(app_->engine().listeningOptionY());
        EXPECT_TRUE(bar().listeningY);
    }
}

TEST_F(AppShellTest, EachBlindTestStartsOnOptionXWithARandomAssignmentThatRevealTells) {
    int xWet = 0;
    // Each round switches the test on and off again, so the next one starts from "off". ASSERT
    // stops at the first bad round instead of repeating one failure 200 times.
    for (int i = 0; i < 200; ++i) {
        click(TopBarAction::BlindTest);
        ASSERT_TRUE(app_->engine().blindTestActive());
        ASSERT_EQ(status(), kBlindOnText.en);
        // The previous round ended on Y, so from the second round on this proves that starting a
        // test goes back to X.
        ASSERT_FALSE(app_->engine().listeningOptionY());
        ASSERT_FALSE(bar().listeningY);
        click(TopBarAction::OptionY);
        ASSERT_TRUE(app_->engine().listeningOptionY());
        ASSERT_EQ(status(), kListeningYText.en);
        click(TopBarAction::RevealAb);
        const bool wet = app_->engine().optionXIsWet();
        ASSERT_EQ(status(), wet ? kRevealXWetText.en : kRevealXDryText.en);
        ASSERT_TRUE(app_->engine().blindTestActive());  // revealing keeps the test on
        xWet += wet ? 1 : 0;
        click(TopBarAction::BlindTest);
        ASSERT_FALSE(bar().blindActive);
        ASSERT_EQ(status(), kBlindOffText.en);
    }
    // Both sides occur (a fair coin stays within 60..140 of 200 but for 1e-8).
    EXPECT_GT(xWet, 60);
    EXPECT_LT(xWet, 140);
}

TEST_F(AppShellTest, PlayStopAndStemsSetTheTransportAndTheirTexts) {
    // Playback is running at the start, so the first click pauses and the second resumes.
    click(TopBarAction::PlayStop);
    EXPECT_FALSE(app_->engine().isPlaying());
    EXPECT_FALSE(bar().isPlaying);
    EXPECT_EQ(status(), kPausedText.en);
    brunmoor::plugin::globalUiLanguageCache() = 1;
    click(TopBarAction::PlayStop);
    EXPECT_TRUE(app_->engine().isPlaying());
    EXPECT_EQ(status(), kResumedText.ko);
    brunmoor::plugin::globalUiLanguageCache() = 0;
    // Paused on purpose, so that the next lines show a stem button starting playback again.
    click(TopBarAction::PlayStop);
    click(TopBarAction::Stem5);
    EXPECT_TRUE(app_->engine().isPlaying());
    EXPECT_TRUE(bar().isPlaying);
    // Buttons count from 1 and indices from 0, so Stem5 is index 4.
    EXPECT_EQ(bar().activeStemIdx, 4);
    EXPECT_EQ(status(), kStemDescsEn[4]);
}

TEST_F(AppShellTest, LoadAudioReturnsToTheLastFileUnlessItIsAlreadyPlaying) {
    const fs::path file = dir_ / "Take 3.wav";
    // 4,800 frames are a tenth of a second at 48 kHz, enough for a file that decodes.
    std::vector<float> tone(4800);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.5f * float(std::sin(0.05 * double(i)));
    }
    ASSERT_TRUE(writeStereoWav24Bit(file, tone.data(), tone.data(), tone.size(), 48000));

    click(TopBarAction::LoadAudio);  // nothing staged: the dialog is cancelled
    EXPECT_EQ(bar().activeStemIdx, 0);

    app_->stageDialogAnswer(Kind::Open, file.string());
    click(TopBarAction::LoadAudio);
    EXPECT_EQ(bar().activeStemIdx, kCustomFileStemIndex);
    EXPECT_EQ(bar().customFileTitle, customFileTitle("Take 3"));
    EXPECT_EQ(exportDefaultName(bar().activeStemIdx, "Take 3"), "Take 3_ORVALIS.wav");

    click(TopBarAction::Stem2);
    EXPECT_EQ(bar().activeStemIdx, 1);
    click(TopBarAction::LoadAudio);  // back to the file, no dialog needed
    EXPECT_EQ(bar().activeStemIdx, kCustomFileStemIndex);

    // The name ends in .wav, so only the content can make the load fail.
    const fs::path junk = dir_ / "junk.wav";
    { std::ofstream(junk) << "not audio at all"; }
    app_->stageDialogAnswer(Kind::Open, junk.string());
    click(TopBarAction::LoadAudio);  // the file is active: a new one is asked for
    EXPECT_EQ(status(), kDecodeFailureText.en);
    EXPECT_EQ(bar().activeStemIdx, kCustomFileStemIndex);  // the old one plays on
}

TEST_F(AppShellTest, StoppingATakeWithNothingCapturedSaysSoAndAsksNothing) {
    const fs::path target = dir_ / "never.wav";
    // Staged although no dialog is expected: if one were opened after all, it would have a path to
    // write to and the last check would find the file.
    app_->stageDialogAnswer(Kind::Save, target.string());
    click(TopBarAction::RecordWav);
    ASSERT_TRUE(bar().isRecording);
    EXPECT_EQ(status(), kRecordingText.en);
    // Nothing was rendered between the two clicks, so the take holds no frames.
    click(TopBarAction::RecordWav);
    EXPECT_FALSE(bar().isRecording);
    EXPECT_EQ(status(), kNoFramesText.en);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(AppShellTest, ATakeIsSavedAsAWavFileUnderTheChosenName) {
    app_->stageDialogAnswer(Kind::Save, (dir_ / "take.aiff").string());
    click(TopBarAction::RecordWav);
    // 24,000 frames / 48,000 = 0.5 s, the length the status text must show.
    app_->engine().pumpAudioBlocksOffline(24000);
    click(TopBarAction::RecordWav);
    EXPECT_EQ(status(), takeSavedText("take.wav", 0.5, false));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "take.wav"));
    EXPECT_FALSE(fs::exists(dir_ / "take.aiff"));
}

TEST_F(AppShellTest, TheActiveStemIsExportedThroughTheEffect) {
    app_->stageDialogAnswer(Kind::Save, (dir_ / "bounce").string());
    click(TopBarAction::ExportWav);
    // rfind from position 0 gives 0 only when the text starts with this prefix. The duration after
    // it includes the reverb tail and is left out of the check.
    EXPECT_EQ(status().rfind("✓ Exported Processed 24-Bit WAV: 'bounce.wav' (", 0), 0u) << status();
    // 44 bytes is the size of a plain PCM WAV header, so a larger file holds samples too.
    EXPECT_GT(fs::file_size(dir_ / "bounce.wav"), 44u);

    // A path below a regular file cannot be created under any permissions, so the write fails even
    // when the tests run as root.
    app_->stageDialogAnswer(Kind::Save, (dir_ / "bounce.wav" / "inside.wav").string());
    click(TopBarAction::ExportWav);
    EXPECT_EQ(status(), kExportFailedText.en);
}

TEST_F(AppShellTest, WithoutAnOpenerTheManualRowStillWritesTheCopyAndReturns) {
    const char* oldHome = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may no longer hold the old value after
    // setenv.
    const std::string savedHome = oldHome ? oldHome : "";
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // Tells an unset variable from an empty one; an unset one stays unset at the end.
    const bool hadXdg = oldXdg != nullptr;
    const std::string savedXdg = hadXdg ? oldXdg : "";
    setenv("HOME", dir_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    const fs::path data = dir_ / ".local/share/Orvalis";
    fs::create_directories(data);
    // The temporary stream closes at the end of this statement, so the manual is complete on disk
    // before openManual runs.
    std::ofstream(data / "ORVALIS_User_Manual.html") << "<html><head></head><body>manual</body></html>";
    {
        orvalis::test::StubPrograms stubs;
        stubs.hideSystemPrograms();  // no xdg-open anywhere
        app_->editor()->rootView()->openManual();
    }
    EXPECT_TRUE(fs::is_regular_file(data / "ORVALIS_Studio_Manual_Active.html"));
    setenv("HOME", savedHome.c_str(), 1);
    if (hadXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
}

}  // namespace
