// ctest-labels: editor
// The preset browser's clicks, keys and wheel under a private HOME, with an
// in-memory clipboard and a recording folder opener.

#include "ui/preset_browser_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/clipboard.h"
#include "platform/window/events.h"
#include "platform/window/view.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/env_sandbox.h"
#include "plugin/user_presets.h"
#include "ui/text_field.h"

namespace {

using brunmoor::platform::Clipboard;
using brunmoor::plugin::BrunmoorPluginInstance;
using brunmoor::ui::BannerKind;
using brunmoor::ui::BrowserNav;
using brunmoor::ui::EditorFlavor;
using brunmoor::ui::PresetBrowserView;

brunmoor::platform::KeyEvent key(std::uint16_t code) {
    brunmoor::platform::KeyEvent e;
    e.keyCode = code;
    return e;
}

// Refuses every write and has nothing to read, so the copy test can reach the failure banner
// without a real clipboard.
class RefusingClipboard : public Clipboard {
public:
    bool writeText(std::string_view) override { return false; }
    std::optional<std::string> readText() override { return std::nullopt; }
};

// The centre of the card of entry `index` with the browser closed and scrolled to the top.
struct CardPoint {
    float x, y;
};
// Even entries are in the column at x 20, odd ones in the column at 464, and rows are 38 apart
// from y 118. Entry 3 is on row 1 at the right: x 464 + 100 = 564, y 118 + 38 + 17 = 173. A dx of
// 10 hits the star, 410 the delete button and 100 the part that loads. Scrolling and an open
// drawer are not allowed for.
CardPoint cardAt(int index, float dx = 100.0f) {
    return {(index % 2 == 0 ? 20.0f : 464.0f) + dx, 118.0f + 38.0f * static_cast<float>(index / 2) + 17.0f};
}

// The view reports what was clicked or pressed through callbacks. The fixture plays the editor's
// part: it records each request and carries out the loads on the instance. The close callback only
// counts, so the same view can still be used after it.
class BrowserInput : public orvalis_test::EnvSandbox {
protected:
    void SetUp() override {
        // The base goes first because it sets up the private HOME, and the instance's preset
        // folder has to resolve inside it.
        EnvSandbox::SetUp();
        inst = std::make_unique<BrunmoorPluginInstance>();
        inst->loadPreset(0, false);
        clipboard = Clipboard::inProcess();
        view = std::make_unique<PresetBrowserView>(EditorFlavor::Plugin);
        view->setClipboard(clipboard.get());
        // The load is needed as well as the record: the active row is looked up from the instance,
        // so without it a step would not start from the row chosen before.
        view->onSelectPreset = [this](int index, bool close) {
            selected.push_back({index, close});
            inst->loadPreset(index, true);
        };
        view->onLoadUserPreset = [this](const std::filesystem::path& file, bool close) {
            loadedFiles.push_back(file.filename().string());
            closedAfterLoad = close;
            inst->loadUserPresetFile(file);
        };
        view->onSyncHostAll = [this] { ++syncs; };
        view->onCloseBrowser = [this] { ++closes; };
        view->openFolder = [this](const std::string& folder) {
            openedFolders.push_back(folder);
            return true;
        };
    }
    void open(bool drawer = false) { view->openBrowserWithSaveDrawer(drawer, 1.0f, 0, inst.get()); }
    void click(CardPoint p, int count = 1) { view->clickAt(p.x, p.y, count); }

