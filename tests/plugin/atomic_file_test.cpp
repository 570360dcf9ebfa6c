/*
 * Exercises whole-file replacement and size-limited reading against real files in the sandbox
 * folder. The write tests look at three things after a call: the returned flag, the content of the
 * target, and whether any extra name was left beside it. The read tests check the status together
 * with what the output string holds afterwards.
 */
#include "plugin/atomic_file.h"

#include "env_sandbox.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <future>

namespace fs = std::filesystem;
using namespace brunmoor::plugin;

class AtomicFile : public orvalis_test::EnvSandbox {
protected:
    // Everything in the sandbox except the given names: leftovers of a write.
    std::vector<std::string> strayFiles(std::initializer_list<std::string> expected) const {
        std::vector<std::string> stray;
        // The iterator does not descend, so only names directly under the root count; a leftover
        // inside a subfolder would not be listed.
        for (const auto& e : fs::directory_iterator(root_)) {
            const std::string name = e.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
        }
        return stray;
    }
};

TEST_F(AtomicFile, WritesAndReplacesWholeContent) {
    const fs::path target = root_ / "prefs.cfg";
    ASSERT_TRUE(writeFileAtomically(target, "a much longer first version\n"));
    // The second text is shorter on purpose: overwriting in place without truncation would leave
    // the tail of the first.
    ASSERT_TRUE(writeFileAtomically(target, "v2\n"));
    EXPECT_EQ(readText(target), "v2\n");
    ASSERT_TRUE(writeFileAtomically(target, ""));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(strayFiles({"prefs.cfg"}).empty());
}

TEST_F(AtomicFile, FailedWriteKeepsTheOldFileAndReportsFailure) {
    // Root ignores permissions, so the failures here come from the file system layout.
    const fs::path missingFolder = root_ / "no-such-folder" / "file.txt";
    EXPECT_FALSE(writeFileAtomically(missingFolder, "x"));
    EXPECT_FALSE(fs::exists(missingFolder.parent_path()));

    const fs::path folderTarget = root_ / "taken";
    fs::create_directory(folderTarget);
    // The file inside keeps the folder from being empty, so a rename cannot replace it, and its
    // text shows that nothing in it was touched.
    writeText(folderTarget / "inside.txt", "old");
    EXPECT_FALSE(writeFileAtomically(folderTarget, "new"));
    EXPECT_TRUE(fs::is_directory(folderTarget));
    EXPECT_EQ(readText(folderTarget / "inside.txt"), "old");

    EXPECT_FALSE(writeFileAtomically(fs::path(), "x"));
    EXPECT_TRUE(strayFiles({"taken"}).empty());
}

TEST_F(AtomicFile, WriteThatRunsOutOfSpaceLeavesTheOldContent) {
    const fs::path target = root_ / "favorites.txt";
    writeText(target, "3\n17\n");
    // A file-size limit makes the write fail part-way, like a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignoring it before the limit drops turns the oversized
    // write into an ordinary error.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the saved value can be restored
    // without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 64 KiB against a 4096-byte limit fails after at most 4096 bytes. The result is kept in a
    // variable so that limit and handler are restored before any check runs.
    const bool ok = writeFileAtomically(target, std::string(64 * 1024, 'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readText(target), "3\n17\n");
    EXPECT_TRUE(strayFiles({"favorites.txt"}).empty());
}

TEST_F(AtomicFile, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
    const fs::path victim = root_ / "victim.txt";
    writeText(victim, "precious");
    const fs::path target = root_ / "prefs.cfg";
    fs::create_symlink(victim, target);
    ASSERT_TRUE(writeFileAtomically(target, "mine"));
    EXPECT_EQ(readText(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(readText(target), "mine");
}

TEST_F(AtomicFile, BoundedReadChecksTypeAndSize) {
    // The old text shows that a read replaces the string. Four bytes pass a limit of 4, while a
    // limit of 3 gives TooLarge and clears it.
    std::string out = "stale";
    writeText(root_ / "four", "1234");
    EXPECT_EQ(readFileBounded(root_ / "four", 4, out), ReadStatus::Ok);
    EXPECT_EQ(out, "1234");
    EXPECT_EQ(readFileBounded(root_ / "four", 3, out), ReadStatus::TooLarge);
    EXPECT_TRUE(out.empty());

    writeText(root_ / "empty", "");
    // The limit is inclusive, so an empty file fits a limit of 0.
    EXPECT_EQ(readFileBounded(root_ / "empty", 0, out), ReadStatus::Ok);
    EXPECT_EQ(readFileBounded(root_ / "missing", 100, out), ReadStatus::NotFound);
    EXPECT_EQ(readFileBounded(fs::path(), 100, out), ReadStatus::NotFound);
    EXPECT_EQ(readFileBounded(root_, 100, out), ReadStatus::NotRegular);

    fs::create_symlink(root_ / "four", root_ / "link");
    EXPECT_EQ(readFileBounded(root_ / "link", 4, out), ReadStatus::Ok);
    EXPECT_EQ(out, "1234");
}

TEST_F(AtomicFile, BoundedReadOfAFifoNeitherBlocksNorReads) {
    const fs::path fifo = root_ / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // No writer ever opens the FIFO: a blocking open would hang forever.
    auto result = std::async(std::launch::async, [&] {
        std::string out;
        return readFileBounded(fifo, 100, out);
    });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), ReadStatus::NotRegular);
}
