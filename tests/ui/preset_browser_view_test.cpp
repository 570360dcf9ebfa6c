// ctest-labels: editor
// The preset browser drawn on the recorder under a private HOME: tabs with
// the user count, the grid and its clamps, the save drawer, the footer and
// the banner.

#include "ui/preset_browser_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dsp/state/factory_presets.h"
#include "platform/graphics/recording_canvas.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/env_sandbox.h"
#include "recorded_ops.h"

namespace {

using brunmoor::platform::RecordingCanvas;
using brunmoor::plugin::BrunmoorPluginInstance;
using brunmoor::ui::BannerKind;
using brunmoor::ui::EditorFlavor;
using brunmoor::ui::PresetBrowserView;
using editor_test::firstText;
using editor_test::sameColour;

// The tests draw a view onto a recorder and look up the recorded text, so wording, position and
// colour are checked without rendering pixels. Each test makes its own view, while the instance is
// shared through the fixture.
class Browser : public orvalis_test::EnvSandbox {
protected:
    void SetUp() override {
        EnvSandbox::SetUp();
        inst = std::make_unique<BrunmoorPluginInstance>();
        inst->loadPreset(0, false);
    }
    // Numbers start at 10 so that the names keep two digits: a count of 23 gives Mine 10 to Mine
    // 32. Saving makes a preset active, so factory preset 0 is loaded again at the end.
    void saveUsers(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "Mine " + std::to_string(10 + i);
            ASSERT_TRUE(inst->saveUserPreset(name.c_str(), "Drums"));
        }
        inst->loadPreset(0, false);
    }
    // The operations are returned by value because the canvas ends with this call. Tests that read
    // the fields of a found operation keep the vector in a local while they use the pointer from
    // firstText.
    std::vector<brunmoor::platform::DrawOp> drawn(PresetBrowserView& v) {
        RecordingCanvas c;
        v.draw(c);
        return c.ops();
    }
    std::unique_ptr<BrunmoorPluginInstance> inst;
};

TEST_F(Browser, ClassNameFollowsTheFlavour) {
    EXPECT_EQ(PresetBrowserView(EditorFlavor::Plugin).className(), "OrvalisPresetBrowserView_VST3ZYN");
    EXPECT_EQ(PresetBrowserView(EditorFlavor::Application).className(), "OrvalisPresetBrowserView_APP");
}

TEST_F(Browser, UserTabCountsTheFilesOfTheLastRebuild) {
    PresetBrowserView none(EditorFlavor::Plugin);
    // Without an instance there are no user files to count, and the tab has to show 0 and still
    // draw.
    none.updateScaleLayout(1.0f, 0, nullptr);
    EXPECT_NE(firstText(drawn(none), "\U0001F464 User (0)"), nullptr);

    saveUsers(3);
    PresetBrowserView v(EditorFlavor::Plugin);
    v.openBrowserWithSaveDrawer(false, 1.0f, 0, inst.get());
    v.setSelectedCategory(2);  // filtered out: the count still counts every file
    EXPECT_NE(firstText(drawn(v), "\U0001F464 User (3)"), nullptr);
    // A file added later shows only after the next rebuild (no scan per draw).
    ASSERT_TRUE(inst->saveUserPreset("Later", "User"));
    EXPECT_NE(firstText(drawn(v), "\U0001F464 User (3)"), nullptr);
    v.rebuildFilterList();
    EXPECT_NE(firstText(drawn(v), "\U0001F464 User (4)"), nullptr);
}

