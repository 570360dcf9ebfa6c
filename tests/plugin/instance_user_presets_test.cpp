/*
 * Runs user presets through the real file system: saving, listing, loading, deleting, starring and
 * carrying them as clipboard text. The fixture builds one instance per test; a test dials in a
 * sound, sends it through a file or a text, moves the instance elsewhere and then checks what
 * comes back. Besides the parameter values, the checks follow the preset name, the file stem, the
 * edited mark and the pending snap, since a load must change them together or not at all. The stem
 * ties the instance to a file in the presets folder, and an empty stem means there is no such tie.
 */
#include "plugin/brunmoor_plugin_instance.h"

#include "dsp/state/factory_presets.h"
#include "env_sandbox.h"
#include "plugin/favorites.h"

#include <sys/resource.h>

#include <csignal>
#include <memory>

namespace fs = std::filesystem;
using namespace brunmoor::plugin;
using brunmoor::dsp::BrunmoorParams;

namespace {

// A recognisable sound, different from factory preset 0 in every kind of field.
void dialIn(BrunmoorPluginInstance& inst) {
    // Later tests rely on these numbers: Drive 21.0 proves that a locked load still took place,
    // and the pickup values 0.2, 0.6 and 0.9 are looked for after file and clipboard loads.
    inst.storePlainValue(param::kRoutingMode, 1);
    inst.storePlainValue(param::kDrive, 21.0);
    inst.storePlainValue(param::kDecay, 6.5);
    inst.storePlainValue(param::kMix, 42.0);
    inst.storePlainValue(param::kLfoShape, 3);
    inst.storePlainValue(param::kOutputTrim, -4.5);
    inst.setPickupPositions(0.2, 0.3, 0.6, 0.9);
}

// The copy is made while the lock is still held. std::mutex is not recursive, so a caller must not
// already hold stateMutex_.
std::string nameOf(BrunmoorPluginInstance& inst) {
    std::lock_guard<std::mutex> lock(inst.stateMutex_);
    return inst.customUserPresetName_;
}

std::string stemOf(BrunmoorPluginInstance& inst) {
    std::lock_guard<std::mutex> lock(inst.stateMutex_);
    return inst.activeUserPresetStem_;
}

// Sets both strings under one lock, so a reader that takes the lock never sees a new name with an
// old stem. Nothing is written to disk, so the stem may name a file that does not exist.
void setNames(BrunmoorPluginInstance& inst, const std::string& name, const std::string& stem) {
    std::lock_guard<std::mutex> lock(inst.stateMutex_);
    inst.customUserPresetName_ = name;
    inst.activeUserPresetStem_ = stem;
}

}  // namespace

class InstanceUserPresets : public orvalis_test::EnvSandbox {
protected:
    // The base set-up has to come first: an instance reads the favourites files when it is made,
    // so the environment must be ready by then.
    void SetUp() override {
        EnvSandbox::SetUp();
        inst_ = std::make_unique<BrunmoorPluginInstance>();
    }
    fs::path presets() const { return dataDir() / "Presets"; }
    std::unique_ptr<BrunmoorPluginInstance> inst_;
};

