// ctest-labels: editor-input
// Presets reaching the editor. Files dragged onto it: a preset file loads as
// the active preset and the host hears every value once; anything else
// (wrong or upper-case extension, folder, FIFO, link loop, huge or damaged
// file) is declined without blocking and without touching a parameter. The
// toolbar's previous and next walk the browser's list, hidden or not; a star
// on a full favourites list is refused with a banner; and the browser reads
// the presets folder once per corner-resize drag, not on every step.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/window/view.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/env_sandbox.h"
#include "plugin/parameter_table.h"
#include "plugin/ui_prefs.h"
#include "recording_callbacks.h"
#include "ui/preset_browser_view.h"
#include "ui/root_editor_view.h"

namespace {

namespace fs = std::filesystem;
namespace platform = brunmoor::platform;
namespace plugin = brunmoor::plugin;
using brunmoor::ui::EditorFlavor;
using brunmoor::ui::RootEditorView;

// Each test drives a RootEditorView with synthetic pointer and file-drag events and checks three
// places for the outcome: the plugin instance's state, the log of host callbacks, and what the
// view shows. Events enter through an EventRouter, reach the view and go on through recording
// callbacks bound to the instance. Preset files are produced by the instance itself and then
// copied or damaged, so no preset bytes are kept here. The fixture's objects refer to one another,
// so they are built from the instance outwards and released in reverse.
constexpr unsigned kDrive = plugin::param::kDrive;

class EditorPresets : public orvalis_test::EnvSandbox {
protected:
    void SetUp() override {
        EnvSandbox::SetUp();
        // The base SetUp has to run first, so that the instance is created with the sandbox in
        // place. The view's callbacks take a raw pointer to the instance and the router takes a
        // reference to the view, which fixes the rest of the order.
        inst = std::make_unique<plugin::BrunmoorPluginInstance>();
        view = std::make_unique<RootEditorView>(editor_test::recordingCallbacks(log, inst.get()), 1.0f,
                                                EditorFlavor::Plugin);
        router = std::make_unique<platform::EventRouter>(*view);
    }
    void TearDown() override {
        // Reverse of SetUp: the router goes before the view it refers to, and the view before the
        // instance its callbacks point at. The sandbox comes down last, when nothing built in it
        // is left.
        router.reset();
        view.reset();
        inst.reset();
        EnvSandbox::TearDown();
    }

    // A valid preset file at `file` whose DRIVE is `drive`; the instance's
    // DRIVE is then set elsewhere, so a load shows.
    void writePreset(const fs::path& file, double drive) {
        // The file gets its value by way of the live instance: set DRIVE, save under a scratch
        // name, copy the result to the wanted path. Removing the scratch file keeps "Written" out
        // of the user presets folder. A failed save ends only this helper, not the calling test.
        inst->storePlainValue(kDrive, drive);
        ASSERT_TRUE(inst->saveUserPreset("Written", nullptr));
        const fs::path saved = inst->getUserPresetsDir() / "Written.ovxpreset";
        fs::create_directories(file.parent_path());
        fs::copy_file(saved, file, fs::copy_options::overwrite_existing);
        fs::remove(saved);
        inst->storePlainValue(kDrive, 1.0);
    }

    bool drop(const fs::path& file) {
        const platform::PointF p{500.0f, 200.0f};  // over the tank canvas: the root view takes it
        // The hover carries just a position, no path, so it is accepted even for files that the
        // drop then declines. Only the returned value tells whether the file loaded.
        EXPECT_TRUE(router->fileDragMoved(p));
        return router->performFileDrop(p, {file.string()});
    }