TEST_F(Browser, ScrollAndCursorStayInsideTheList) {
    // 72 factory rows = 36 grid rows: offsets 0..25 closed, 0..29 with the drawer.
    struct Case {
        bool drawer;
        int offset, expectedOffset;
    };
    for (const Case& c : {Case{false, 99, 25}, Case{true, 99, 29}, Case{false, -4, 0}}) {
        PresetBrowserView v(EditorFlavor::Plugin);
        v.updateScaleLayout(1.0f, 0, nullptr);
        v.setSaveDrawerOpen(c.drawer);
        v.setScrollOffsetRows(c.offset);
        // The offset is read after this rebuild, with the drawer state already set, because the
        // limit depends on the visible rows: 36 - 11 = 25 when closed, 36 - 7 = 29 with the
        // drawer.
        v.rebuildFilterList();
        EXPECT_EQ(v.scrollOffsetRows(), c.expectedOffset) << c.drawer << " " << c.offset;
        EXPECT_EQ(v.visibleGridRows(), c.drawer ? 7 : 11);
    }
    // 23 rows (12 grid rows): 0..1 closed, 0..5 with the drawer.
    saveUsers(23);
    PresetBrowserView v(EditorFlavor::Plugin);
    v.openBrowserWithSaveDrawer(false, 1.0f, 0, inst.get());
    v.setSelectedCategory(6);
    ASSERT_EQ(v.entries().size(), 23u);
    v.setScrollOffsetRows(9);
    v.rebuildFilterList();
    // An odd entry still takes a whole row, so 23 entries need 12. With 11 rows visible the limit
    // is 12 - 11 = 1; with the drawer's 7 it is 12 - 7 = 5.
    EXPECT_EQ(v.scrollOffsetRows(), 1);
    v.setSaveDrawerOpen(true);
    v.setScrollOffsetRows(9);
    v.rebuildFilterList();
    EXPECT_EQ(v.scrollOffsetRows(), 5);

    // No active row listed: a cursor past the end is pulled back to the last row.
    v.setCursorEntryIndex(40);
    v.rebuildFilterList();
    EXPECT_EQ(v.cursorEntryIndex(), 22);
    // An empty list: no cursor and a blank footer.
    v.setSearchQuery("nothing-matches-this");
    EXPECT_EQ(v.cursorEntryIndex(), -1);
    const auto ops = drawn(v);
    for (const auto& op : ops) {
        if (op.kind == editor_test::OpKind::TextLine) {
            // The band from 540 to 586 is the footer. With no cursor there is no entry to
            // describe, so text found there would belong to an earlier one.
            EXPECT_FALSE(op.rect.y > 540 && op.rect.y < 586) << op.text;
        }
    }
    EXPECT_NE(firstText(ops, "No presets match this filter \u2014 click [Reset] or [\U0001F4BE Save Preset...] to "
                             "create one."),
              nullptr);
}

TEST_F(Browser, TheActiveFactoryRowHoldsTheCursorAndIsScrolledIntoView) {
    inst->loadPreset(40, false);
    PresetBrowserView v(EditorFlavor::Plugin);
    v.openBrowserWithSaveDrawer(false, 1.0f, 40, inst.get());
    EXPECT_EQ(v.cursorEntryIndex(), 40);
    // Entry 40 is on grid row 40 / 2 = 20. As the lowest of 11 visible rows it needs an offset of
    // 10, which shows rows 10 to 20.
    EXPECT_EQ(v.scrollOffsetRows(), 20 + 1 - 11);
    const auto* name = firstText(drawn(v), brunmoor::dsp::getFactoryPresets()[40].name);
    ASSERT_NE(name, nullptr);
}

TEST_F(Browser, OpeningTheDrawerPrefillsTheName) {
    struct Case {
        const char* userPreset;  // null: the factory preset 0
        std::string expected;
    };
    const std::string factoryName = brunmoor::dsp::getFactoryPresets()[0].name;
    // The factory preset's name gets the suffix, while a user preset keeps its own, so saving
    // again aims at the same file. My Custom Room shows that a name already containing the word is
    // left as it is.
    for (const Case& c : {Case{nullptr, factoryName + " Custom"}, Case{"Velvet Lead", "Velvet Lead"},
                          Case{"My Custom Room", "My Custom Room"}}) {
        inst->loadPreset(0, false);
        if (c.userPreset) {
            ASSERT_TRUE(inst->saveUserPreset(c.userPreset, "User"));
        }
        PresetBrowserView v(EditorFlavor::Plugin);
        // The old message is planted so that the empty banner checked below proves that opening
        // clears it.
        v.setStatusBanner("old", BannerKind::Warning);
        v.openBrowserWithSaveDrawer(true, 1.0f, 0, inst.get());
        EXPECT_EQ(v.saveNameText(), c.expected);
        EXPECT_TRUE(v.statusBanner().empty());
    }
}