    // Members are destroyed in reverse order, so the view goes before the clipboard and the
    // instance it was given raw pointers to. Keep it declared after both.
    std::unique_ptr<BrunmoorPluginInstance> inst;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<PresetBrowserView> view;
    std::vector<std::pair<int, bool>> selected;
    std::vector<std::string> loadedFiles;
    std::vector<std::string> openedFolders;
    bool closedAfterLoad = false;
    int syncs = 0;
    int closes = 0;
};

TEST_F(BrowserInput, ClicksOnTabsPillsAndGapsFollowTheHitOrder) {
    open();
    struct Case {
        float x, y;
        int category, tag;
    };
    // The cases build on one another, as the view is not reset between them: the gap must leave
    // category 1 from the click before, and the pill must set tag 3 while keeping category -2.
    // Tabs repeat every 98.5, so tab 3 starts at 20 + 295.5 = 315.5.
    const Case cases[] = {
        {20 + 98.5f * 3 + 10, 60, 1, 0},    // "Drums"
        {116.5f, 60, 1, 0},                 // the gap between two tabs: nothing
        {20 + 98.5f * 1 + 95, 79, -2, 0},   // the favourites tab's right and bottom edges
        {20 + 98.5f * 3 + 40, 100, -2, 3},  // "#Analog-Drive"
        {294 + 10, 30, -1, 0},              // Reset
    };
    for (const Case& c : cases) {
        view->clickAt(c.x, c.y, 1);
        EXPECT_EQ(view->selectedCategory(), c.category) << c.x << "," << c.y;
        EXPECT_EQ(view->selectedTagIndex(), c.tag) << c.x << "," << c.y;
    }
    EXPECT_EQ(view->statusBanner(), "Filter reset \u2014 showing all Factory & User presets.");
    // The pill's label is not the text matched.
    view->clickAt(20 + 98.5f * 3 + 40, 100, 1);
    for (const auto& e : view->entries()) EXPECT_NE(e.tags.find("Pure-Circuit"), std::string::npos) << e.name;

    view->clickAt(850, 20, 1);
    EXPECT_EQ(closes, 1);
    view->clickAt(650, 30, 1);
    ASSERT_EQ(openedFolders.size(), 1u);
    EXPECT_EQ(openedFolders[0], BrunmoorPluginInstance::getUserPresetsDir().string());
}

TEST_F(BrowserInput, SingleClickAuditionsDoubleClickLoadsAndClosesBelowTheGridNothing) {
    open();
    click(cardAt(3));
    click(cardAt(4), 2);
    // Between two rows, below the last visible row, and past the end of a short list.
    view->clickAt(200, 118 + 34 + 2, 1);
    // Eleven rows are visible and end at 118 + 38 * 11 = 536, so y 537 is just outside although
    // the list goes on. Going by position alone, this click would load entry 22, the left card of
    // row 11.
    view->clickAt(200, 118 + 38 * 11 + 1, 1);
    view->clickAt(200, 540, 1);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0], std::make_pair(3, false));
    EXPECT_EQ(selected[1], std::make_pair(4, true));
    EXPECT_EQ(view->cursorEntryIndex(), 4);
    view->setSearchQuery("01.");
    ASSERT_EQ(view->entries().size(), 1u);
    // With one entry left, the place of entry 1 is inside the grid but holds no card, so the click
    // has to be checked against the list's length too.
    click(cardAt(1));
    EXPECT_EQ(selected.size(), 2u);
}

