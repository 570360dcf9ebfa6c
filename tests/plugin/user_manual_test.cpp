/*
 * Checks how the HTML manual is found and how a copy is made that opens in the chosen language.
 * The search turns a set of root folders into an ordered candidate list and takes the first
 * regular file. The copy step then inserts a small script with the language code and writes the
 * result under one fixed name in the data folder, leaving the source as it was. When no copy can
 * be made, the returned path says what to open instead: the source itself, or nothing if it cannot
 * be read.
 */
#include "plugin/user_manual.h"

#include "env_sandbox.h"
#include "plugin/ui_language.h"

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace brunmoor::plugin;

namespace {

// The second "</head>" in the body shows whether the script goes before the first match or a later
// one.
const std::string kManual =
    "<!doctype html><html><head><title>m</title></head><body>"
    "<p>a literal </head> in the body</p></body></html>";

// Has to match the inserted script byte for byte, because the tests compare whole files.
std::string hookFor(const char* code) {
    return std::string("<script>window.__OVX_FORCE_LANG__=\"") + code + "\";</script>";
}

}  // namespace

// An empty root contributes no candidate. Joining it anyway would give a relative path that
// depends on the current folder.
TEST(UserManualCandidates, FollowTheSearchOrderAndSkipUnknownRoots) {
    ManualSearchRoots roots{"/b/Orvalis.vst3/Contents/Resources", "/usr", "/home/u/.local/share/Orvalis", "/work",
                            "/usr/bin"};
    EXPECT_EQ(userManualCandidates(roots),
              (std::vector<fs::path>{"/b/Orvalis.vst3/Contents/Resources/ORVALIS_User_Manual.html",
                                     "/usr/bin/ORVALIS_User_Manual.html",
                                     "/usr/share/orvalis/ORVALIS_User_Manual.html",
                                     "/home/u/.local/share/Orvalis/ORVALIS_User_Manual.html",
                                     "/work/web/public/manual.html"}));
    roots.pluginBundleResources.clear();
    roots.workingDirectory.clear();
    roots.executableDirectory.clear();
    EXPECT_EQ(userManualCandidates(roots),
              (std::vector<fs::path>{"/usr/share/orvalis/ORVALIS_User_Manual.html",
                                     "/home/u/.local/share/Orvalis/ORVALIS_User_Manual.html"}));
}

class UserManual : public orvalis_test::EnvSandbox {
protected:
    // One name serves all languages, so each new copy replaces the last.
    fs::path activeCopy() const { return dataDir() / "ORVALIS_Studio_Manual_Active.html"; }
};

TEST_F(UserManual, WorkingCopyIsFoundOnlyByTheApplicationAndAsAnAbsolutePath) {
    // The working directory is a search root for the application only. A plugin runs inside a
    // host, whose current folder says nothing about the manual.
    fs::current_path(root_);
    writeText(root_ / "web/public/manual.html", kManual);
    EXPECT_EQ(resolveLocalUserManualHtmlPath(ManualLookup::Application), root_ / "web/public/manual.html");
    EXPECT_TRUE(resolveLocalUserManualHtmlPath(ManualLookup::Plugin).empty());

    // An installed copy in the data folder comes first; a folder with the manual's name is skipped.
    fs::create_directories(dataDir() / "ORVALIS_User_Manual.html");
    EXPECT_EQ(resolveLocalUserManualHtmlPath(ManualLookup::Application), root_ / "web/public/manual.html");
    // Removes the empty folder so that a regular file can take the same name.
    fs::remove(dataDir() / "ORVALIS_User_Manual.html");
    writeText(dataDir() / "ORVALIS_User_Manual.html", kManual);
    EXPECT_EQ(resolveLocalUserManualHtmlPath(ManualLookup::Plugin), dataDir() / "ORVALIS_User_Manual.html");
}

TEST_F(UserManual, EachLanguageGetsItsCodeBeforeTheFirstHeadEnd) {
    const fs::path source = root_ / "manual.html";
    writeText(source, kManual);
    // A leftover file of this name has to be gone once a copy has been made.
    writeText(dataDir() / "open_manual_bridge.html", "stale");
    for (const char* code : brunmoor::i18n::kCodes) {
        ASSERT_EQ(materializeLocalizedUserManualHtml(source, code), activeCopy()) << code;
        std::string expected = kManual;
        // Searching from the start finds the "</head>" that closes the real head, not the one in
        // the body.
        expected.insert(expected.find("</head>"), hookFor(code));
        EXPECT_EQ(readText(activeCopy()), expected) << code;
    }
    EXPECT_EQ(readText(source), kManual);
    EXPECT_FALSE(fs::exists(dataDir() / "open_manual_bridge.html"));
}