TEST_F(Browser, TheDrawerNamesTheRealPresetsFolderWithHomeAsTilde) {
    PresetBrowserView v(EditorFlavor::Plugin);
    v.openBrowserWithSaveDrawer(true, 1.0f, 0, inst.get());
    const auto ops = drawn(v);
    EXPECT_NE(firstText(ops, "Saved to ~/.local/share/Orvalis/Presets/*.ovxpreset (Press Return to Save, Esc to "
                             "Cancel)"),
              nullptr);
    EXPECT_NE(firstText(ops, "\u25BE Hide Save"), nullptr);
    // The grid starts under the drawer.
    const auto* card = firstText(ops, brunmoor::dsp::getFactoryPresets()[0].name);
    ASSERT_NE(card, nullptr);
    EXPECT_GT(card->rect.y, 252.0);
    // With the drawer open the first card starts at 252 and not at 118, and a card is 34 high, so
    // the two bounds place the name inside the first card.
    EXPECT_LT(card->rect.y, 252.0 + 34.0);
    // A path outside HOME is printed in full, with no tilde.
    EXPECT_EQ(PresetBrowserView::savedToLine("/elsewhere/Presets"),
              "Saved to /elsewhere/Presets/*.ovxpreset (Press Return to Save, Esc to Cancel)");
}

TEST_F(Browser, AnArmedDeleteReadsDelAndTheBannerTakesItsKindsColour) {
    saveUsers(1);
    PresetBrowserView v(EditorFlavor::Plugin);
    v.openBrowserWithSaveDrawer(false, 1.0f, 0, inst.get());
    v.setArmedDeleteEntryIndex(0);
    auto ops = drawn(v);
    const auto* del = firstText(ops, "Del?");
    ASSERT_NE(del, nullptr);
    EXPECT_DOUBLE_EQ(del->font.size, 8.4);
    // The list has a single user preset and factory cards show no bin, so once that one is armed
    // the symbol must be gone from the whole drawing.
    EXPECT_EQ(firstText(ops, "\U0001F5D1"), nullptr);
    v.rebuildFilterList();  // a rebuild disarms
    EXPECT_EQ(v.armedDeleteEntryIndex(), -1);

    struct Case {
        BannerKind kind;
        double r, g, b, a;
    };
    for (const Case& c : {Case{BannerKind::Warning, 1.0, 0.55, 0.38, 1.0}, Case{BannerKind::Success, 0.28, 0.95, 0.72, 1.0},
                          Case{BannerKind::Info, 0.46, 0.84, 0.98, 0.92}}) {
        v.setStatusBanner("Message", c.kind);
        const auto bannerOps = drawn(v);
        const auto* banner = firstText(bannerOps, "Message");
        ASSERT_NE(banner, nullptr);
        // Alpha is compared as well, because Info is drawn at 0.92 while the other two kinds are
        // opaque.
        EXPECT_TRUE(sameColour(banner->color, c.r, c.g, c.b, c.a));
    }
    // An empty message is how the banner is cleared, and the keyboard hints then take its place.
    v.setStatusBanner("", BannerKind::Info);
    EXPECT_NE(firstText(drawn(v), "Keyboard: \u2191/\u2193/\u2190/\u2192 Live Audition  \u2022  Return: Load & Close  "
                                  "\u2022  Esc: Close  \u2022  Double-Click: Load & Close"),
              nullptr);
}

}  // namespace
