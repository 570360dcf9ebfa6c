// ctest-labels: session
// ORVALIS Vantry's command-line modes run as a separate process, the way a
// user or a CI job starts them: no DISPLAY, HOME a temporary folder,
// LANG=C.UTF-8.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/image_codec.h"
#include "plugin/atomic_file.h"

#ifndef ORVALIS_VANTRY_BINARY
#error "the test needs the path of orvalis-vantry"
#endif

namespace fs = std::filesystem;

namespace {

// A status of -1 means that the program could not be started or did not exit by itself, for
// example because a signal ended it. Tests expect 0 or 1, so both cases fail them.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Returns an empty string when the file is missing. A test that expects output then fails on the
// comparison.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what was there. The stream closes on return, so the bytes are in the file before a
// child process is started. The parent folder has to exist.
void spill(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// The decoder is handed a view into the local string, which lives until the call has returned.
std::shared_ptr<const brunmoor::platform::Image> readPng(const fs::path& p) {
    const std::string bytes = slurp(p);
    return brunmoor::platform::decodePng({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Each test gets a folder with a home inside it, runs the program there as a child process, and
// judges it by exit status, the two output streams and the files it leaves. Settings have to be
// written before the run that should read them.
class VantryProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvalis_vantry_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        // Creating the home folder creates dir_ above it as well.
        fs::create_directories(home());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path home() const { return dir_ / "home"; }
    // The child's environment holds HOME but no XDG_DATA_HOME, so the settings are looked for
    // under this home and not under that of the user running the tests.
    fs::path settingsFile() const { return home() / ".local/share/Orvalis/ui_prefs.cfg"; }
    void writeSettings(const std::string& text) {
        fs::create_directories(settingsFile().parent_path());
        spill(settingsFile(), text);
    }

    // Runs the program with exactly these arguments and environment, in dir_.
    Outcome vantry(const std::vector<std::string>& args) {
        // The program's own path comes first, as argv[0]; the arguments follow as given. No shell
        // is involved, so spaces and percent signs need no quoting.
        std::vector<std::string> argv{ORVALIS_VANTRY_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // Bound by reference, because the pointers must refer to the strings inside argv. From
        // here on argv must not grow, or a reallocation would leave them dangling.
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // This is the child's whole environment, not an addition to the parent's, which is how
        // DISPLAY stays out.
        std::vector<std::string> env{"HOME=" + home().string(), "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
        // Sanitizer settings pass through, so an instrumented build checks the child the same way.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        }
        std::vector<char*> cenv;
        for (std::string& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);

        // Output goes to files and not to pipes. The parent reads only after the child has ended,
        // and a pipe would fill up on a script that echoes a 1 MiB line, leaving both sides
        // waiting.
        const fs::path outFile = dir_ / "stdout.txt";
        const fs::path errFile = dir_ / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input is empty, so a child that reads it gets the end of file at once and
        // cannot wait for a terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Relative names such as "en.png" then land in dir_. The actions run before the program is
        // loaded, so ORVALIS_VANTRY_BINARY has to be an absolute path.
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        Outcome o;
        pid_t pid = -1;
        // Errors come back as the return value and not through errno. PATH is not searched for the
        // program, since this is not posix_spawnp.
        const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return o;
        int status = 0;
        // Waiting also reaps the child. A child ended by a signal leaves status at -1, and its
        // output is still collected below to help explain the failure.
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) o.status = WEXITSTATUS(status);
        o.out = slurp(outFile);
        o.err = slurp(errFile);
        return o;
    }

    // The script is written byte for byte, so tests can pass carriage returns, NUL bytes or a last
    // line without a newline.
    Outcome session(const std::string& script) {
        spill(dir_ / "script.txt", script);
        return vantry({"--blind-user-session", (dir_ / "script.txt").string()});
    }

    fs::path dir_;
};

TEST_F(VantryProcessTest, AScriptOfCommentsPrintsNothingAndLeavesTheSettingsAsTheyWere) {
    // The comment line is there to catch a rewrite: saving the settings again from their parsed
    // values could lose it even if both values stayed the same.
    const std::string settings = "popover_hints=1\nui_lang=de\n# kept as it is\n";
    writeSettings(settings);
    const Outcome o = session("# nothing but comments\n\n   \t\n# and blanks\r\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(slurp(settingsFile()), settings);
}

TEST_F(VantryProcessTest, ALanguageChosenDuringTheSessionIsNotKept) {
    const std::string settings = "popover_hints=1\nui_lang=auto\n";
    writeSettings(settings);
    // The globe opens the language menu; its second row is Korean.
    const Outcome o = session("click 990 79\nclick 884 161\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("[LINE 2] click (884.0, 161.0) -> hit"), std::string::npos) << o.out;
    EXPECT_EQ(slurp(settingsFile()), settings);
}

TEST_F(VantryProcessTest, AScriptThatCannotBeOpenedIsReportedOnStandardError) {
    const std::string missing = (dir_ / "no_such_script.txt").string();
    const Outcome o = vantry({"--blind-user-session", missing});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Failed to open user session script: " + missing + "\n");
    // A folder or a FIFO is no script either, and opening one never blocks.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears. No writer comes here, so
    // a plain open would hang the child, and the test with it in waitpid.
    for (const fs::path& p : {dir_, dir_ / "fifo"}) {
        const Outcome bad = vantry({"--blind-user-session", p.string()});
        EXPECT_EQ(bad.status, 1) << p;
        EXPECT_EQ(bad.err, "Failed to open user session script: " + p.string() + "\n");
    }
}

TEST_F(VantryProcessTest, AudioTimeAndLineNumbersAreWhatTheScriptSays) {
    const Outcome o = session("# line 1\nadvance_audio 100\n\nadvance_audio 0\nclick 20 30\nclick 540 400\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "[LINE 2] advance_audio 30.00s -> OK\n"
              "[LINE 4] advance_audio 0.01s -> OK\n"
              "[LINE 5] click (20.0, 30.0) -> hit OrvalisBlindEvaluatorBar\n"
              "[LINE 6] click (540.0, 400.0) -> hit OrvalisMetalCanvasView_APP\n");
}

TEST_F(VantryProcessTest, HostileScriptLinesRunOrAreIgnoredAndNumberingNeverShifts) {
    std::string script;
    script += "click 20 30\r\n";                                    // 1: CRLF
    script += "type_text " + std::string(1u << 20, 'x') + "\n";     // 2: a 1 MiB line
    // The length is given because the string would otherwise end at the NUL: 13 letters of the
    // command, a space, and the three bytes a, NUL, b. The program must report those 3 bytes.
    script += std::string("set_clipboard a\0b", 17) + "\n";         // 3: a NUL byte
    script += "dialog_save_path \xff\xfe%s%n%x.wav\n";              // 4: invalid UTF-8, format characters
    script += "drag 1e999 nan 0x10 -1e300\n";                       // 5
    script += "scroll 1e308 1e308 1e308\n";                         // 6
    script += "click 99999999999 -99999999999\n";                   // 7
    script += "advance_audio nan\n";                                // 8
    script += "%s%s%s%n\n";                                         // 9: no command
    script += "advance_audio 0";                                    // 10: no newline at the end
    const Outcome o = session(script);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("[LINE 1] click (20.0, 30.0) -> hit OrvalisBlindEvaluatorBar\n"), std::string::npos);
    // The whole megabyte has to come back, so neither reading nor printing may cut a line at a
    // fixed length.
    EXPECT_NE(o.out.find("[LINE 2] type_text '" + std::string(1u << 20, 'x') + "' -> NO active text field focused!\n"),
              std::string::npos);
    EXPECT_NE(o.out.find("[LINE 3] set_clipboard (3 bytes) -> OK\n"), std::string::npos);
    // The percent signs come back unchanged, which they would not if the path were used as a
    // format string.
    EXPECT_NE(o.out.find("[LINE 4] staged save dialog path: \xff\xfe%s%n%x.wav\n"), std::string::npos);
    // Overflowing and non-numeric coordinates come out as 0.0 and not as infinity or NaN.
    EXPECT_NE(o.out.find("[LINE 5] drag (0.0,0.0)->(0.0,0.0) -> hit"), std::string::npos);
    // The numbers in the script are finite but huge, so they are limited instead of zeroed: 1e308
    // becomes 1000000 for the position and 1000 for the wheel.
    EXPECT_NE(o.out.find("[LINE 6] scroll (1000000.0, 1000000.0) dy=1000.0\n"), std::string::npos);
    EXPECT_NE(o.out.find("[LINE 8] advance_audio 0.50s -> OK\n"), std::string::npos);
    EXPECT_NE(o.out.find("[LINE 10] advance_audio 0.01s -> OK\n"), std::string::npos);
}

// Pixels of the guide line at the bottom of the 2x panel, where the language shows.
std::vector<std::uint32_t> guideLine(const brunmoor::platform::Image& image) {
    std::vector<std::uint32_t> px;
    // Takes 40 rows of 1160 pixels, 46,400 values. The row length of 2160 is fixed here, so the
    // image must have that width and at least 1420 rows.
    for (int y = 1380; y < 1420; ++y) {
        for (int x = 40; x < 1200; ++x) px.push_back(image.pixels()[std::size_t(y) * 2160 + std::size_t(x)]);
    }
    return px;
}

TEST_F(VantryProcessTest, TheUiScreenshotIsThe2xPanelWithAVisualiserPictureInTheSavedLanguage) {
    // The English picture is the reference. The Korean one is made with the same command and
    // differs in the saved language alone, so a different guide line shows that the setting was
    // read.
    writeSettings("popover_hints=1\nui_lang=en\n");
    const Outcome en = vantry({"--export-ui-screenshot", "en.png"});
    EXPECT_EQ(en.status, 0);
    EXPECT_EQ(en.out, "ORVALIS Offscreen 2x Retina UI Export (en.png): OK\n");
    writeSettings("popover_hints=1\nui_lang=ko\n");
    ASSERT_EQ(vantry({"--export-ui-screenshot", "ko.png"}).status, 0);

    const std::string bytes = slurp(dir_ / "ko.png");
    ASSERT_GT(bytes.size(), 26u);
    // In a PNG the bit depth is byte 24: 8 bytes of signature, 8 of chunk length and type, then 4
    // each for width and height.
    EXPECT_EQ(std::uint8_t(bytes[24]), 8u);  // 8 bits per sample
    const auto ko = readPng(dir_ / "ko.png");
    const auto english = readPng(dir_ / "en.png");
    // Both pictures are checked before they are dereferenced below.
    ASSERT_TRUE(ko && english);
    EXPECT_EQ(ko->width(), 2160);
    EXPECT_EQ(ko->height(), 1440);
    EXPECT_NE(guideLine(*ko), guideLine(*english));

    // The canvas area (36..2124 x 176..820) holds the visualiser's picture,
    // not the flat backdrop: its pixels vary.
    std::uint32_t lo = 0xFFFFFFFFu, hi = 0;
    for (int y = 200; y < 800; y += 7) {
        for (int x = 60; x < 2100; x += 7) {
            // Bits 8 to 15 are the green channel, which is enough to tell a picture from a flat
            // area. Starting lo at its maximum and hi at 0 lets the first pixel set both.
            const std::uint32_t g = (ko->pixels()[std::size_t(y) * 2160 + std::size_t(x)] >> 8) & 0xFFu;
            lo = std::min(lo, g);
            hi = std::max(hi, g);
        }
    }
    EXPECT_GT(hi - lo, 60u);

    // The folder "missing" does not exist and is not created for a single screenshot. The failure
    // is reported on standard output, unlike that of a script that cannot be opened.
    const Outcome failed = vantry({"--export-ui-screenshot", "missing/ui.png"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "ORVALIS Offscreen 2x Retina UI Export (missing/ui.png): FAILED\n");
}

TEST_F(VantryProcessTest, TheManualSetIsEnglishWhateverTheSavedLanguageAndTheSettingsStay) {
    writeSettings("popover_hints=1\nui_lang=en\n");
    // An English panel from the ordinary export serves as the reference for the comparison at the
    // end.
    ASSERT_EQ(vantry({"--export-ui-screenshot", "en.png"}).status, 0);
    const std::string settings = "popover_hints=1\nui_lang=ko\n";
    writeSettings(settings);
    // Neither "manual" nor "new" exists yet, so this export has to create both levels itself.
    const Outcome o = vantry({"--export-manual-screenshots", "manual/new"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "ORVALIS Offscreen 2x Retina UI Export (manual/new): OK\n");
    // The manual is drawn in English while Korean is saved, so the language must change for the
    // drawing alone and not reach the file.
    EXPECT_EQ(slurp(settingsFile()), settings);
    for (const char* name : {"01_console_base.png", "03_help_and_popover.png", "04_preset_save_drawer.png"}) {
        const auto image = readPng(dir_ / "manual/new" / name);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->width(), 2160);
        EXPECT_EQ(image->height(), 1440);
    }
    const auto base = readPng(dir_ / "manual/new/01_console_base.png");
    const auto english = readPng(dir_ / "en.png");
    EXPECT_EQ(guideLine(*base), guideLine(*english));
}

}  // namespace
