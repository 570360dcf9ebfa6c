/*
 * Checks the preset file format and the folder operations built on it. A record is encoded into
 * 436 bytes: a header, two 96-byte text fields, a parameter blob starting at byte 200, and a CRC
 * over the first 432 bytes stored in the last four. The byte tests damage encoded records by hand
 * and reseal them when a check behind the CRC is to be reached. The folder tests place such
 * records on disk and then list, read, write or delete them, with folders, pipes and symbolic
 * links mixed in.
 */
#include "plugin/user_presets.h"

#include "dsp/state/crc32.h"
#include "env_sandbox.h"

#include <sys/stat.h>

#include <cstring>

namespace fs = std::filesystem;
using namespace brunmoor::plugin;
using brunmoor::dsp::BrunmoorParams;

namespace {

// Each field gets its own value, so a swapped or forgotten one shows after the round trip. An
// empty category is stored as "User Custom".
UserPresetRecord sampleRecord(const std::string& name, const std::string& category = "") {
    UserPresetRecord r;
    r.name = name;
    r.category = category;
    r.params.topology = 1;
    r.params.tubeDriveDb = 12.5;
    r.params.decaySeconds = 4.25;
    r.params.lfoTarget = 3;
    r.pickXL = 0.11;
    r.pickYL = 0.22;
    r.pickXR = 0.77;
    r.pickYR = 0.88;
    return r;
}

std::string asText(const UserPresetBytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// Recomputes the checksum after a deliberate edit; otherwise decoding would stop at the CRC and
// never reach the edited part.
void reseal(std::string& bytes) {
    const std::uint32_t crc = brunmoor::dsp::computeCrc32(reinterpret_cast<const std::uint8_t*>(bytes.data()), 432);
    // Stored low byte first: 0x11223344 is written as 44 33 22 11.
    for (int i = 0; i < 4; ++i) bytes[432 + i] = static_cast<char>(crc >> (8 * i));
}

bool decode(const std::string& bytes, UserPresetRecord& out) {
    return decodeUserPresetRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
}

}  // namespace

TEST(UserPresetRecordBytes, LayoutAndRoundTrip) {
    const UserPresetBytes b = encodeUserPresetRecord(sampleRecord("Warm Vox!"));
    const std::string s = asText(b);
    EXPECT_EQ(s.substr(0, 4), "OVXP");
    EXPECT_EQ(s.substr(4, 4), std::string("\x01\x00\x01\x00", 4));
    // Reads up to the first NUL, so this also proves that the field is terminated. The name field
    // starts at 8 and is 96 bytes long, which puts the category at 104 and the blob at 200.
    EXPECT_EQ(std::string(s.c_str() + 8), "Warm Vox!");
    EXPECT_EQ(std::string(s.c_str() + 104), "User Custom");
    EXPECT_EQ(s.substr(200, 4), "BRMR");

    UserPresetRecord got;
    ASSERT_TRUE(decode(s, got));
    const UserPresetRecord want = sampleRecord("Warm Vox!");
    EXPECT_EQ(got.name, "Warm Vox!");
    EXPECT_EQ(got.category, "User Custom");
    EXPECT_EQ(got.params, want.params);
    EXPECT_DOUBLE_EQ(got.pickXL, want.pickXL);
    EXPECT_DOUBLE_EQ(got.pickYR, want.pickYR);

    // Longer input is accepted; the rest is ignored.
    EXPECT_TRUE(decode(s + "trailing", got));
}

// A 96-byte field keeps one byte for the NUL. The Hangul letter takes 3 bytes in UTF-8, so cutting
// at byte 95 would split the 32nd letter and leave invalid text.
TEST(UserPresetRecordBytes, TextsAreCutAt95BytesOnCharacterBoundaries) {
    std::string hangul;
    for (int i = 0; i < 40; ++i) hangul += "가";
    UserPresetRecord got;
    ASSERT_TRUE(decode(asText(encodeUserPresetRecord(sampleRecord(std::string(100, 'n'), hangul))), got));
    EXPECT_EQ(got.name, std::string(95, 'n'));
    EXPECT_EQ(got.category, hangul.substr(0, 93));  // 31 letters; a 32nd would need 96 bytes
}

TEST(UserPresetRecordBytes, DamagedOrForeignBytesAreRefused) {
    const std::string good = asText(encodeUserPresetRecord(sampleRecord("x")));
    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string badCrc = good;
    // Byte 300 lies within the 432 bytes the checksum covers, so a single flipped bit is enough
    // for refusal.
    badCrc[300] ^= 0x10;
    std::string badBlob = good;  // checksum of the file fits, the blob inside is not one
    badBlob[200] = 'X';
    reseal(badBlob);
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"empty", ""}, {"435 bytes", good.substr(0, 435)}, {"magic", badMagic}, {"crc", badCrc}, {"blob", badBlob},
    };
    for (const auto& c : cases) {
        UserPresetRecord out;
        // A refused decode must leave the caller's record alone; the marker would reveal a partial
        // write.
        out.name = "untouched";
        EXPECT_FALSE(decode(c.bytes, out)) << c.label;
        EXPECT_EQ(out.name, "untouched") << c.label;
    }
}