TEST_F(InstanceUserPresets, SaveListLoadDeleteRoundTrip) {
    BrunmoorPluginInstance& inst = *inst_;
    dialIn(inst);
    const BrunmoorParams saved = inst.buildEngineParams();
    inst.presetDirty_.store(true);

    // The shown name stays as typed, while the file stem gets an underscore for the space and
    // another for the exclamation mark: "Warm Vox!" becomes Warm_Vox_.
    ASSERT_TRUE(inst.saveUserPreset("Warm Vox!", ""));
    EXPECT_TRUE(fs::is_regular_file(presets() / "Warm_Vox_.ovxpreset"));
    EXPECT_EQ(fs::file_size(presets() / "Warm_Vox_.ovxpreset"), 436u);
    EXPECT_EQ(nameOf(inst), "Warm Vox!");
    EXPECT_EQ(stemOf(inst), "Warm_Vox_");
    EXPECT_FALSE(inst.presetDirty_.load());
    EXPECT_EQ(inst.currentPreset_.load(), 0);

    const auto list = inst.listUserPresets();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Warm Vox!");
    // The save passed empty notes, so the listing falls back to the default category and notes.
    EXPECT_EQ(list[0].category, "User Custom");
    EXPECT_EQ(list[0].notes, "User Custom Preset (.ovxpreset)");
    EXPECT_EQ(list[0].path, (presets() / "Warm_Vox_.ovxpreset").string());

    // Somewhere else entirely, with Master Bypass on: the load keeps the bypass.
    inst.loadFromEngineParams(brunmoor::dsp::getFactoryPresets()[9].params, true);
    // Centred pickups make sure that the 0.2 and 0.9 expected after the load can only come from
    // the file.
    inst.setPickupPositions(0.5, 0.5, 0.5, 0.5);
    setNames(inst, "", "");
    inst.snapPending_.store(false);
    const BrunmoorParams beforeLoad = inst.buildEngineParams();
    // Without a difference here, the equality after the load would prove nothing.
    ASSERT_NE(beforeLoad, saved);
    ASSERT_TRUE(inst.loadUserPresetFile(list[0].path));
    EXPECT_EQ(inst.buildEngineParams(), saved);
    EXPECT_GE(inst.plainValue(param::kBypass), 0.5);
    const PickupPositions pick = inst.requestedPickups();
    EXPECT_FLOAT_EQ(pick.xL, 0.2f);
    EXPECT_FLOAT_EQ(pick.yR, 0.9f);
    EXPECT_EQ(nameOf(inst), "Warm Vox!");
    EXPECT_EQ(stemOf(inst), "Warm_Vox_");
    EXPECT_TRUE(inst.snapPending_.load());
    EXPECT_FALSE(inst.presetDirty_.load());

    // The load is one undo step.
    ASSERT_TRUE(inst.undo());
    EXPECT_EQ(inst.buildEngineParams(), beforeLoad);
    ASSERT_TRUE(inst.redo());
    EXPECT_EQ(inst.buildEngineParams(), saved);

    // Deleting the active preset's file keeps the sound and its name but empties the stem and sets
    // the edited mark, because the sound no longer has a file behind it.
    ASSERT_TRUE(inst.deleteUserPresetFile(list[0].path));
    EXPECT_FALSE(fs::exists(list[0].path));
    EXPECT_EQ(stemOf(inst), "");
    EXPECT_EQ(nameOf(inst), "Warm Vox!");
    EXPECT_TRUE(inst.presetDirty_.load());
    EXPECT_TRUE(inst.listUserPresets().empty());
    EXPECT_FALSE(inst.deleteUserPresetFile(list[0].path));
}

TEST_F(InstanceUserPresets, NamesInAnyScriptGetTheirOwnFileAndSavingAgainOverwrites) {
    BrunmoorPluginInstance& inst = *inst_;
    ASSERT_TRUE(inst.saveUserPreset("보컬 룸", "Vocals | close"));
    ASSERT_TRUE(inst.saveUserPreset("ドラム", nullptr));
    ASSERT_TRUE(inst.saveUserPreset("温暖", nullptr));
    dialIn(inst);
    // Same name, same stem: four saves leave three files, and this one replaces the first.
    ASSERT_TRUE(inst.saveUserPreset("보컬 룸", "Vocals | wide"));
    EXPECT_EQ(stemOf(inst), "보컬_룸");

    const auto list = inst.listUserPresets();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(fs::exists(presets() / "보컬_룸.ovxpreset"));
    EXPECT_TRUE(fs::exists(presets() / "ドラム.ovxpreset"));
    EXPECT_TRUE(fs::exists(presets() / "温暖.ovxpreset"));
    // Searched by name, so the test does not depend on the order of the list.
    const auto vocal = std::find_if(list.begin(), list.end(), [](const auto& s) { return s.name == "보컬 룸"; });
    ASSERT_NE(vocal, list.end());
    // The text after the bar becomes the notes; "wide" instead of "close" shows that the second
    // save won.
    EXPECT_EQ(vocal->notes, "wide");

    EXPECT_FALSE(inst.saveUserPreset("", nullptr));
    EXPECT_FALSE(inst.saveUserPreset(nullptr, nullptr));
}

