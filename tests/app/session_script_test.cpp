// Session scripts on a headless application: how lines are read, what each
// command prints and does, and that the run is the same every time.

#include "app/session_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/processed_stem_export.h"
#include "app/stereo_wav_writer.h"
#include "app/top_bar_texts.h"
#include "platform/graphics/image_codec.h"
#include "plugin/atomic_file.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "support/ui_prefs_testing.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/preset_browser_view.h"
#include "ui/root_editor_view.h"

namespace fs = std::filesystem;
using namespace brunmoor::app;

namespace {

// Within one step per channel of an 8-bit RGB colour (rounding differs between drawing paths).
bool nearColour(std::uint32_t argb, std::uint32_t rgb) {
    // Shifts of 0, 8 and 16 cover blue, green and red; alpha is left out. The channels are turned
    // into int first so that a difference can be negative: 0x29 against 0x2A gives -1 and passes,
    // 0x2B does not.
    for (int shift : {0, 8, 16}) {
        if (std::abs(int((argb >> shift) & 0xFFu) - int((rgb >> shift) & 0xFFu)) > 1) return false;
    }
    return true;
}

// Only the length of l is passed on, so r must hold at least as many samples.
bool writeStereoWav24BitForTest(const std::string& path, const std::vector<float>& l, const std::vector<float>& r) {
    return writeStereoWav24Bit(path, l.data(), r.data(), l.size(), 48000);
}

// ---- reading lines ----

TEST(SessionScriptLines, CommentsAndBlanksAreSkippedAndTheTextKeepsItsInnerSpaces) {
    EXPECT_FALSE(splitScriptLine(""));
    EXPECT_FALSE(splitScriptLine(" \t \r\n"));
    EXPECT_FALSE(splitScriptLine("   # click 1 2"));
    // Spaces and tabs around the command word go, and so do the line feed and both carriage
    // returns. The two inner spaces and the one at the end belong to the text and stay.
    const auto crlf = splitScriptLine("  type_text \t Lead  Vocal \r\r\n");
    ASSERT_TRUE(crlf);
    EXPECT_EQ(crlf->word, "type_text");
    EXPECT_EQ(crlf->text, "Lead  Vocal ");
    const auto bare = splitScriptLine("print_clipboard");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->word, "print_clipboard");
    EXPECT_EQ(bare->text, "");
}

TEST(SessionScriptLines, NumbersAreDecimalAndAnythingElseReadsAsZero) {
    struct Case {
        const char* text;
        double value;
        NumberStatus status;
    };
    // A number that overflows, such as 1e999, counts as NonFinite and not as a very large value.
    // The statuses stay apart, although the value is 0 in each failing row, because advance_audio
    // treats them differently.
    const Case cases[] = {
        {"12.5", 12.5, NumberStatus::Ok},         {"+3", 3.0, NumberStatus::Ok},
        {"-0.25", -0.25, NumberStatus::Ok},       {"0x10", 0.0, NumberStatus::Ok},  // decimal 0, then text
        {"1e999", 0.0, NumberStatus::NonFinite},  {"nan", 0.0, NumberStatus::NonFinite},
        {"-inf", 0.0, NumberStatus::NonFinite},   {"abc", 0.0, NumberStatus::Unreadable},
        {"", 0.0, NumberStatus::Missing},
    };
    for (const Case& c : cases) {
        const ScriptNumber n = readScriptNumbers(c.text, 1)[0];
        EXPECT_EQ(n.status, c.status) << c.text;
        EXPECT_EQ(n.value, c.value) << c.text;
    }
    // Reading stops at the first number that is not one.
    const std::vector<ScriptNumber> four = readScriptNumbers("1 x 3 4", 4);
    EXPECT_EQ(four[0].value, 1.0);
    EXPECT_EQ(four[1].status, NumberStatus::Unreadable);
    EXPECT_EQ(four[2].status, NumberStatus::Missing);
    EXPECT_EQ(four[3].value, 0.0);
}

TEST(SessionScriptLines, AdvanceAudioSecondsAreClampedAndNeverANonNumber) {
    // A missing or non-finite number gives the default of 0.5 s. Unreadable text counts as its
    // value 0 and is raised to the minimum, so "abc" gives 0.01. The upper limit is 30 s.
    const std::pair<const char*, double> cases[] = {
        {"", 0.5},  {"nan", 0.5}, {"1e999", 0.5}, {"inf", 0.5}, {"abc", 0.01},
        {"0", 0.01}, {"-4", 0.01}, {"100", 30.0},  {"2.25", 2.25},
    };
    for (const auto& [text, seconds] : cases) {
        EXPECT_DOUBLE_EQ(advanceAudioSeconds(readScriptNumbers(text, 1)[0]), seconds) << text;
    }
}