// A valid checksum does not make the texts displayable, so decoding repairs them instead of
// refusing the preset. The tab and the 0x01 each become a space, and the stray 0xFF becomes
// U+FFFD, whose UTF-8 bytes are EF BF BD.
TEST(UserPresetRecordBytes, NamesFromFilesAreRepaired) {
    std::string s = asText(encodeUserPresetRecord(sampleRecord("x")));
    const char raw[] = "a\tb\x01\xFFz";
    std::memcpy(&s[8], raw, sizeof raw);  // with its NUL
    // Fills the whole field. Only 95 letters come back, and reading must not run on into the blob
    // that follows.
    std::memset(&s[104], 'c', 96);         // no NUL at all: the last byte counts as one
    reseal(s);
    UserPresetRecord got;
    ASSERT_TRUE(decode(s, got));
    EXPECT_EQ(got.name, "a b \xEF\xBF\xBDz");
    EXPECT_EQ(got.category, std::string(95, 'c'));
}

// The first bar divides the text and the blanks around it are dropped; later bars belong to the
// notes. An empty category is kept when a bar is present ("|x"), whereas wholly empty text becomes
// "User". Text without a bar gets a standard note.
TEST(UserPresetCategory, SplitsCategoryAndNotes) {
    const struct {
        const char* raw;
        const char* category;
        const char* notes;
    } cases[] = {
        {"Drums | tight room", "Drums", "tight room"},
        {"Drums", "Drums", "User Custom Preset (.ovxpreset)"},
        {"|x", "", "x"},
        {"", "User", ""},
        {"a|b|c", "a", "b|c"},
    };
    for (const auto& c : cases) {
        // Placeholders that no row expects, so an output left unwritten is noticed.
        std::string category = "?", notes = "?";
        splitUserPresetCategory(c.raw, category, notes);
        EXPECT_EQ(category, c.category) << c.raw;
        EXPECT_EQ(notes, c.notes) << c.raw;
    }
}

class UserPresetFolder : public orvalis_test::EnvSandbox {
protected:
    void SetUp() override {
        // The sandbox has to be set up first, because the presets folder is derived from the
        // environment.
        EnvSandbox::SetUp();
        dir_ = getUserPresetsDir();
        // Stops the test before any file is created if the folder is not the one inside the
        // sandbox.
        ASSERT_EQ(dir_, dataDir() / "Presets");
        ASSERT_TRUE(fs::is_directory(dir_));
    }
    void put(const std::string& file, const std::string& bytes) { writeText(dir_ / file, bytes); }
    std::string presetBytes(const std::string& name, const std::string& category = "") {
        return asText(encodeUserPresetRecord(sampleRecord(name, category)));
    }
    fs::path dir_;
};