TEST_F(InstanceUserPresets, AFailedSaveKeepsTheOldFileAndChangesNothing) {
    BrunmoorPluginInstance& inst = *inst_;
    ASSERT_TRUE(inst.saveUserPreset("Keep", nullptr));
    const std::string before = readText(presets() / "Keep.ovxpreset");
    dialIn(inst);
    setNames(inst, "Other", "Other");
    inst.presetDirty_.store(true);

    // A file-size limit makes the write fail part-way, like a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an error
    // instead, so this must come before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 100 bytes is well under the 436 of a whole preset, so the write cannot finish. Only the soft
    // limit drops; the hard limit stays, which lets the process raise it again.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the handler are restored. An
    // assertion that returned early here would leave the limit on for the tests that follow.
    const bool ok = inst.saveUserPreset("Keep", nullptr);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readText(presets() / "Keep.ovxpreset"), before);
    EXPECT_EQ(nameOf(inst), "Other");
    EXPECT_EQ(stemOf(inst), "Other");
    EXPECT_TRUE(inst.presetDirty_.load());

    // No folder can be made where a file stands.
    writeText(root_ / "blocked", "x");
    // The variable changes after the instance was made, so the refusal also shows that the folder
    // is looked up at the time of the save.
    setenv("XDG_DATA_HOME", (root_ / "blocked").c_str(), 1);
    EXPECT_FALSE(inst.saveUserPreset("Keep", nullptr));
    EXPECT_EQ(nameOf(inst), "Other");
}

TEST_F(InstanceUserPresets, DamagedFilesAreRefusedWithoutAnyChange) {
    BrunmoorPluginInstance& inst = *inst_;
    dialIn(inst);
    ASSERT_TRUE(inst.saveUserPreset("Damaged", nullptr));
    std::string bytes = readText(presets() / "Damaged.ovxpreset");
    // Flips one bit inside the 436 bytes and leaves the length alone, so only the content is
    // wrong.
    bytes[300] ^= 0x20;
    writeText(presets() / "Damaged.ovxpreset", bytes);

    inst.loadFromEngineParams(brunmoor::dsp::getFactoryPresets()[5].params, false);
    setNames(inst, "Before", "");
    inst.snapPending_.store(false);
    const BrunmoorParams before = inst.buildEngineParams();
    ASSERT_EQ(inst.listUserPresets().size(), 1u);  // listed: the checksum is checked on load
    EXPECT_FALSE(inst.loadUserPresetFile(presets() / "Damaged.ovxpreset"));
    EXPECT_FALSE(inst.loadUserPresetFile(presets() / "missing.ovxpreset"));
    EXPECT_FALSE(inst.loadUserPresetFile(presets()));
    EXPECT_EQ(inst.buildEngineParams(), before);
    EXPECT_EQ(nameOf(inst), "Before");
    EXPECT_FALSE(inst.snapPending_.load());
}

TEST_F(InstanceUserPresets, AFileFromOutsideTheFolderIsNotTakenForTheOneInside) {
    BrunmoorPluginInstance& inst = *inst_;
    ASSERT_TRUE(inst.saveUserPreset("Shared", nullptr));
    fs::create_directories(root_ / "Downloads");
    fs::copy_file(presets() / "Shared.ovxpreset", root_ / "Downloads" / "Shared.ovxpreset");

    setNames(inst, "", "");
    ASSERT_TRUE(inst.loadUserPresetFile(root_ / "Downloads" / "Shared.ovxpreset"));
    EXPECT_EQ(nameOf(inst), "Shared");
    // The file name equals that of the folder's own preset, yet the stem stays empty: where the
    // file lies decides, not what it is called.
    EXPECT_EQ(stemOf(inst), "");
    // The star goes to the factory preset, not to the file in the folder.
    inst.toggleActivePresetFavorite();
    EXPECT_FALSE(inst.isUserPresetFavorite("Shared"));
    // Deleting the folder's file does not touch the loaded one's state.
    inst.presetDirty_.store(false);
    ASSERT_TRUE(inst.deleteUserPresetFile(presets() / "Shared.ovxpreset"));
    EXPECT_FALSE(inst.presetDirty_.load());

    // Reached through "..", the folder's own file still counts as inside.
    ASSERT_TRUE(inst.saveUserPreset("Again", nullptr));
    ASSERT_TRUE(inst.loadUserPresetFile(presets() / ".." / "Presets" / "Again.ovxpreset"));
    EXPECT_EQ(stemOf(inst), "Again");
}

