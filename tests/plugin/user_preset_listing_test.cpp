// The kept listing of the presets folder: what another instance, the file
// manager or a damaged disk does to the folder shows on the next listing,
// while files that did not change are not read again.

#include "plugin/user_preset_listing.h"

#include "env_sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brunmoor::plugin;

namespace {

class KeptPresetListing : public orvalis_test::EnvSandbox {
protected:
    void SetUp() override {
        EnvSandbox::SetUp();
        dir_ = root_ / "Presets";
        fs::create_directories(dir_);
    }

    static std::string presetBytes(const std::string& name) {
        UserPresetRecord r;
        r.name = name;
        r.category = "Drums | tight room";
        const UserPresetBytes b = encodeUserPresetRecord(r);
        return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    }
    // Rewrites the file in place: same inode, and the same size for a preset.
    void putInPlace(const std::string& stem, const std::string& bytes) {
        writeText(dir_ / (stem + ".ovxpreset"), bytes);
    }
    // What another instance's save does: a new file renamed over the old one.
    void putByRename(const std::string& stem, const std::string& bytes, const struct timespec* mtime = nullptr) {
        const fs::path tmp = dir_ / (stem + ".tmp");
        writeText(tmp, bytes);
        if (mtime != nullptr) setMtime(tmp, *mtime);
        fs::rename(tmp, dir_ / (stem + ".ovxpreset"));
    }
    struct timespec mtimeOf(const std::string& stem) const {
        struct stat st {};
        EXPECT_EQ(::stat((dir_ / (stem + ".ovxpreset")).c_str(), &st), 0);
        return st.st_mtim;
    }
    static void setMtime(const fs::path& file, struct timespec mtime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    std::vector<std::string> names(const std::vector<UserPresetSummary>& list) const {
        std::vector<std::string> out;
        for (const auto& s : list) out.push_back(s.name + (s.favorite ? " *" : ""));
        return out;
    }
    // The kept listing, checked against a listing read afresh.
    std::vector<std::string> listKept(const std::function<bool(const std::string&)>& isFavorite = nullptr) {
        const auto kept = names(listing_.list(dir_, isFavorite));
        EXPECT_EQ(kept, names(listUserPresetsIn(dir_, isFavorite)));
        return kept;
    }

    fs::path dir_;
    UserPresetListing listing_;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(KeptPresetListing, FollowsSavesRenamesTouchesAndRemovals) {
    putInPlace("a", presetBytes("Alpha"));
    putInPlace("b", presetBytes("Bravo"));
    putInPlace("c", presetBytes("Charlie"));
    EXPECT_EQ(listKept(), (Names{"Alpha", "Bravo", "Charlie"}));

    // Another instance saves over b: same size and modification time, only
    // the inode tells the new file apart.
    const struct timespec bTime = mtimeOf("b");
    putByRename("b", presetBytes("Bravo Two"), &bTime);
    ASSERT_EQ(mtimeOf("b").tv_nsec, bTime.tv_nsec);
    EXPECT_EQ(listKept(), (Names{"Alpha", "Bravo Two", "Charlie"}));

    // c rewritten in place and touched: same inode and size, a new time.
    struct timespec cTime = mtimeOf("c");
    putInPlace("c", presetBytes("Charlie Two"));
    cTime.tv_sec += 5;
    setMtime(dir_ / "c.ovxpreset", cTime);
    EXPECT_EQ(listKept(), (Names{"Alpha", "Bravo Two", "Charlie Two"}));

    fs::remove(dir_ / "a.ovxpreset");
    putInPlace("d", presetBytes("Delta"));
    EXPECT_EQ(listKept(), (Names{"Bravo Two", "Charlie Two", "Delta"}));

    // Stars are asked afresh on every listing, never kept with the file.
    EXPECT_EQ(listKept([](const std::string& stem) { return stem == "d"; }),
              (Names{"Bravo Two", "Charlie Two", "Delta *"}));
    EXPECT_EQ(listKept(), (Names{"Bravo Two", "Charlie Two", "Delta"}));

    // A file gone and back under the same name is read again.
    fs::remove(dir_ / "d.ovxpreset");
    EXPECT_EQ(listKept(), (Names{"Bravo Two", "Charlie Two"}));
    putByRename("d", presetBytes("Delta Two"));
    EXPECT_EQ(listKept(), (Names{"Bravo Two", "Charlie Two", "Delta Two"}));
}

TEST_F(KeptPresetListing, AFileWhoseIdentityDidNotChangeIsNotReadAgain) {
    putInPlace("a", presetBytes("Alpha"));
    EXPECT_EQ(names(listing_.list(dir_, nullptr)), (Names{"Alpha"}));
    // Rewritten in place with its old time put back: name, size, time and
    // inode all as before, so the kept entry stands.
    const struct timespec aTime = mtimeOf("a");
    putInPlace("a", presetBytes("Alpah"));
    setMtime(dir_ / "a.ovxpreset", aTime);
    EXPECT_EQ(names(listing_.list(dir_, nullptr)), (Names{"Alpha"}));
    EXPECT_EQ(names(listUserPresetsIn(dir_, nullptr)), (Names{"Alpah"}));
}

TEST_F(KeptPresetListing, DamagedFilesShowAsAFreshListingShowsThem) {
    std::string badCrc = presetBytes("Bad Crc");
    badCrc[300] ^= 1;
    putInPlace("crc", badCrc);                       // listed: the CRC is checked on load
    putInPlace("short", presetBytes("Short").substr(0, 200));  // refused
    putInPlace("foreign", "NOPE" + presetBytes("Foreign").substr(4));
    putInPlace("ok", presetBytes("Fine"));
    EXPECT_EQ(listKept(), (Names{"Bad Crc", "Fine"}));
    EXPECT_EQ(listKept(), (Names{"Bad Crc", "Fine"}));

    // A listed file cut short disappears; a refused one mended appears.
    putInPlace("ok", presetBytes("Fine").substr(0, 100));
    putByRename("short", presetBytes("Short"));
    EXPECT_EQ(listKept(), (Names{"Bad Crc", "Short"}));

    // A preset name taken by a folder or a pipe lists nothing and never blocks.
    fs::remove(dir_ / "crc.ovxpreset");
    fs::create_directory(dir_ / "crc.ovxpreset");
    ASSERT_EQ(mkfifo((dir_ / "pipe.ovxpreset").c_str(), 0600), 0);
    EXPECT_EQ(listKept(), (Names{"Short"}));
}

TEST_F(KeptPresetListing, AnotherFolderOrAMissingOneStartsAfresh) {
    putInPlace("a", presetBytes("Alpha"));
    EXPECT_EQ(listKept(), (Names{"Alpha"}));
    const fs::path other = root_ / "Other";
    fs::create_directories(other);
    writeText(other / "a.ovxpreset", presetBytes("Other Alpha"));
    EXPECT_EQ(names(listing_.list(other, nullptr)), (Names{"Other Alpha"}));
    EXPECT_TRUE(listing_.list(root_ / "missing", nullptr).empty());
    EXPECT_TRUE(listing_.list(fs::path(), nullptr).empty());
    EXPECT_EQ(listKept(), (Names{"Alpha"}));
}
