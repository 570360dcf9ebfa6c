/*
 * Checks how the application data folder is chosen and created. An absolute XDG root wins, then an
 * absolute HOME, then an absolute home from the password database, and with none of them the
 * result is an empty path. The table test hands the three candidates straight to the rule, while
 * the fixture tests change the environment and call the functions that read it.
 */
#include "plugin/app_data_directory.h"

#include "env_sandbox.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace brunmoor::plugin;

TEST(AppDataDirectoryRule, ChoosesTheFirstAbsoluteRoot) {
    // A null pointer stands for an unset variable and "" for one that is set but empty; an empty
    // expected string compares equal to an empty path.
    struct Case { const char* xdg; const char* home; const char* pw; const char* expected; };
    const Case cases[] = {
        {"/data", "/home/a", "/home/pw", "/data/Orvalis"},
        {"data", "/home/a", "/home/pw", "/home/a/.local/share/Orvalis"},  // relative XDG ignored
        {"", "/home/a", nullptr, "/home/a/.local/share/Orvalis"},
        {nullptr, "", "/home/pw", "/home/pw/.local/share/Orvalis"},     // empty HOME
        {nullptr, "rel/home", "/home/pw", "/home/pw/.local/share/Orvalis"},
        {nullptr, nullptr, "/home/pw", "/home/pw/.local/share/Orvalis"},  // unset HOME
        {"/data", nullptr, nullptr, "/data/Orvalis"},
        {nullptr, nullptr, nullptr, ""},                                   // no home at all
        {nullptr, "rel", "also/relative", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(appDataDirectoryFrom(c.xdg, c.home, c.pw), fs::path(c.expected))
            << "xdg=" << (c.xdg ? c.xdg : "(unset)") << " home=" << (c.home ? c.home : "(unset)");
}

class AppDataDirectory : public orvalis_test::EnvSandbox {};

TEST_F(AppDataDirectory, FollowsTheEnvironment) {
    EXPECT_EQ(getAppDataDirectory(), dataDir());

    setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    EXPECT_EQ(getAppDataDirectory(), root_ / "xdg" / "Orvalis");

    setenv("XDG_DATA_HOME", "relative/xdg", 1);
    EXPECT_EQ(getAppDataDirectory(), dataDir());
}

TEST_F(AppDataDirectory, WithoutAUsableHomeUsesThePasswordDatabase) {
    const passwd* pw = getpwuid(getuid());
    // The fallback accepts only an absolute home, so without one there would be no folder to
    // expect.
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/')
        GTEST_SKIP() << "this user has no home folder in the password database";
    const fs::path expected = fs::path(pw->pw_dir) / ".local" / "share" / "Orvalis";
    for (const char* home : {"", "relative/home"}) {
        setenv("HOME", home, 1);
        EXPECT_EQ(getAppDataDirectory(), expected) << "HOME='" << home << "'";
    }
    unsetenv("HOME");
    EXPECT_EQ(getAppDataDirectory(), expected);
}

TEST_F(AppDataDirectory, IsCreatedPrivateWithItsParents) {
    // Building a file path must not touch the disk, which the next assertion confirms.
    EXPECT_EQ(appDataFile("x.cfg"), dataDir() / "x.cfg");
    ASSERT_FALSE(fs::exists(root_ / ".local"));
    ASSERT_EQ(ensureAppDataDirectory(), dataDir());
    for (const fs::path& p : {root_ / ".local", root_ / ".local" / "share", dataDir()}) {
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        // The mask drops the file-type bits, leaving owner-only access to be checked on each
        // created level.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    EXPECT_EQ(ensureAppDataDirectory(), dataDir());  // already there
}

TEST_F(AppDataDirectory, CannotBeCreatedOverAFile) {
    // A regular file in place of the root makes creation fail even for root, whom permissions
    // would not stop.
    writeText(root_ / "xdg", "not a folder");
    setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    EXPECT_TRUE(ensureAppDataDirectory().empty());
}