TEST_F(InstanceUserPresets, TwoInstancesTogglingDifferentFavouritesKeepBoth) {
    auto other = std::make_unique<BrunmoorPluginInstance>();  // read the (empty) files before any change
    BrunmoorPluginInstance& a = *inst_;
    BrunmoorPluginInstance& b = *other;

    ASSERT_TRUE(a.toggleFactoryPresetFavorite(3));
    // b read the files before a starred 3, so writing only its own list would lose that star. Both
    // lines survive because a change starts from what the file holds now.
    ASSERT_TRUE(b.toggleFactoryPresetFavorite(5));
    ASSERT_EQ(b.toggleUserPresetFavorite("Warm_Vox_"), FavoritesUpdate::Written);
    ASSERT_EQ(a.toggleUserPresetFavorite("보컬"), FavoritesUpdate::Written);
    EXPECT_EQ(readText(dataDir() / "favorites.txt"), "3\n5\n");
    EXPECT_EQ(readText(dataDir() / "user_favorites.txt"), "Warm_Vox_\n보컬\n");
    // A change also brings in the stars set elsewhere before it.
    EXPECT_TRUE(a.isUserPresetFavorite("Warm_Vox_"));
    b.currentPreset_.store(3);
    EXPECT_TRUE(b.isActivePresetFavorited());

    // The active preset's star: the factory row, then a user preset's stem.
    a.currentPreset_.store(5);
    EXPECT_TRUE(a.isActivePresetFavorited());
    a.toggleActivePresetFavorite();
    EXPECT_FALSE(a.isActivePresetFavorited());
    ASSERT_TRUE(a.saveUserPreset("Warm Vox!", nullptr));
    // Saving gives a the stem Warm_Vox_, which b starred earlier, so the star shows without
    // another toggle.
    EXPECT_TRUE(a.isActivePresetFavorited());
    a.toggleActivePresetFavorite();
    EXPECT_FALSE(a.isUserPresetFavorite("Warm_Vox_"));
    EXPECT_EQ(readText(dataDir() / "favorites.txt"), "3\n");
    EXPECT_EQ(readText(dataDir() / "user_favorites.txt"), "보컬\n");

    EXPECT_FALSE(a.toggleFactoryPresetFavorite(72));
    EXPECT_NE(a.toggleUserPresetFavorite(""), FavoritesUpdate::Written);
    EXPECT_FALSE(a.isUserPresetFavorite(""));

    // A new instance starts from the files, and lists the star on its preset.
    auto third = std::make_unique<BrunmoorPluginInstance>();
    // Stars are kept by stem: this one is there although no preset file of that name was saved.
    EXPECT_TRUE(third->isUserPresetFavorite("보컬"));
    third->toggleUserPresetFavorite("Warm_Vox_");
    const auto list = third->listUserPresets();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].favorite);
}