TEST_F(BrowserInput, DeleteNeedsTwoClicksOnTheSameCard) {
    ASSERT_TRUE(inst->saveUserPreset("Alpha", "User"));
    ASSERT_TRUE(inst->saveUserPreset("Beta", "User"));
    // Saving makes a preset the active one, so factory preset 0 is loaded again and no user preset
    // is active when the browser opens.
    inst->loadPreset(0, false);
    open();
    const auto dir = BrunmoorPluginInstance::getUserPresetsDir();
    // User presets are listed before the factory ones, so Alpha is entry 0 and Beta entry 1. The x
    // of 20 + 410 = 430 lies in the delete button of the first card.
    click(cardAt(0, 410));
    EXPECT_EQ(view->armedDeleteEntryIndex(), 0);
    EXPECT_EQ(view->statusKind(), BannerKind::Warning);
    click(cardAt(1));  // another card disarms
    EXPECT_EQ(view->armedDeleteEntryIndex(), -1);
    click(cardAt(0, 410));
    click(cardAt(0, 410));
    EXPECT_FALSE(std::filesystem::exists(dir / "Alpha.ovxpreset"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Beta.ovxpreset"));
    EXPECT_EQ(view->statusBanner(), "\U0001F5D1 Deleted user preset 'Alpha'.");
    EXPECT_EQ(syncs, 0);  // no parameter changed
}

TEST_F(BrowserInput, StarsToggleFavouritesWithoutTellingTheHost) {
    ASSERT_TRUE(inst->saveUserPreset("Alpha", "User"));
    inst->loadPreset(0, false);
    open();
    click(cardAt(0, 10));
    click(cardAt(2, 10));  // factory row 1
    EXPECT_TRUE(inst->isUserPresetFavorite("Alpha"));
    view->setSelectedCategory(-2);
    ASSERT_EQ(view->entries().size(), 2u);
    EXPECT_EQ(view->entries()[1].factoryIndex, 1);
    EXPECT_EQ(syncs, 0);
    EXPECT_TRUE(selected.empty());
}

TEST_F(BrowserInput, KeysMoveByRowsAndEntriesAndReturnLoadsAndCloses) {
    open();
    ASSERT_EQ(view->cursorEntryIndex(), 0);
    struct Case {
        std::uint16_t key;
        int expectedCursor;
    };
    namespace kc = brunmoor::platform::keycode;
    // Up and Down move by 2, a whole row of the two-column grid, and Left by 1. Up from 1 would
    // give -1 and is clamped to 0, and Left at 0 stays there.
    const Case cases[] = {{kc::kDown, 2}, {kc::kDown, 4}, {kc::kLeft, 3}, {kc::kUp, 1}, {kc::kUp, 0}, {kc::kLeft, 0}};
    for (const Case& c : cases) {
        view->keyDown(key(c.key));
        EXPECT_EQ(view->cursorEntryIndex(), c.expectedCursor) << c.key;
    }
    for (int i = 0; i < 80; ++i) view->keyDown(key(kc::kRight));
    EXPECT_EQ(view->cursorEntryIndex(), 71);  // right on the last entry stays
    EXPECT_FALSE(selected.back().second);
    view->keyDown(key(kc::kReturn));
    // Return asks for closing through the flag of onSelectPreset and not through onCloseBrowser,
    // which is why closes is only 1 after the Escape that follows.
    EXPECT_EQ(selected.back(), std::make_pair(71, true));
    view->keyDown(key(kc::kEscape));
    EXPECT_EQ(closes, 1);
    // With the drawer open Escape only closes the drawer.
    open(true);
    view->keyDown(key(kc::kEscape));
    EXPECT_FALSE(view->saveDrawerOpen());
    EXPECT_EQ(closes, 1);
}

TEST_F(BrowserInput, WheelMovesOneRowPerEventAndIgnoresSmallDeltas) {
    open();
    struct Case {
        float delta;
        int offset;
    };
    // The offset runs 0, 1, 2, 2, 1, 0, 0. A negative delta scrolls down one row whatever its
    // size, -3.0 and -0.6 alike, while 0.4 either way is dropped. The second 9.0 arrives at the
    // top and must not go past it.
    const Case cases[] = {{-0.4f, 0}, {-3.0f, 1}, {-0.6f, 2}, {0.4f, 2}, {1.0f, 1}, {9.0f, 0}, {9.0f, 0}};
    for (const Case& c : cases) {
        brunmoor::platform::WheelEvent e;
        e.deltaY = c.delta;
        view->scrollWheel(e);
        EXPECT_EQ(view->scrollOffsetRows(), c.offset) << c.delta;
    }
}

TEST_F(BrowserInput, SaveTrimsTheNameWarnsBeforeReplacingAnotherPresetAndNamesTheFile) {
    open(true);
    // U+3000 is a wide blank that an ASCII-only trim would leave in place. The inner space is kept
    // in the stored name and becomes an underscore only in the file name.
    view->setSaveNameText("\u3000 Velvet Lead \n");
    view->setSaveCategoryIndex(2);
    view->clickAt(800, 210, 1);
    EXPECT_FALSE(view->saveDrawerOpen());
    EXPECT_EQ(view->statusBanner(), "\u2713 Saved 'Velvet_Lead.ovxpreset' (Drums) \u2014 synced across all DAW sessions!");
    const auto list = inst->listUserPresets();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Velvet Lead");
    EXPECT_EQ(list[0].rawCategory, "Drums");
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(inst->activeUserPresetStem(), "Velvet_Lead");

    // "Velvet-Lead" is another name for the same file: warned first, replaced on the second Save.
    open(true);
    view->setSaveNameText("Velvet_Lead");
    view->setSaveNotesText("  warm ");
    // Velvet Lead and Velvet_Lead both give Velvet_Lead.ovxpreset. This first commit must leave
    // the file untouched, which the old name still listed below confirms.
    view->commitInlinePresetSave();
    EXPECT_EQ(view->statusKind(), BannerKind::Warning);
    EXPECT_NE(view->statusBanner().find("Velvet_Lead.ovxpreset"), std::string::npos);
    EXPECT_EQ(inst->listUserPresets()[0].name, "Velvet Lead");
    view->commitInlinePresetSave();
    EXPECT_EQ(inst->listUserPresets()[0].name, "Velvet_Lead");
    // Category and trimmed notes share one string, joined by a bar. The category is not set again
    // for this save, so Drums also shows that reopening the drawer keeps the earlier choice.
    EXPECT_EQ(inst->listUserPresets()[0].rawCategory, "Drums | warm");

    open(true);
    view->setSaveNameText(" \t ");
    view->commitInlinePresetSave();
    EXPECT_EQ(view->statusBanner(), "\u2715 Enter a preset name before saving.");
    EXPECT_TRUE(view->saveDrawerOpen());
}

TEST_F(BrowserInput, TheFieldsTakeTheKeyboardOnOpeningAndTheirKeysReachTheBrowser) {
    namespace kc = brunmoor::platform::keycode;
    // Keys go through the router here and not straight to view->keyDown, so the test also covers
    // which view holds the keyboard. The router is created before open() because opening is what
    // moves the focus.
    brunmoor::platform::EventRouter router(*view);
    const auto type = [&router](const std::string& text) {
        brunmoor::platform::KeyEvent e;
        e.text = text;
        router.keyDown(e);
    };
    view->setHidden(false);
    open();
    ASSERT_EQ(router.firstResponder(), &view->searchField());
    EXPECT_TRUE(view->saveNameField().isHidden());
    type("0");
    type("1");
    type(".");
    EXPECT_EQ(view->searchQuery(), "01.");
    const std::size_t filtered = view->entries().size();
    EXPECT_LT(filtered, 72u);
    // In a field Left and Right move the caret; Up and Down step the list.
    const int cursor = view->cursorEntryIndex();
    router.keyDown(key(kc::kLeft));
    // Typing left the caret at 3, and Left moves it to 2. The Backspace below therefore removes
    // the 1 in front of the caret and not the dot.
    EXPECT_EQ(view->searchField().buffer().caret(), 2u);
    EXPECT_EQ(view->cursorEntryIndex(), cursor);
    router.keyDown(key(kc::kBackspace));
    EXPECT_EQ(view->searchQuery(), "0.");
    router.keyDown(key(kc::kEscape));
    EXPECT_EQ(closes, 1);
    view->clickAt(294 + 10, 30, 1);  // Reset empties the field too
    EXPECT_EQ(view->searchField().text(), "");

    // The drawer: the name field has the keyboard with the prefilled name selected.
    open(true);
    ASSERT_EQ(router.firstResponder(), &view->saveNameField());
    EXPECT_FALSE(view->saveNotesField().isHidden());
    // With the whole name selected, the text typed next replaces it; otherwise the file would not
    // be called Night_Plate.
    EXPECT_EQ(view->saveNameField().buffer().selectedText(), view->saveNameText());
    EXPECT_NE(view->saveNameText().find(" Custom"), std::string::npos);
    type("Night Plate");
    router.keyDown(key(kc::kReturn));
    EXPECT_FALSE(view->saveDrawerOpen());
    EXPECT_TRUE(std::filesystem::exists(BrunmoorPluginInstance::getUserPresetsDir() / "Night_Plate.ovxpreset"));
    EXPECT_EQ(router.firstResponder(), view.get());
    // Escape in a drawer field closes only the drawer.
    open(true);
    router.keyDown(key(kc::kEscape));
    EXPECT_FALSE(view->saveDrawerOpen());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(router.firstResponder(), view.get());
}

TEST_F(BrowserInput, TheFieldsFollowTheZoom) {
    view->openBrowserWithSaveDrawer(true, 2.0f, 0, inst.get());
    struct Case {
        brunmoor::ui::TextField* field;
        brunmoor::platform::RectF design;
        double fontSize;
        const char* placeholder;
    };
    // Frames and font sizes are given as they are at scale 1. At scale 2 the search field's x of
    // 20 becomes 40 and its font of 11.4 becomes 22.8.
    const Case cases[] = {
        {&view->searchField(), {20, 14, 268, 28}, 11.4, "Search 72 factory & user presets..."},
        {&view->saveNameField(), {114, 126, 356, 26}, 11.2, "Preset Name (e.g. Velvet Lead Plate)"},
        {&view->saveNotesField(), {536, 126, 348, 26}, 10.8, "Optional studio notes / mix context..."},
    };
    for (const Case& c : cases) {
        const brunmoor::platform::RectF f = c.field->frame();
        EXPECT_FLOAT_EQ(f.x, 2 * c.design.x);
        EXPECT_FLOAT_EQ(f.y, 2 * c.design.y);
        EXPECT_FLOAT_EQ(f.w, 2 * c.design.w);
        EXPECT_FLOAT_EQ(f.h, 2 * c.design.h);
        EXPECT_DOUBLE_EQ(c.field->style().font.size, 2 * c.fontSize);
        EXPECT_EQ(c.field->placeholder(), c.placeholder);
    }
    EXPECT_EQ(view->saveNameField().style().font.weight, brunmoor::platform::FontWeight::Semibold);
}

TEST(BrowserText, TrimAndCutKeepCharactersWhole) {
    using brunmoor::ui::cutAtCharacterBoundary;
    using brunmoor::ui::trimUnicodeBlanks;
    EXPECT_EQ(trimUnicodeBlanks("\u00A0\u2003 a b\r\n\u3000"), "a b");
    EXPECT_EQ(trimUnicodeBlanks(" \u2028 "), "");
    const std::string word = "Vocals | ";
    std::string notes;
    for (int i = 0; i < 40; ++i) notes += "\uD55C";  // 3 bytes each
    const std::string cut = cutAtCharacterBoundary(word + notes, 95);
    // The prefix takes 9 bytes and leaves 86 of the 95. Only 28 whole three-byte characters fit,
    // which is 84 bytes, so the result has 93 bytes and the 2 left over stay unused.
    EXPECT_EQ(cut.size(), word.size() + 3 * ((95 - word.size()) / 3));
    EXPECT_EQ(cutAtCharacterBoundary("abc", 95), "abc");
    // The emoji takes 4 bytes after the one for the letter. A limit of 4 has room for just 3 of
    // them, so the whole emoji is dropped.
    EXPECT_EQ(cutAtCharacterBoundary("a\U0001F600", 4), "a");
}

TEST_F(BrowserInput, CopyAndPasteGoThroughTheClipboardAndReportFailures) {
    inst->loadPreset(9, false);
    open();
    view->clickAt(500, 30, 1);
    EXPECT_EQ(view->statusKind(), BannerKind::Success);
    const auto text = clipboard->readText();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, inst->exportPresetToClipboardText());

    inst->loadPreset(0, false);
    view->clickAt(560, 30, 1);
    EXPECT_EQ(view->statusKind(), BannerKind::Success);
    EXPECT_EQ(view->statusBanner(), "\u2713 Imported clipboard preset: " + inst->activePresetCleanName());
    EXPECT_EQ(syncs, 1);
    // A pasted preset has no row: no card lit, the cursor stays where it was.
    ASSERT_TRUE(clipboard->writeText("not a preset"));
    view->clickAt(560, 30, 1);
    EXPECT_EQ(view->statusBanner(),
              "\u2715 Clipboard does not contain a valid <OrvalisPreset v=\"1.0\" .../> block.");

    RefusingClipboard refusing;
    view->setClipboard(&refusing);
    view->clickAt(500, 30, 1);
    EXPECT_EQ(view->statusBanner(), "\u2715 Could not write to the clipboard.");
    EXPECT_EQ(view->statusKind(), BannerKind::Warning);
}

TEST_F(BrowserInput, ADamagedFileIsReportedAndNotLoaded) {
    ASSERT_TRUE(inst->saveUserPreset("Broken", "User"));
    inst->loadPreset(0, false);
    open();
    const auto file = BrunmoorPluginInstance::getUserPresetsDir() / "Broken.ovxpreset";
    // The damage is done after open(), so the row was listed from an intact file and the failure
    // appears only on loading.
    std::string bytes = readText(file);
    bytes[bytes.size() - 10] ^= 0x5A;  // the checksum no longer matches
    writeText(file, bytes);
    click(cardAt(0));
    // The callback never ran: the view finds the damage before it asks for the load.
    EXPECT_TRUE(loadedFiles.empty());
    EXPECT_EQ(view->statusBanner(), "\u2715 Could not load 'Broken' (damaged file).");
    EXPECT_EQ(view->statusKind(), BannerKind::Warning);
}

TEST_F(BrowserInput, InitLeavesNoRowActiveAndSteppingWraps) {
    open();
    view->clickAt(360, 30, 1);
    EXPECT_EQ(view->statusBanner(), "\u2713 Loaded Init \u2014 Clean Studio Slate (neutral starting patch).");
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(brunmoor::ui::findActiveUnifiedPresetIndex(view->entries(), inst.get(), 0), -1);
    // Nothing active: stepping loads row 0; then -1 wraps to the last row.
    EXPECT_TRUE(view->stepFilteredPresetByDelta(-1));
    // The callback has now loaded row 0 into the instance, which gives the next step a row to
    // count from: 0 - 1 wraps to 71, then 71 + 1 wraps to 0.
    EXPECT_EQ(selected.back().first, 0);
    EXPECT_TRUE(view->stepFilteredPresetByDelta(-1));
    EXPECT_EQ(selected.back().first, 71);
    EXPECT_TRUE(view->stepFilteredPresetByDelta(1));
    EXPECT_EQ(selected.back().first, 0);
    // This view was never opened and has no instance or callbacks, so a step has to report false
    // and do nothing.
    PresetBrowserView lone(EditorFlavor::Plugin);
    EXPECT_FALSE(lone.stepFilteredPresetByDelta(1));
}

}  // namespace