// Listing is stricter than reading about size: a file must be exactly 436 bytes, although the
// decoder accepts trailing data. The extension has to be in lower case and the magic has to match.
// That leaves a, b, c and d, four of the entries made here.
TEST_F(UserPresetFolder, ListsOnlyWellFormedPresetFilesSortedByName) {
    put("b.ovxpreset", presetBytes("Bravo", "Drums | tight room"));
    put("a.ovxpreset", presetBytes("alpha"));
    put("c.ovxpreset", presetBytes("Charlie", "Drums"));
    std::string damaged = presetBytes("Damaged");
    damaged[300] ^= 1;
    put("d.ovxpreset", damaged);                          // listed: the CRC is checked on load only
    put("long.ovxpreset", presetBytes("Long") + "x");     // 437 bytes
    put("upper.OVXPRESET", presetBytes("Upper"));
    put("other.txt", presetBytes("Other"));
    put("foreign.ovxpreset", "NOPE" + presetBytes("Foreign").substr(4));
    fs::create_directory(dir_ / "folder.ovxpreset");
    // Opening a pipe for reading normally waits for a writer, which would hang the listing.
    ASSERT_EQ(mkfifo((dir_ / "pipe.ovxpreset").c_str(), 0600), 0);  // must not block the scan

    // The favourite test receives the file name without its extension: "c" marks the preset called
    // "Charlie".
    const auto list = listUserPresetsIn(dir_, [](const std::string& stem) { return stem == "c"; });
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "Bravo");
    EXPECT_EQ(list[1].name, "Charlie");
    EXPECT_EQ(list[2].name, "Damaged");
    EXPECT_EQ(list[3].name, "alpha");  // byte order: upper case first

    EXPECT_EQ(list[0].rawCategory, "Drums | tight room");
    EXPECT_EQ(list[0].category, "Drums");
    EXPECT_EQ(list[0].notes, "tight room");
    EXPECT_EQ(list[0].path, (dir_ / "b.ovxpreset").string());
    EXPECT_FALSE(list[0].favorite);
    EXPECT_TRUE(list[1].favorite);
    EXPECT_EQ(list[3].category, "User Custom");

    EXPECT_TRUE(listUserPresetsIn(root_ / "missing", nullptr).empty());
    EXPECT_TRUE(listUserPresetsIn(fs::path(), nullptr).empty());
}

// Six files more than the cap. All hold the same preset, so only the count is checked, not which
// ones are kept.
TEST_F(UserPresetFolder, ListingStopsAt1024Presets) {
    const std::string bytes = presetBytes("p");
    for (int i = 0; i < 1030; ++i) put("p" + std::to_string(i) + ".ovxpreset", bytes);
    EXPECT_EQ(listUserPresetsIn(dir_, nullptr).size(), 1024u);
}

TEST_F(UserPresetFolder, ReadingChecksTypeAndSizeOnTheOpenFile) {
    put("ok.ovxpreset", presetBytes("Fine") + std::string(1000, 'z'));
    // A record is 436 bytes, so this filler makes the file 65537 bytes, one over the limit of
    // 65536. The "ok" file has 1436 bytes and passes, its tail ignored.
    put("big.ovxpreset", presetBytes("Big") + std::string(65536 - 436 + 1, 'z'));
    ASSERT_EQ(mkfifo((dir_ / "pipe.ovxpreset").c_str(), 0600), 0);
    fs::create_symlink(dir_ / "ok.ovxpreset", dir_ / "link.ovxpreset");

    UserPresetRecord r;
    EXPECT_TRUE(readUserPresetFile(dir_ / "ok.ovxpreset", r));
    EXPECT_EQ(r.name, "Fine");
    // Reading follows a symbolic link to a regular file, while writing and deleting act on the
    // link itself.
    EXPECT_TRUE(readUserPresetFile(dir_ / "link.ovxpreset", r));
    EXPECT_FALSE(readUserPresetFile(dir_ / "big.ovxpreset", r));
    EXPECT_FALSE(readUserPresetFile(dir_ / "pipe.ovxpreset", r));  // returns at once, no writer needed
    EXPECT_FALSE(readUserPresetFile(dir_, r));
    EXPECT_FALSE(readUserPresetFile(dir_ / "missing.ovxpreset", r));
}