TEST_F(InstanceUserPresets, ClipboardTextCarriesThePresetToAnotherInstance) {
    BrunmoorPluginInstance& a = *inst_;
    dialIn(a);
    a.presetDirty_.store(true);
    const std::string edited = a.exportPresetToClipboardText();
    // With no custom name set, the text carries the factory preset's name, even for an edited
    // sound.
    EXPECT_NE(edited.find("name=\"01. 1957 Broadcast Vocal Steel Plate\" data=\""), std::string::npos);

    setNames(a, "Room \"B\"\nlate", "");
    const std::string text = a.exportPresetToClipboardText();

    auto other = std::make_unique<BrunmoorPluginInstance>();
    BrunmoorPluginInstance& b = *other;
    b.storePlainValue(param::kBypass, 1.0);
    setNames(b, "Old", "Old");
    b.presetDirty_.store(true);
    b.snapPending_.store(false);
    const BrunmoorParams beforeImport = b.buildEngineParams();
    ASSERT_TRUE(b.importPresetFromClipboardText(text));
    EXPECT_EQ(b.buildEngineParams(), a.buildEngineParams());
    EXPECT_GE(b.plainValue(param::kBypass), 0.5);
    const PickupPositions pick = b.requestedPickups();
    EXPECT_FLOAT_EQ(pick.xR, 0.6f);
    // Each quote and the line break turn into one space, hence the double spaces on both sides of
    // B.
    EXPECT_EQ(nameOf(b), "Room  B  late");
    EXPECT_EQ(stemOf(b), "");
    EXPECT_FALSE(b.presetDirty_.load());
    EXPECT_TRUE(b.snapPending_.load());
    // One undo step leads back to the set before the import.
    const BrunmoorParams imported = b.buildEngineParams();
    ASSERT_TRUE(b.undo());
    EXPECT_EQ(b.buildEngineParams(), beforeImport);
    ASSERT_TRUE(b.redo());
    EXPECT_EQ(b.buildEngineParams(), imported);

    // Refused text changes nothing.
    const BrunmoorParams before = b.buildEngineParams();
    b.snapPending_.store(false);
    for (const std::string& bad : {std::string(), std::string("<OrvalisPreset/>"), text.substr(0, text.size() - 4),
                                   std::string(16385, 'x')}) {
        EXPECT_FALSE(b.importPresetFromClipboardText(bad));
    }
    EXPECT_EQ(b.buildEngineParams(), before);
    EXPECT_EQ(nameOf(b), "Room  B  late");
    EXPECT_FALSE(b.snapPending_.load());
}

TEST_F(InstanceUserPresets, MixLockProtectsTheMixSettingsOnFileAndClipboardLoads) {
    BrunmoorPluginInstance& inst = *inst_;
    dialIn(inst);  // mix 42 %, trim -4.5 dB
    ASSERT_TRUE(inst.saveUserPreset("Locked", nullptr));
    const std::string text = inst.exportPresetToClipboardText();

    // Another setting with its own five mix values, which the lock must keep.
    const auto otherSetting = [&] {
        // Starts from preset 0 each time, which wipes the Drive of 21.0; otherwise the clipboard
        // check could pass on what the file load left behind.
        inst.loadFromEngineParams(brunmoor::dsp::getFactoryPresets()[0].params, false);
        inst.storePlainValue(param::kMix, 70.0);
        inst.storePlainValue(param::kLevelMatch, 0.0);
        inst.storePlainValue(param::kPreDelay, 40.0);
        inst.storePlainValue(param::kPreDelaySync, 3.0);
        inst.storePlainValue(param::kOutputTrim, -2.0);
    };
    otherSetting();
    inst.mixLocked_.store(true);
    const auto locked = [&] {
        EXPECT_DOUBLE_EQ(inst.plainValue(param::kMix), 70.0);
        EXPECT_LT(inst.plainValue(param::kLevelMatch), 0.5);
        EXPECT_DOUBLE_EQ(inst.plainValue(param::kPreDelay), 40.0);
        EXPECT_DOUBLE_EQ(inst.plainValue(param::kPreDelaySync), 3.0);
        EXPECT_DOUBLE_EQ(inst.plainValue(param::kOutputTrim), -2.0);
        EXPECT_DOUBLE_EQ(inst.plainValue(param::kDrive), 21.0);  // the rest is loaded
    };
    ASSERT_TRUE(inst.loadUserPresetFile(presets() / "Locked.ovxpreset"));
    locked();
    otherSetting();
    ASSERT_TRUE(inst.importPresetFromClipboardText(text));
    locked();
}