// Codes are matched exactly, so even "KO" becomes "en". The last input would close the script
// element and start another if it were pasted in as given. With no "</head>" in the page, the
// script goes to the very front.
TEST_F(UserManual, OnlyKnownCodesReachTheHtml) {
    const fs::path source = root_ / "manual.html";
    writeText(source, "<p>no head</p>");
    // The cast gives all list elements one type; a bare nullptr next to string literals would not
    // compile here.
    for (const char* code : {static_cast<const char*>(nullptr), "", "pt", "KO", "en\"</script><script>alert(1)//"}) {
        ASSERT_EQ(materializeLocalizedUserManualHtml(source, code), activeCopy());
        EXPECT_EQ(readText(activeCopy()), hookFor("en") + "<p>no head</p>") << (code ? code : "(null)");
    }
}

// Two kinds of failure are told apart. A source that is missing, a folder or an empty path gives
// an empty result, while a readable file that cannot be copied is returned itself, so the manual
// still opens.
TEST_F(UserManual, FallsBackWhenNoCopyCanBeMade) {
    EXPECT_TRUE(materializeLocalizedUserManualHtml(root_ / "missing.html", "de").empty());
    EXPECT_TRUE(materializeLocalizedUserManualHtml(root_, "de").empty());
    EXPECT_TRUE(materializeLocalizedUserManualHtml(fs::path(), "de").empty());

    const fs::path empty = root_ / "empty.html";
    writeText(empty, "");
    EXPECT_EQ(materializeLocalizedUserManualHtml(empty, "de"), empty);

    // One byte over the cap (a sparse file, so nothing large is written).
    const fs::path huge = root_ / "huge.html";
    {
        const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Extends the file to its length without writing data; only the size matters for the
        // check.
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kUserManualMaxBytes) + 1), 0);
        close(fd);
    }
    EXPECT_EQ(materializeLocalizedUserManualHtml(huge, "de"), huge);
    // Neither the empty nor the oversized source may leave a copy behind.
    EXPECT_FALSE(fs::exists(activeCopy()));

    // The data folder cannot be made: the manual opens unlocalised.
    const fs::path source = root_ / "manual.html";
    writeText(source, kManual);
    writeText(root_ / "xdg", "a file in the way");
    setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    EXPECT_EQ(materializeLocalizedUserManualHtml(source, "de"), source);

    // The copy's name is taken by a folder: it stays, and the manual opens unlocalised.
    unsetenv("XDG_DATA_HOME");
    fs::create_directories(activeCopy());
    EXPECT_EQ(materializeLocalizedUserManualHtml(source, "de"), source);
    EXPECT_TRUE(fs::is_directory(activeCopy()));
}

TEST_F(UserManual, ShippedManualReadsTheForcedLanguage) {
    // Climbs from tests/plugin through tests to the project root, so the source tree must be
    // present when the test runs.
    const fs::path shipped = fs::path(__FILE__).parent_path().parent_path().parent_path() / "web/public/manual.html";
    const std::string html = readText(shipped);
    ASSERT_FALSE(html.empty()) << shipped;
    const std::size_t headEnd = html.find("</head>");
    ASSERT_NE(headEnd, std::string::npos);
    // A single "</head>" leaves no doubt about where the script is inserted.
    EXPECT_EQ(html.find("</head>", headEnd + 1), std::string::npos);
    // The hook lands before </head>; the page's own script must run after it.
    EXPECT_NE(html.find("__OVX_FORCE_LANG__", headEnd), std::string::npos);

    ASSERT_EQ(materializeLocalizedUserManualHtml(shipped, "ko"), activeCopy());
    const std::string copy = readText(activeCopy());
    // Also fails if the script is missing, because find then returns npos, the largest value.
    EXPECT_LT(copy.find(hookFor("ko")), copy.find("</head>"));
}