TEST(SessionScriptLines, DragStepsAddUpToTheWholeDrag) {
    // The steps are whole numbers, so rounding each one alone could lose or gain distance. Their
    // sum must equal the rounded travel: 7.3 gives 7, -0.4 gives 0 and 33.5 gives 34. The last
    // check also keeps one step from making up for the others with a jump.
    for (const double travel : {10.0, -10.0, 7.3, -0.4, 1000.0, 33.5}) {
        const std::vector<int> d = dragStepDeltas(200.0, 200.0 + travel);
        ASSERT_EQ(d.size(), std::size_t(kDragSteps));
        EXPECT_EQ(std::accumulate(d.begin(), d.end(), 0L), std::lround(travel)) << travel;
        for (const int step : d) EXPECT_LE(std::abs(step), std::lround(std::ceil(std::abs(travel) / kDragSteps)));
    }
}

TEST(SessionScriptLines, BackslashNBecomesANewlineOnTheClipboard) {
    EXPECT_EQ(unescapeClipboardText("a\\nb"), "a\nb");
    // The input is two backslashes, an n and a backslash. The first backslash is kept because no n
    // follows it, the second forms the newline with the n, and the last stays as it is. A doubled
    // backslash is therefore not an escape.
    EXPECT_EQ(unescapeClipboardText("\\\\n\\"), "\\\n\\");
}

// ---- running commands ----