    editor_test::CallLog log;
    std::unique_ptr<plugin::BrunmoorPluginInstance> inst;
    std::unique_ptr<RootEditorView> view;
    std::unique_ptr<platform::EventRouter> router;
};

TEST_F(EditorPresets, HoveringShowsTheHighlightAndPromptAndLeavingKeepsThePrompt) {
    EXPECT_TRUE(router->fileDragMoved({40.0f, 600.0f}));
    EXPECT_TRUE(view->isFileDragOver());
    EXPECT_TRUE(view->currentSnapshot().view.fileDragOver);
    EXPECT_EQ(view->guideText(), brunmoor::ui::kFileDropPromptEnglish);
    router->fileDragExited();
    EXPECT_FALSE(view->isFileDragOver());
    EXPECT_EQ(view->guideText(), brunmoor::ui::kFileDropPromptEnglish);

    plugin::ensureGlobalUiPrefsLoaded();
    // The preferences are loaded before the cache is written, so the 1 replaces the loaded value.
    // The prompt follows the language at the next hover, with the same view still open.
    plugin::globalUiLanguageCache() = 1;
    EXPECT_TRUE(router->fileDragMoved({40.0f, 600.0f}));
    EXPECT_EQ(view->guideText(), brunmoor::ui::kFileDropPromptKorean);
}

TEST_F(EditorPresets, APresetFileLoadsTellsTheHostAndNamesItsStem) {
    const fs::path file = root_ / "Downloads" / "Warm Vox.ovxpreset";
    writePreset(file, 7.5);
    ASSERT_DOUBLE_EQ(inst->plainValue(kDrive), 1.0);

    EXPECT_TRUE(drop(file));
    EXPECT_DOUBLE_EQ(inst->plainValue(kDrive), 7.5);
    EXPECT_EQ(log.count("syncAllParamsToHost"), 1);
    EXPECT_EQ(view->guideText(), "\u2713 Loaded User Preset: Warm Vox");
    EXPECT_FALSE(view->isFileDragOver());
}

TEST_F(EditorPresets, EverythingButAPresetFileIsDeclinedWithoutAChange) {
    const fs::path dir = root_ / "drops";
    fs::create_directories(dir);
    std::ofstream(dir / "notes.txt") << "not a preset";
    writePreset(dir / "Upper.OVXPRESET", 7.5);
    fs::create_directories(dir / "Folder.ovxpreset");
    // Opening a FIFO for reading normally waits for a writer, and none exists here, so a plain
    // open during the drop would hang the test.
    ASSERT_EQ(::mkfifo((dir / "Pipe.ovxpreset").c_str(), 0600), 0);
    // The relative target resolves inside the same folder, so the link points at itself and
    // following it can never reach a file.
    fs::create_symlink("Loop.ovxpreset", dir / "Loop.ovxpreset");
    {
        std::ofstream big(dir / "Huge.ovxpreset");
    }
    fs::resize_file(dir / "Huge.ovxpreset", std::uintmax_t{1} << 30);  // sparse: no gigabyte on disk
    writePreset(dir / "Damaged.ovxpreset", 7.5);
    {
        // Opening with both in and out keeps the existing contents, where out alone would truncate
        // the file. One byte is then written at offset 210 of an otherwise good preset.
        std::fstream f(dir / "Damaged.ovxpreset", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(210);
        f.put('\x5a');
    }

    for (const char* name : {"notes.txt", "Upper.OVXPRESET", "Folder.ovxpreset", "Pipe.ovxpreset", "Loop.ovxpreset",
                             "Huge.ovxpreset", "Damaged.ovxpreset", "Missing.ovxpreset"}) {
        // The highlight is on before every drop, so the check below shows that a declined drop
        // clears it too. "Missing.ovxpreset" is never created and covers a path with nothing
        // behind it.
        router->fileDragMoved({40.0f, 600.0f});
        EXPECT_FALSE(drop(dir / name)) << name;
        EXPECT_FALSE(view->isFileDragOver()) << name;
        EXPECT_DOUBLE_EQ(inst->plainValue(kDrive), 1.0) << name;
        EXPECT_EQ(view->guideText(), brunmoor::ui::kFileDropPromptEnglish) << name;
    }
    EXPECT_EQ(log.count("syncAllParamsToHost"), 0);
}

TEST_F(EditorPresets, WithoutAnInstanceNothingLoads) {
    const fs::path file = root_ / "Solo.ovxpreset";
    // The fixture's instance only serves to write a valid file. The view under test gets a null
    // instance, so the refusal cannot come from the file.
    writePreset(file, 7.5);
    editor_test::CallLog bare;
    RootEditorView orphan(editor_test::recordingCallbacks(bare, nullptr), 1.0f, EditorFlavor::Plugin);
    platform::EventRouter r(orphan);
    EXPECT_TRUE(r.fileDragMoved({40.0f, 600.0f}));
    EXPECT_FALSE(r.performFileDrop({40.0f, 600.0f}, {file.string()}));
    EXPECT_EQ(bare.count("syncAllParamsToHost"), 0);
    EXPECT_DOUBLE_EQ(inst->plainValue(kDrive), 1.0);
}

TEST_F(EditorPresets, PreviousAndNextStepThroughTheBrowsersListWhileItIsHidden) {
    ASSERT_TRUE(inst->saveUserPreset("Kit Room", "Drums"));
    ASSERT_TRUE(inst->saveUserPreset("Warm Vox", "Vocals"));
    ASSERT_TRUE(view->browserView().isHidden());
    // The filter leaves two rows, Kit_Room and Warm_Vox, with the later save as the active one.
    // The clicks then go Warm_Vox, Kit_Room, Warm_Vox, Kit_Room.
    view->browserView().setSelectedCategory(brunmoor::ui::kPresetFilterUserOnly);
    auto click = [&](float x) {
        platform::MouseEvent e;
        e.windowPosition = e.screenPosition = {x, 20.0f};
        router->mouseDown(e);
        router->mouseUp(e);
    };
    constexpr float kPrevious = 320.0f, kNext = 530.0f;
    click(kNext);  // from the last user row the list wraps to the first
    EXPECT_EQ(inst->activeUserPresetStem(), "Kit_Room");
    click(kNext);
    EXPECT_EQ(inst->activeUserPresetStem(), "Warm_Vox");
    click(kPrevious);
    EXPECT_EQ(inst->activeUserPresetStem(), "Kit_Room");
    EXPECT_EQ(log.count("loadPreset"), 0) << "no factory preset in this list";

    // With nothing in the list the factory presets step: before the first is the last.
    view->browserView().setSearchQuery("no preset is called this");
    // This call goes straight to the instance and past the recording callbacks, so the log holds
    // only the click's own load. Stepping back from index 0 gives 71.
    inst->loadPreset(0, false);
    click(kPrevious);
    EXPECT_EQ(log.count("loadPreset(71)"), 1);
}

TEST_F(EditorPresets, AStarOnAFullFavouritesListIsRefusedWithABanner) {
    ASSERT_TRUE(inst->saveUserPreset("Kit Room", "Drums"));
    std::string full;
    // 512 distinct lines fill the list, and none of them is Kit_Room, so the click below asks for
    // an addition and not a removal.
    for (int i = 0; i < 512; ++i) full += "Starred_" + std::to_string(i) + "\n";
    writeText(dataDir() / "user_favorites.txt", full);
    brunmoor::ui::PresetBrowserView& browser = view->browserView();
    browser.openBrowserWithSaveDrawer(false, 1.0f, 0, inst.get());
    // The click position is fixed, so the first card must be the user preset for the star to
    // belong to Kit_Room.
    ASSERT_TRUE(browser.entries().front().isUser);
    browser.clickAt(30.0f, 135.0f, 1);  // the first card's star
    EXPECT_EQ(browser.statusBanner(), "\u2715 The favourites list is full: unstar a preset first.");
    EXPECT_EQ(browser.statusKind(), brunmoor::ui::BannerKind::Warning);
    EXPECT_FALSE(inst->isUserPresetFavorite("Kit_Room"));
    // The refusal must leave the file exactly as written, with no entry dropped to make room.
    EXPECT_EQ(readText(dataDir() / "user_favorites.txt"), full);
}

TEST_F(EditorPresets, ACornerResizeDragReadsThePresetsFolderOnceWhenItEnds) {
    auto press = [](float x, float y) {
        platform::MouseEvent e;
        e.windowPosition = e.screenPosition = {x, y};
        return e;
    };
    router->mouseDown(press(1070, 710));
    ASSERT_TRUE(view->isResizingCorner());
    // Counted before the save, so the new preset is on disk but not yet in the browser's list.
    // That makes a folder read visible as a count one higher.
    const int listed = view->browserView().userPresetCount();
    ASSERT_TRUE(inst->saveUserPreset("Arrived Mid Drag", nullptr));
    for (int step = 1; step <= 5; ++step) {
        platform::MouseEvent e = press(1070, 710);
        // Only the screen position moves while the window position stays at the press point, so
        // the scale has to come from screen travel. Five steps add 270 by 180, a quarter of 1080
        // by 720, which gives the 1.25 checked below.
        e.screenPosition = {1070.0f + 54.0f * static_cast<float>(step), 710.0f + 36.0f * static_cast<float>(step)};
        router->mouseDragged(e);
        // The browser's layout follows the scale at every step, even though its list is not read
        // again until the release.
        EXPECT_FLOAT_EQ(view->browserView().layoutScale(), view->uiScale()) << step;
    }
    EXPECT_FLOAT_EQ(view->uiScale(), 1.25f);
    EXPECT_EQ(view->browserView().userPresetCount(), listed) << "no folder read during the drag";
    router->mouseUp(press(1340, 890));
    EXPECT_EQ(view->browserView().userPresetCount(), listed + 1);
}

}  // namespace
