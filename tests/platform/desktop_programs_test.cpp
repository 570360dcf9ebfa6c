// File dialogs and the desktop opener run as separate programs. Stub
// programs placed first on PATH log the arguments they receive, so the tests
// see exactly what a real zenity or xdg-open would.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window/desktop_opener.h"
#include "platform/window/file_dialogs.h"
#include "platform/window/run_loop.h"
#include "support/stub_programs.h"

namespace brunmoor::platform {
namespace {

namespace fs = std::filesystem;

using orvalis::test::isGoneNotZombie;
using orvalis::test::StubPrograms;

// Runs the loop until `done` or about five seconds.
template <typename Pred>
void runUntil(PollRunLoop& loop, Pred done) {
    // `done` is asked before each turn, so a condition that already holds costs no wait. Running
    // out of turns is not reported; the caller's own expectations have to catch a timeout.
    for (int i = 0; i < 500 && !done(); ++i) {
        loop.runOnce(0.01);
    }
}

// Passed through a shell, the $(touch ...) part would create /tmp/pwned and the newline and
// semicolon would split the command. The leading dash would read as options if the name stood
// alone as an argument.
const std::string kHostileName = "-rf \"it's\" $(touch /tmp/pwned) `id`\nline two;|&.wav";

TEST(FileDialogs, HostileTitlesAndNamesArriveAsOneArgumentEach) {
    StubPrograms stubs;
    stubs.install("zenity", "/home/mia/Take 1.wav\n", 0);
    PollRunLoop loop;
    std::vector<std::string> chosen;
    {
        // The inner scope destroys the dialogs before the checks below. The loop and `chosen` are
        // declared outside it so that they outlive the dialogs and the callback.
        ZenityFileDialogs dialogs(loop);
        FileDialogRequest req;
        req.kind = FileDialogRequest::Kind::Save;
        req.title = "Save \"$(x)\"";
        req.initialPath = kHostileName;
        req.filters = {{"WAV audio", {"*.wav"}}};
        ASSERT_EQ(dialogs.requestFile(req, [&](const std::string& p) { chosen.push_back(p); }), DialogStart::Started);
        runUntil(loop, [&] { return !chosen.empty(); });
    }
    EXPECT_EQ(chosen, std::vector<std::string>{"/home/mia/Take 1.wav"});
    // The whole list is compared, so the order and number of arguments count too. Joined to
    // "--filename=", the name's leading "-rf" cannot be taken for options.
    EXPECT_EQ(stubs.args("zenity"),
              (std::vector<std::string>{"--file-selection", "--title=Save \"$(x)\"", "--save", "--confirm-overwrite",
                                        "--filename=" + kHostileName, "--file-filter=WAV audio | *.wav"}));
    EXPECT_FALSE(fs::exists("/tmp/pwned"));
    EXPECT_TRUE(isGoneNotZombie(stubs.pid("zenity"))) << "the dialog's process is reaped";
}

TEST(FileDialogs, CancelOrOddOutputCallsNothing) {
    struct Case {
        const char* answer;
        int status;
    };
    // An answer counts only with status 0 and exactly one absolute path ended by a newline. Each
    // row breaks at least one of these conditions.
    const Case cases[] = {
        {"", 1},                         // Cancel
        {"/tmp/a.wav\n", 1},             // a path but a failure status
        {"/tmp/a.wav", 0},               // no line end
        {"/tmp/a.wav\n/tmp/b.wav\n", 0}, // two files
        {"relative.wav\n", 0},
        {"\n", 0},
    };
    for (const Case& c : cases) {
        StubPrograms stubs;
        stubs.install("zenity", c.answer, c.status);
        PollRunLoop loop;
        int calls = 0;
        {
            ZenityFileDialogs dialogs(loop);
            ASSERT_EQ(dialogs.requestFile({}, [&](const std::string&) { ++calls; }), DialogStart::Started);
            // The program has run to its end once it is reaped.
            runUntil(loop, [&] { return stubs.pid("zenity") > 0 && isGoneNotZombie(stubs.pid("zenity")); });
            // The process can be gone before the loop has handled its output. These extra turns
            // give a wrong callback the chance to run; without them a count of 0 could just mean
            // "not yet".
            for (int i = 0; i < 5; ++i) {
                loop.runOnce(0.01);
            }
        }
        EXPECT_EQ(calls, 0) << c.answer;
    }
}

TEST(FileDialogs, WithoutZenityThereIsNoDialog) {
    StubPrograms stubs;
    // Otherwise a zenity installed on the test machine could be found and would open a real
    // dialog.
    stubs.hideSystemPrograms();
    PollRunLoop loop;
    ZenityFileDialogs dialogs(loop);
    EXPECT_EQ(dialogs.requestFile({}, [](const std::string&) { FAIL(); }), DialogStart::Unavailable);
}

TEST(FileDialogs, AHeadlessRequestTakesItsStagedPathOnceAndIsOtherwiseCancelled) {
    StagedFileDialogs dialogs;
    std::vector<std::string> chosen;
    const auto note = [&](const std::string& p) { chosen.push_back(p); };
    FileDialogRequest open, save;
    save.kind = FileDialogRequest::Kind::Save;
    EXPECT_EQ(dialogs.requestFile(open, note), DialogStart::Cancelled) << "nothing staged: cancelled, not waiting";
    // Paths are held per kind. The save request comes first although its path was staged second,
    // and each request still gets its own; the second open request finds its path used up.
    dialogs.stage(FileDialogRequest::Kind::Open, "/tmp/in.wav");
    dialogs.stage(FileDialogRequest::Kind::Save, "/tmp/out.wav");
    EXPECT_EQ(dialogs.requestFile(save, note), DialogStart::Started);
    EXPECT_EQ(dialogs.requestFile(open, note), DialogStart::Started);
    EXPECT_EQ(dialogs.requestFile(open, note), DialogStart::Cancelled);
    // No loop runs in this test, so the callbacks must have been called inside requestFile itself,
    // in the order of the requests.
    EXPECT_EQ(chosen, (std::vector<std::string>{"/tmp/out.wav", "/tmp/in.wav"}));
}

TEST(DesktopOpener, OpensOneVerbatimArgumentAndReapsTheChild) {
    StubPrograms stubs;
    stubs.install("xdg-open", "", 0);
    const std::string path = "/tmp/My \"Manual\" $(id)\n.html";
    ASSERT_TRUE(openWithDesktop(path));
    // The log and the process are checked right after this call with no polling, so it must not
    // return before the child has ended and been reaped.
    shutdownDesktopOpener();
    EXPECT_EQ(stubs.args("xdg-open"), std::vector<std::string>{path});
    EXPECT_TRUE(isGoneNotZombie(stubs.pid("xdg-open")));

    // Opening has to work again after a shutdown, here with a web address in place of a path.
    ASSERT_TRUE(openWithDesktop("https://example.org/manual.html?lang=ko"));
    shutdownDesktopOpener();
    EXPECT_EQ(stubs.args("xdg-open"), std::vector<std::string>{"https://example.org/manual.html?lang=ko"});
}

TEST(DesktopOpener, RefusesWhatIsNotAnAbsolutePathOrOurUri) {
    for (const char* t : {"", "relative/file.html", "-h", "--version", "javascript:alert(1)", "https://a b",
                          "ftp://example.org/x"}) {
        EXPECT_FALSE(isOpenableTarget(t)) << t;
    }
    StubPrograms stubs;
    stubs.hideSystemPrograms();
    // The path itself is acceptable, so the refusal can only come from the missing program.
    EXPECT_FALSE(openWithDesktop("/tmp/x.html")) << "no xdg-open installed";
}

}  // namespace
}  // namespace brunmoor::platform