// A headless session writing its lines into memory, with HOME and the data
// folder in a temporary directory.
class SessionRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvalis_session_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "home");
        // Copied into a string, because the pointer from getenv may no longer be valid once setenv
        // has changed the variable.
        savedHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        // Comes after HOME has changed and before the runner exists, so preferences held from an
        // earlier test do not reach this session.
        brunmoor::plugin::resetGlobalUiPrefsForTesting();
        // The stream allocates buffer_ itself and may move it as it grows. Both buffer_ and size_
        // are up to date only after a flush or a close.
        out_ = ::open_memstream(&buffer_, &size_);
        runner_ = std::make_unique<SessionScriptRunner>(out_);
        ASSERT_TRUE(runner_->ok());
    }
    void TearDown() override {
        // The order matters: the runner goes first because it writes to out_, the stream is closed
        // next, and only then may the buffer be freed. HOME is put back before the preferences are
        // reset, so the next user of them starts from the real home.
        runner_.reset();
        std::fclose(out_);
        std::free(buffer_);
        ::setenv("HOME", savedHome_.c_str(), 1);
        brunmoor::plugin::resetGlobalUiPrefsForTesting();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Runs the lines (numbered from 1) and returns what they printed.
    std::string run(const std::vector<std::string>& lines) {
        // The stream collects the output of the whole test. Remembering the position lets a test
        // call run several times and get just the new lines, with the numbering back at 1 each
        // time.
        const long start = std::ftell(out_);
        for (std::size_t i = 0; i < lines.size(); ++i) runner_->runLine(int(i + 1), lines[i]);
        // Without the flush, buffer_ could still be the old block and size_ the old length.
        std::fflush(out_);
        return std::string(buffer_ + start, size_ - std::size_t(start));
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    // The reference is good only while runner_ lives, so it must not be kept past TearDown.
    AppDelegate& app() { return runner_->delegate(); }

    fs::path dir_;
    std::string savedHome_;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* out_ = nullptr;
    std::unique_ptr<SessionScriptRunner> runner_;
};

TEST_F(SessionRunnerTest, ClicksHitTheBarOrTheEditorAndPrintWhatTheyHit) {
    // The bar takes the top 56 points of the window. Clicks at y 20 and 30 therefore hit it, and
    // those at 400 and 700 go to the editor.
    EXPECT_EQ(run({"click 20 30", "click 540 400", "right_click 540 700", "double_click 1070 20",
                   "shift_click -50 9999"}),
              "[LINE 1] click (20.0, 30.0) -> hit OrvalisBlindEvaluatorBar\n"
              "[LINE 2] click (540.0, 400.0) -> hit OrvalisMetalCanvasView_APP\n"
              "[LINE 3] right_click (540.0, 700.0) -> hit OrvalisRootEditorView_APP\n"
              "[LINE 4] double_click (1070.0, 20.0) -> hit OrvalisBlindEvaluatorBar\n"
              // Outside the window nothing is hit: the editor takes it.
              "[LINE 5] shift_click (-50.0, 9999.0) -> hit OrvalisRootEditorView_APP\n");
    // The first click was on PLAY/STOP: playback stopped.
    EXPECT_FALSE(app().bar()->state.isPlaying);
}

TEST_F(SessionRunnerTest, AdvanceAudioMovesTheMediaClockByExactlyWhatItPrints) {
    const double start = app().mediaClockSeconds();
    EXPECT_DOUBLE_EQ(start, 0.5);  // the half second pumped at the start
    EXPECT_EQ(run({"advance_audio 100", "# comment", "", "advance_audio 0", "advance_audio", "advance_audio nan"}),
              "[LINE 1] advance_audio 30.00s -> OK\n"
              "[LINE 4] advance_audio 0.01s -> OK\n"
              "[LINE 5] advance_audio 0.50s -> OK\n"
              "[LINE 6] advance_audio 0.50s -> OK\n");
    // 30 + 0.01 + 0.5 + 0.5 = 31.01 s. The clock is compared with the sum of the clamped times, so
    // a clock that ran on for the 100 s asked for would show up here.
    EXPECT_NEAR(app().mediaClockSeconds() - start, 31.01, 1e-9);
}

TEST_F(SessionRunnerTest, ATakeOfHalfASecondIsSavedToTheStagedPath) {
    const std::string take = path("take.wav");
    // The button at x = 619 starts the take and, clicked again, ends it. The path is staged
    // beforehand because the second click uses it at once. 0.5 s at 48 kHz is 24,000 frames, or
    // 144,000 bytes.
    EXPECT_EQ(run({"dialog_save_path " + take, "click 619 20", "advance_audio 0.5", "click 619 20"}),
              "[LINE 1] staged save dialog path: " + take + "\n"
              "[LINE 2] click (619.0, 20.0) -> hit OrvalisBlindEvaluatorBar\n"
              "[LINE 3] advance_audio 0.50s -> OK\n"
              "[LINE 4] click (619.0, 20.0) -> hit OrvalisBlindEvaluatorBar\n");
    // 24,000 stereo frames of 24 bits after a 44-byte header.
    EXPECT_EQ(fs::file_size(take), 144044u);
}

TEST_F(SessionRunnerTest, AnExportWritesTheStemWithItsTailAndWithoutAPathNothingWaits) {
    const std::string file = path("export.wav");
    // Nothing staged: the request is a cancelled panel, the run goes on.
    run({"click 711 20"});
    EXPECT_FALSE(fs::exists(file));
    run({"dialog_save_path " + file, "click 711 20"});
    ASSERT_TRUE(fs::exists(file));
    // The exported length is compared with the stem now loaded and the tail for the current
    // settings, so the test holds for whatever stem a session starts with.
    const double stemSeconds = double(app().engine().copyStem().frames()) / 48000.0;
    // The 44 header bytes come off first; 6 bytes are one stereo frame of 24 bits.
    const double fileSeconds = double(fs::file_size(file) - 44) / 6.0 / 48000.0;
    EXPECT_GE(fileSeconds, 0.1);
    // The allowance above stem and tail is 0.035 s, with one more millisecond for rounding.
    EXPECT_LE(fileSeconds, stemSeconds + exportTailSeconds(app().engine().plugin()) + 0.035 + 1e-3);
}

TEST_F(SessionRunnerTest, AStagedOpenPathIsLoadedEvenWhenTheLastFileCouldBeReturnedTo) {
    const std::string first = path("first.wav");
    const std::string second = path("second.wav");
    for (const std::string& p : {first, second}) {
        // The channels carry opposite signs at the same level. 4800 frames are a tenth of a
        // second.
        std::vector<float> l(4800, 0.1f), r(4800, -0.1f);
        ASSERT_TRUE(writeStereoWav24BitForTest(p, l, r));
    }
    run({"dialog_open_path " + first, "click 460 20", "click 108 20"});  // load, then a built-in stem
    EXPECT_EQ(app().bar()->state.activeStemIdx, 0);
    // A file loaded earlier is still there to return to, and the button could do just that. The
    // staged path has to win, so the title must become that of the second file.
    run({"dialog_open_path " + second, "click 460 20"});
    EXPECT_EQ(app().bar()->state.customFileTitle, customFileTitle("second"));
    // With nothing staged the button returns to the last file.
    run({"click 108 20", "click 460 20"});
    EXPECT_EQ(app().bar()->state.customFileTitle, customFileTitle("second"));
    EXPECT_EQ(app().bar()->state.activeStemIdx, kCustomFileStemIndex);
}

TEST_F(SessionRunnerTest, FilesThatAreNotRegularFailAndDecodedFramesAreCounted) {
    const std::string fifo = path("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string two = path("two.wav");
    std::vector<float> l(96000, 0.2f), r(96000, 0.2f);
    ASSERT_TRUE(writeStereoWav24BitForTest(two, l, r));
    // A folder and a FIFO must fail at once with 0 frames. Opening the FIFO for reading could
    // otherwise block, as nothing writes to it.
    EXPECT_EQ(run({"feed_live_input " + dir_.string(), "feed_live_input " + fifo, "feed_live_input " + two}),
              "[LINE 1] feed_live_input " + dir_.string() + " -> FAIL (0 frames)\n"
              "[LINE 2] feed_live_input " + fifo + " -> FAIL (0 frames)\n"
              "[LINE 3] feed_live_input " + two + " -> OK (96000 frames)\n");
    // The printed count is what was decoded, not what was queued. The live ring holds fewer frames
    // than the two seconds fed to it, and the command is still OK.
    EXPECT_EQ(app().engine().liveRing().queuedFrames(), 32704u);
}

TEST_F(SessionRunnerTest, TheClipboardIsTheSessionsOwnAndTypingNeedsAFocusedField) {
    // The typed \n is turned into a newline, so the clipboard holds 3 bytes and its print runs
    // over two lines. Keys report OK even when no field has the focus, while type_text says that
    // nothing took the text.
    EXPECT_EQ(run({"set_clipboard a\\nb", "print_clipboard", "type_text Lead %s %n", "key enter", "key esc"}),
              "[LINE 1] set_clipboard (3 bytes) -> OK\n"
              "[LINE 2] CLIPBOARD: a\nb\n"
              "[LINE 3] type_text 'Lead %s %n' -> NO active text field focused!\n"
              "[LINE 4] key enter -> OK\n"
              "[LINE 5] key esc -> OK\n");
}

TEST_F(SessionRunnerTest, ScreenshotsShowTheBarAboveTheEditorAtTheWindowsSize) {
    const std::string shot = path("shot.png");
    // 776 points are the 56 of the bar and the 720 of the editor. A screenshot that cannot be
    // written still prints the size and ends in FAIL, and the session goes on.
    EXPECT_EQ(run({"screenshot " + shot, "screenshot " + path("missing/shot.png")}),
              "[LINE 1] screenshot " + shot + " (1080x776) -> OK\n"
              "[LINE 2] screenshot " + path("missing/shot.png") + " (1080x776) -> FAIL\n");
    std::string bytes;
    ASSERT_EQ(brunmoor::plugin::readFileBounded(shot, 64u << 20, bytes), brunmoor::plugin::ReadStatus::Ok);
    const auto image = brunmoor::platform::decodePng(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 1080);
    ASSERT_EQ(image->height(), 776);
    // The row length is fixed at 1080, which is why the width is asserted before this is used.
    const auto at = [&](int x, int y) { return image->pixels()[std::size_t(y) * 1080 + std::size_t(x)]; };
    EXPECT_TRUE(nearColour(at(1077, 20), 0x080A0Du)) << std::hex << at(1077, 20);  // the bar's fill
    EXPECT_TRUE(nearColour(at(540, 55), 0x29384Du)) << std::hex << at(540, 55);    // the divider under it
    EXPECT_FALSE(nearColour(at(540, 56), 0x29384Du));                              // the editor starts below

    // The editor zoomed to 150 % (as its zoom menu does): the window follows.
    app().editor()->setLogicalSize(1620, 1080);
    app().resizeStandaloneWindowForEditor(1620, 1080, 1.5f);
    EXPECT_EQ(run({"screenshot " + shot}), "[LINE 1] screenshot " + shot + " (1620x1164) -> OK\n");
    ASSERT_EQ(brunmoor::plugin::readFileBounded(shot, 64u << 20, bytes), brunmoor::plugin::ReadStatus::Ok);
    const auto zoomed = brunmoor::platform::decodePng(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(zoomed);
    EXPECT_EQ(zoomed->width(), 1620);
    EXPECT_EQ(zoomed->height(), 1164);
    // Row 83 is the last of the 84 rows of the bar, just as row 55 was the last of 56, so the
    // divider has moved along with the zoom.
    EXPECT_TRUE(nearColour(zoomed->pixels()[std::size_t(83) * 1620 + 800], 0x29384Du));  // an 84-pixel bar
}

TEST_F(SessionRunnerTest, TheBrowserIsSearchedWithTheKeyboardAndItsPresetCopiedToTheSessionsClipboard) {
    // The preset name opens the browser with its search field focused.
    run({"click 440 79"});
    brunmoor::ui::PresetBrowserView& browser = app().editor()->rootView()->browserView();
    ASSERT_FALSE(browser.isHidden());
    // The text goes into the search field that the click has focused. Down moves to a result and
    // Return loads it, so the order of the three lines matters.
    const std::string out = run({"type_text Cathedral", "key down", "key return"});
    EXPECT_EQ(out,
              "[LINE 1] type_text 'Cathedral' into active NSTextField -> OK\n"
              "[LINE 2] key down -> OK\n"
              "[LINE 3] key return -> OK\n");
    // Return loaded the found preset and closed the browser.
    EXPECT_TRUE(browser.isHidden());
    EXPECT_NE(app().engine().plugin().activePresetCleanName().find("Cathedral"), std::string::npos)
        << app().engine().plugin().activePresetCleanName();

    // Open again and Copy (the browser's toolbar button): the preset as text.
    const std::string copied = run({"click 440 79", "click 594 134", "print_clipboard"});
    // Only the start of the preset text is compared, since the rest depends on the preset's
    // values.
    EXPECT_NE(copied.find("[LINE 3] CLIPBOARD: <OrvalisPreset"), std::string::npos) << copied;
}

TEST_F(SessionRunnerTest, HoverShowsAKnobsCardAndTheWheelAndDragsTurnIt) {
    brunmoor::plugin::BrunmoorPluginInstance& plugin = app().engine().plugin();
    brunmoor::ui::RootEditorView& editor = *app().editor()->rootView();
    // DRIVE's knob lies at (57, 522) in the window (466 in the editor, under the 56-point bar).
    EXPECT_EQ(run({"hover 57 522"}), "[LINE 1] hover (57.0, 522.0) -> OK\n");
    EXPECT_EQ(editor.hoveredKnob(), 0);

    // Index 0 in the editor's knobs and number 2 among the plugin's parameters are the same
    // control here. The hover is checked by the first, the value by the second.
    const double before = plugin.plainValue(2);
    EXPECT_EQ(run({"scroll 57 522 3"}), "[LINE 1] scroll (57.0, 522.0) dy=3.0\n");
    const double scrolled = plugin.plainValue(2);
    EXPECT_GT(scrolled, before);

    // Dragging up raises it, dragging down by the same distance brings it back.
    run({"drag 57 522 57 482"});
    const double raised = plugin.plainValue(2);
    EXPECT_GT(raised, scrolled);
    run({"drag 57 522 57 562"});
    EXPECT_NEAR(plugin.plainValue(2), scrolled, 1e-6);
}

TEST(SessionDeterminism, TheSameScriptGivesTheSameBlindTestAndTheSamePicture) {
    const fs::path dir = fs::temp_directory_path() / ("orvalis_session_det_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> reveals;
    std::vector<std::string> pictures;
    // Both runs take place in one process, so state left over from the first would show up as a
    // difference too.
    for (int run = 0; run < 2; ++run) {
        // The printed lines do not matter here and are thrown away; the status texts and pictures
        // are compared instead.
        std::FILE* sink = std::fopen("/dev/null", "w");
        ASSERT_NE(sink, nullptr);
        {
            // The inner block destroys the runner before the sink it writes to is closed.
            SessionScriptRunner runner(sink);
            ASSERT_TRUE(runner.ok());
            const std::string shot = (dir / ("run" + std::to_string(run) + ".png")).string();
            int n = 0;
            runner.runLine(++n, "advance_audio 1");
            runner.runLine(++n, "drag 57 522 57 480");
            // Six blind tests (on at 805, reveal at 1014, off again): the
            // assignments follow the run's fixed seed.
            std::string assignments;
            for (int i = 0; i < 6; ++i) {
                runner.runLine(++n, "click 805 20");
                runner.runLine(++n, "click 1014 20");
                // Read between the reveal and the click that switches the test off, while the bar
                // shows the result. The separator keeps the six texts apart, so two different
                // series cannot join into the same string.
                assignments += runner.delegate().bar()->statusText + "|";
                runner.runLine(++n, "click 805 20");
            }
            reveals.push_back(assignments);
            runner.runLine(++n, "screenshot " + shot);
            std::string bytes;
            ASSERT_EQ(brunmoor::plugin::readFileBounded(shot, 64u << 20, bytes), brunmoor::plugin::ReadStatus::Ok);
            pictures.push_back(bytes);
        }
        std::fclose(sink);
    }
    EXPECT_EQ(reveals[0], reveals[1]);
    // Compared with == inside EXPECT_TRUE, so that a difference prints the short message and not
    // the bytes of two PNG files.
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the two screenshots differ";
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
