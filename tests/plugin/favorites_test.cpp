/*
 * Covers favourites from text to disk: parsing and formatting of the two lists, the toggles, and
 * the read-change-write cycle on the files. Factory favourites are flags indexed by number, while
 * user favourites are an ordered list of stems, each list in its own file. The text tests work
 * purely in memory; the FavoritesFiles tests run in a sandbox folder. Several of them check that
 * an update never loses what is already stored, whether the list is full, another writer was there
 * first or the write fails.
 */
#include "plugin/favorites.h"

#include "env_sandbox.h"

#include <thread>

namespace fs = std::filesystem;
using namespace brunmoor::plugin;

namespace {

// Turns the flags into an ascending list of set indices, which is easier to read in a failure
// message.
std::vector<int> marked(const std::array<bool, kFavoriteFactoryCount>& flags) {
    std::vector<int> out;
    for (int i = 0; i < kFavoriteFactoryCount; ++i)
        if (flags[static_cast<std::size_t>(i)]) out.push_back(i);
    return out;
}

}  // namespace

TEST(FavoritesText, FactoryIndicesReadLikeStreamExtraction) {
    std::string many;
    // 100 is outside the valid indices 0 to 71 and marks nothing, but it still counts as a number
    // read. The 9 appended below is therefore number 513 and is not reached.
    for (int i = 0; i < 512; ++i) many += "100 ";
    const struct {
        const char* label;
        std::string text;
        std::vector<int> want;
    } cases[] = {
        {"out of range ignored, stops at x", "3\n72\n-1\n5\nx\n7\n", {3, 5}},
        {"any white space, signs", " +4\t\r\n0 70  71", {0, 4, 70, 71}},
        {"number glued to junk", "3x 7", {3}},
        {"lone sign", "2 - 9", {2}},
        {"overflow stops", "1 99999999999 2", {1}},
        {"empty", "", {}},
        {"only the first 512 numbers", many + "9", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(marked(parseFactoryFavorites(c.text)), c.want) << c.label;
}

TEST(FavoritesText, UserStemsAreTrimmedLinesKeptInOrder) {
    // White space is trimmed at the end of a line but kept at its start, because "  a" comes back
    // with its two spaces. Blank lines vanish, a repeated stem stays, and the last line needs no
    // newline.
    EXPECT_EQ(parseUserFavorites("b\r\n\n  a  \t\nb\nlast"),
              (std::vector<std::string>{"b", "  a", "b", "last"}));
    std::string many;
    for (int i = 0; i < 600; ++i) many += "s" + std::to_string(i) + "\n";
    const auto stems = parseUserFavorites(many);
    // Reading stops after 512 stems, so s0 to s511 are kept.
    ASSERT_EQ(stems.size(), 512u);
    EXPECT_EQ(stems.back(), "s511");
}

TEST(FavoritesText, WrittenFormsReadBack) {
    std::array<bool, kFavoriteFactoryCount> flags{};
    flags[0] = flags[9] = flags[71] = true;
    EXPECT_EQ(formatFactoryFavorites(flags), "0\n9\n71\n");
    EXPECT_EQ(parseFactoryFavorites(formatFactoryFavorites(flags)), flags);
    // The empty stem is left out when writing, as it would only give a blank line; the duplicate
    // is written twice.
    const std::vector<std::string> stems = {"보컬", "", "Warm_Vox_", "보컬"};
    EXPECT_EQ(formatUserFavorites(stems), "보컬\nWarm_Vox_\n보컬\n");
}

TEST(FavoritesText, TogglesAddAndRemoveTheFirstOccurrence) {
    std::vector<std::string> stems = {"a", "b", "a", "c"};
    // Removes the first "a" and leaves the second, giving b, a, c. The unknown "d" is then
    // appended, and the empty stem changes nothing.
    toggleStemIn(stems, "a");
    EXPECT_EQ(stems, (std::vector<std::string>{"b", "a", "c"}));
    toggleStemIn(stems, "d");
    toggleStemIn(stems, "");
    EXPECT_EQ(stems, (std::vector<std::string>{"b", "a", "c", "d"}));

    std::array<bool, kFavoriteFactoryCount> flags{};
    toggleFactoryIn(flags, 5);
    // Indices just outside 0 to 71 are ignored on both sides.
    toggleFactoryIn(flags, -1);
    toggleFactoryIn(flags, 72);
    EXPECT_EQ(marked(flags), std::vector<int>{5});
    toggleFactoryIn(flags, 5);
    EXPECT_TRUE(marked(flags).empty());
}

class FavoritesFiles : public orvalis_test::EnvSandbox {};

TEST_F(FavoritesFiles, MissingOrOddFilesReadAsEmpty) {
    EXPECT_TRUE(marked(readFavoritesFromDisk().factory).empty());
    // A directory stands where the user list should be; the reader must treat that as an empty
    // list and still read the factory file.
    fs::create_directories(dataDir() / "user_favorites.txt");
    writeText(dataDir() / "favorites.txt", "4\n" + std::string(16382, ' '));  // exactly 16,384 bytes
    const FavoriteLists lists = readFavoritesFromDisk();
    EXPECT_EQ(marked(lists.factory), std::vector<int>{4});
    EXPECT_TRUE(lists.userStems.empty());
}

TEST_F(FavoritesFiles, AnOverLongFileKeepsItsFirstNames) {
    // 400 stems of 100 bytes: past the 32 KiB limit. The name cut by the
    // limit is dropped, not kept half.
    std::string text;
    for (int i = 0; i < 400; ++i) {
        std::string stem = "s" + std::to_string(i) + "_";
        stem.resize(100, 'x');
        text += stem + "\n";
    }
    writeText(dataDir() / "user_favorites.txt", text);
    // The 7 stands behind 20,004 bytes, past the part of this file that is read, so just 4 and 9
    // are expected.
    writeText(dataDir() / "favorites.txt", "4\n9\n" + std::string(20000, ' ') + "7\n");
    const FavoriteLists lists = readFavoritesFromDisk();
    // Each line is 100 bytes plus a newline: 32768 / 101 gives 324 whole lines, or 32,724 bytes.
    // The 44 bytes left over belong to the next stem, which is dropped.
    ASSERT_EQ(lists.userStems.size(), 32768u / 101u);  // the whole lines inside 32 KiB
    EXPECT_EQ(lists.userStems.front().substr(0, 3), "s0_");
    EXPECT_EQ(lists.userStems.back().size(), 100u);
    EXPECT_EQ(marked(lists.factory), (std::vector<int>{4, 9}));
}

TEST_F(FavoritesFiles, AStarBeyondTheReadersLimitsIsRefusedAndErasesNothing) {
    const struct {
        const char* label;
        std::size_t stemBytes;
        std::size_t fits;  // stems the reader takes back
    } cases[] = {
        {"512 names", 8, 512},
        {"32 KiB", 200, 32768 / 201},
    };
    for (const auto& c : cases) {
        std::vector<std::string> stems;
        for (std::size_t i = 0; i < c.fits; ++i) {
            std::string stem = std::to_string(i) + "_";
            // The number in front keeps the padded stems distinct, so toggling one removes exactly
            // that one.
            stem.resize(c.stemBytes, 'x');
            stems.push_back(stem);
        }
        ASSERT_TRUE(writeFavoritesToDisk({{}, stems})) << c.label;
        const std::string before = readText(dataDir() / "user_favorites.txt");

        FavoriteLists out;
        // Stems start with a digit, so a run of "y" matches none of them and the toggle has to
        // add.
        const std::string extra(c.stemBytes, 'y');
        // The refusal happens before anything is written, and out receives the list as stored,
        // without the extra stem.
        EXPECT_EQ(updateFavoritesOnDisk([&](FavoriteLists& l) { toggleStemIn(l.userStems, extra); }, out),
                  FavoritesUpdate::ListFull)
            << c.label;
        EXPECT_EQ(out.userStems, stems) << c.label;
        EXPECT_EQ(readText(dataDir() / "user_favorites.txt"), before) << c.label;
        EXPECT_EQ(readFavoritesFromDisk().userStems.size(), c.fits) << c.label;

        // Unstarring still works on a full list, and then there is room again.
        EXPECT_EQ(updateFavoritesOnDisk([&](FavoriteLists& l) { toggleStemIn(l.userStems, stems[0]); }, out),
                  FavoritesUpdate::Written)
            << c.label;
        EXPECT_EQ(updateFavoritesOnDisk([&](FavoriteLists& l) { toggleStemIn(l.userStems, extra); }, out),
                  FavoritesUpdate::Written)
            << c.label;
        EXPECT_EQ(readFavoritesFromDisk().userStems.back(), extra) << c.label;
    }
}

TEST_F(FavoritesFiles, UpdatesStartFromTheFilesNotFromAStaleCopy) {
    FavoriteLists seenByA, seenByB;
    ASSERT_EQ(updateFavoritesOnDisk([](FavoriteLists& l) { toggleFactoryIn(l.factory, 3); }, seenByA),
              FavoritesUpdate::Written);
    // B has never seen A's change; its own change must keep it.
    ASSERT_EQ(updateFavoritesOnDisk([](FavoriteLists& l) { toggleStemIn(l.userStems, "mine"); }, seenByB),
              FavoritesUpdate::Written);
    EXPECT_EQ(marked(seenByB.factory), std::vector<int>{3});
    EXPECT_EQ(readText(dataDir() / "favorites.txt"), "3\n");
    EXPECT_EQ(readText(dataDir() / "user_favorites.txt"), "mine\n");
}

TEST_F(FavoritesFiles, ConcurrentTogglesFromManyThreadsAreAllKept) {
    constexpr int kThreads = 4, kEach = 12;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                FavoriteLists out;
                updateFavoritesOnDisk(
                    [&](FavoriteLists& l) {
                        toggleStemIn(l.userStems, "t" + std::to_string(t) + "-" + std::to_string(i));
                        // The indices run from 0 to 3 * 12 + 11 = 47, all valid and distinct, as
                        // are the stems. Each toggle therefore adds, and an update lost between
                        // one thread's read and write would leave fewer than 48.
                        toggleFactoryIn(l.factory, t * kEach + i);
                    },
                    out);
            }
        });
    }
    for (auto& th : threads) th.join();
    const FavoriteLists lists = readFavoritesFromDisk();
    EXPECT_EQ(lists.userStems.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(marked(lists.factory).size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(FavoritesFiles, AFailedWriteKeepsTheOldFilesAndReportsFailure) {
    writeText(dataDir() / "favorites.txt", "7\n");
    // The data folder cannot be created where a file stands.
    writeText(root_ / "blocked", "x");
    // XDG_DATA_HOME takes precedence over HOME, so the update now works below a regular file and
    // cannot create its folder.
    setenv("XDG_DATA_HOME", (root_ / "blocked").c_str(), 1);
    FavoriteLists lists;
    lists.factory[1] = true;
    EXPECT_FALSE(writeFavoritesToDisk(lists));
    FavoriteLists out;
    EXPECT_EQ(updateFavoritesOnDisk([](FavoriteLists& l) { toggleFactoryIn(l.factory, 2); }, out),
              FavoritesUpdate::WriteFailed);
    EXPECT_EQ(marked(out.factory), std::vector<int>{2});  // the change itself is still handed back
    // Goes back to the folder under HOME, where the earlier file must be unchanged.
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(readText(dataDir() / "favorites.txt"), "7\n");
}