TEST_F(UserPresetFolder, WritesReplaceAtomicallyAndFailuresKeepTheOldFile) {
    const UserPresetBytes first = encodeUserPresetRecord(sampleRecord("First"));
    ASSERT_TRUE(writeUserPresetFile(dir_, "same", first));
    // The second argument is the name without extension, so saving to "same" again replaces
    // same.ovxpreset.
    ASSERT_TRUE(writeUserPresetFile(dir_, "same", encodeUserPresetRecord(sampleRecord("Second"))));
    UserPresetRecord r;
    ASSERT_TRUE(readUserPresetFile(dir_ / "same.ovxpreset", r));
    EXPECT_EQ(r.name, "Second");

    // A folder that is a file, and a target that is a folder.
    writeText(root_ / "plainfile", "x");
    EXPECT_FALSE(writeUserPresetFile(root_ / "plainfile", "p", first));
    fs::create_directory(dir_ / "taken.ovxpreset");
    EXPECT_FALSE(writeUserPresetFile(dir_, "taken", first));
    // The failed save must not have removed the folder to make room.
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.ovxpreset"));
    EXPECT_FALSE(writeUserPresetFile(fs::path(), "p", first));

    // A symbolic link at the target is replaced, never written through.
    writeText(root_ / "victim", "precious");
    fs::create_symlink(root_ / "victim", dir_ / "linked.ovxpreset");
    ASSERT_TRUE(writeUserPresetFile(dir_, "linked", first));
    EXPECT_EQ(readText(root_ / "victim"), "precious");
    EXPECT_FALSE(fs::is_symlink(dir_ / "linked.ovxpreset"));
}

// A path must name a direct child of the folder, carry the lower-case extension and not be a
// folder. The refused paths are checked on disk afterwards, since a false result alone would not
// prove that nothing was deleted.
TEST_F(UserPresetFolder, DeletesOnlyPresetFilesDirectlyInTheFolder) {
    put("keep.ovxpreset", presetBytes("Keep"));
    put("gone.ovxpreset", presetBytes("Gone"));
    put("UPPER.OVXPRESET", presetBytes("Upper"));
    writeText(dataDir() / "outside.ovxpreset", presetBytes("Outside"));
    fs::create_directory(dir_ / "sub");
    writeText(dir_ / "sub" / "nested.ovxpreset", presetBytes("Nested"));
    fs::create_directory(dir_ / "folder.ovxpreset");
    writeText(root_ / "target.ovxpreset", presetBytes("Target"));
    fs::create_symlink(root_ / "target.ovxpreset", dir_ / "link.ovxpreset");

    // This path begins with the presets folder but resolves to its parent, so comparing only the
    // leading text would let it through.
    EXPECT_FALSE(deleteUserPresetFileIn(dir_, dir_ / ".." / "outside.ovxpreset"));
    EXPECT_FALSE(deleteUserPresetFileIn(dir_, dataDir() / "outside.ovxpreset"));
    EXPECT_FALSE(deleteUserPresetFileIn(dir_, dir_ / "sub" / "nested.ovxpreset"));
    EXPECT_FALSE(deleteUserPresetFileIn(dir_, dir_ / "UPPER.OVXPRESET"));
    EXPECT_FALSE(deleteUserPresetFileIn(dir_, dir_ / "folder.ovxpreset"));
    EXPECT_FALSE(deleteUserPresetFileIn(dir_, dir_ / "missing.ovxpreset"));
    // With no folder given nothing can be inside it, even though the file exists.
    EXPECT_FALSE(deleteUserPresetFileIn(fs::path(), dir_ / "keep.ovxpreset"));
    EXPECT_TRUE(fs::exists(dataDir() / "outside.ovxpreset"));
    EXPECT_TRUE(fs::exists(dir_ / "sub" / "nested.ovxpreset"));
    EXPECT_TRUE(fs::exists(dir_ / "UPPER.OVXPRESET"));
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.ovxpreset"));

    EXPECT_TRUE(deleteUserPresetFileIn(dir_, dir_ / "gone.ovxpreset"));
    EXPECT_FALSE(fs::exists(dir_ / "gone.ovxpreset"));
    EXPECT_TRUE(fs::exists(dir_ / "keep.ovxpreset"));

    EXPECT_TRUE(deleteUserPresetFileIn(dir_, dir_ / "link.ovxpreset"));
    EXPECT_FALSE(fs::is_symlink(dir_ / "link.ovxpreset"));
    // Only the link goes; the preset it points to lies outside the folder and has to survive.
    EXPECT_TRUE(fs::exists(root_ / "target.ovxpreset"));
}
