// ctest-labels: editor
// The browser's unified list under a private HOME: user rows before factory
// rows, the category, tag and search filters, the active row, stepping.

#include "ui/unified_preset_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dsp/state/factory_presets.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/env_sandbox.h"

namespace {

using brunmoor::plugin::BrunmoorPluginInstance;
using brunmoor::ui::UnifiedPresetBrowserEntry;
using brunmoor::ui::buildUnifiedFilteredPresetList;
using brunmoor::ui::findActiveUnifiedPresetIndex;

// Checks which rows the unified preset list holds, in what order, and which of them counts as
// active. The fixture saves four user presets in a sandboxed environment, and the tests build
// lists from that instance with a category, a tag and a query, then compare names, flags and
// factory indexes. Lists are snapshots: a test that changes presets or favourites builds a new one
// before looking at the rows. Two tests need no fixture, one for a null instance and one for the
// row-stepping arithmetic.
std::vector<std::string> names(const std::vector<UnifiedPresetBrowserEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
}

// Keeps list order, so comparing the result checks the sorting of the user rows as well as their
// presence.
std::vector<std::string> userNames(const std::vector<UnifiedPresetBrowserEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        if (r.isUser) out.push_back(r.name);
    return out;
}

class UnifiedList : public orvalis_test::EnvSandbox {
protected:
    // The sandbox has to be set up before the instance exists, which is why the instance is
    // created here and not as a plain member. The presets are saved out of alphabetical order so
    // that a sorted list cannot come about by chance.
    void SetUp() override {
        EnvSandbox::SetUp();
        inst = std::make_unique<BrunmoorPluginInstance>();
        ASSERT_TRUE(inst->saveUserPreset("Warm Vox", "Vocals | bright plate on lead"));
        ASSERT_TRUE(inst->saveUserPreset("Kit Room", "Drums"));
        ASSERT_TRUE(inst->saveUserPreset("Odd One", "User"));
        ASSERT_TRUE(inst->saveUserPreset("Bare", ""));
        // Gives the tests a known factory preset as the starting point, whatever the saves left
        // active.
        inst->loadPreset(0, false);
    }
    std::unique_ptr<BrunmoorPluginInstance> inst;
};

TEST_F(UnifiedList, UserRowsComeFirstSortedThenFactoryRowsInTableOrder) {
    const auto rows = buildUnifiedFilteredPresetList(inst.get(), -1, nullptr, "");
    // Stops the test on a wrong size, because the fixed row indexes below would run past the end.
    ASSERT_EQ(rows.size(), 4u + 72u);
    EXPECT_EQ(userNames(rows), (std::vector<std::string>{"Bare", "Kit Room", "Odd One", "Warm Vox"}));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(rows[i].isUser);
    for (int i = 0; i < 72; ++i) {
        EXPECT_FALSE(rows[4 + i].isUser);
        EXPECT_EQ(rows[4 + i].factoryIndex, i);
    }
    const UnifiedPresetBrowserEntry& bare = rows[0];
    EXPECT_EQ(bare.factoryIndex, -1);
    // Saved with empty notes, so the expected label takes the category from the entry itself, and
    // the description falls back to a fixed text.
    EXPECT_EQ(bare.categoryLabel, "USER \u2022 " + bare.user.category);
    EXPECT_EQ(bare.description, "User Custom Preset (.ovxpreset)");
    const UnifiedPresetBrowserEntry& vox = rows[3];
    // The notes split at the bar: the part before it is the category in the label, the part after
    // it the description, while tags keeps the whole string.
    EXPECT_EQ(vox.categoryLabel, "USER \u2022 Vocals");
    EXPECT_EQ(vox.tags, "Vocals | bright plate on lead");
    EXPECT_EQ(vox.description, "bright plate on lead");
    EXPECT_EQ(rows[4].name, brunmoor::dsp::getFactoryPresets()[0].name);
    EXPECT_EQ(rows[4].categoryLabel, "Vocals");
}

TEST_F(UnifiedList, FiltersSelectTheExpectedUserRows) {
    struct Case {
        // In these tests -1 means no category filter, 6 the user rows alone and -2 the favourites.
        // A null tag or an empty query filters nothing.
        int category;
        const char* tag;
        std::string query;
        std::vector<std::string> users;
        // True demands at least one factory row. False demands nothing by itself; the absence of
        // factory rows is checked only for category 6 and the query that matches nothing.
        bool factoryRows;
    };
    const std::vector<Case> cases = {
        {0, nullptr, "", {"Warm Vox"}, true},
        {1, nullptr, "", {"Kit Room"}, true},
        {2, nullptr, "", {}, true},
        {6, nullptr, "", {"Bare", "Kit Room", "Odd One", "Warm Vox"}, false},
        {-1, "Plate", "", {"Warm Vox"}, true},       // the notes say "plate"
        {-1, nullptr, "LEAD", {"Warm Vox"}, false},   // a word of the notes, any case
        {-1, nullptr, "lead", {"Warm Vox"}, false},
        {-1, nullptr, "kit", {"Kit Room"}, false},
        {-1, nullptr, "zzz-nothing", {}, false},
        {6, "Plate", "", {"Warm Vox"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "category " << c.category << " tag " << (c.tag ? c.tag : "-") << " query "
                                        << c.query);
        const auto rows = buildUnifiedFilteredPresetList(inst.get(), c.category, c.tag, c.query);
        EXPECT_EQ(userNames(rows), c.users);
        // Rows beyond the expected user rows must be factory rows, which holds once the comparison
        // above has passed.
        const bool anyFactory = rows.size() > c.users.size();
        if (c.category == 6 || c.query == "zzz-nothing") {
            EXPECT_FALSE(anyFactory);
        }
        if (c.factoryRows) {
            EXPECT_TRUE(anyFactory);
        }
    }
    // The factory part matches the factory filter exactly, upper or lower case.
    const auto upper = buildUnifiedFilteredPresetList(inst.get(), 4, "Plate", "DARK");
    const auto lower = buildUnifiedFilteredPresetList(inst.get(), 4, "plate", "dark");
    EXPECT_EQ(names(upper), names(lower));
    // Equal sizes also mean that no user row got through this filter.
    EXPECT_EQ(upper.size(), brunmoor::dsp::filterPresets(4, "Plate", "dark").size());
}

TEST_F(UnifiedList, FavouritesListOnlyStarredRowsOfBothKinds) {
    EXPECT_TRUE(buildUnifiedFilteredPresetList(inst.get(), -2, nullptr, "").empty());
    // User favourites are keyed by file stem, where the space in "Kit Room" became an underscore;
    // factory favourites are keyed by index.
    inst->toggleUserPresetFavorite("Kit_Room");
    inst->toggleFactoryPresetFavorite(5);
    const auto rows = buildUnifiedFilteredPresetList(inst.get(), -2, nullptr, "");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].isUser && rows[0].favorite);
    EXPECT_EQ(rows[0].name, "Kit Room");
    EXPECT_EQ(rows[1].factoryIndex, 5);
    EXPECT_TRUE(rows[1].favorite);
}

TEST(UnifiedListWithoutInstance, HoldsFactoryRowsOnlyNoneStarred) {
    const auto all = buildUnifiedFilteredPresetList(nullptr, -1, nullptr, "");
    ASSERT_EQ(all.size(), 72u);
    for (const auto& r : all) EXPECT_FALSE(r.isUser || r.favorite);
    EXPECT_TRUE(buildUnifiedFilteredPresetList(nullptr, -2, nullptr, "").empty());
    EXPECT_TRUE(buildUnifiedFilteredPresetList(nullptr, 6, nullptr, "").empty());
    // Without an instance the last argument names the active factory preset. In this unfiltered
    // list row and factory index agree, so 9 gives row 9; an empty list gives -1.
    EXPECT_EQ(findActiveUnifiedPresetIndex(all, nullptr, 9), 9);
    EXPECT_EQ(findActiveUnifiedPresetIndex({}, nullptr, 9), -1);
}

TEST_F(UnifiedList, TheActiveRowFollowsTheFileStemOrTheFactoryPreset) {
    // Two user presets with one display name: the stem tells them apart.
    ASSERT_TRUE(inst->saveUserPreset("Twin", "User"));
    const auto dir = BrunmoorPluginInstance::getUserPresetsDir();
    // The copy keeps the display name stored in the file and differs only in its stem, so a lookup
    // by name could pick the wrong row.
    std::filesystem::copy_file(dir / "Twin.ovxpreset", dir / "Twin copy.ovxpreset");
    auto rows = buildUnifiedFilteredPresetList(inst.get(), -1, nullptr, "");
    ASSERT_TRUE(inst->loadUserPresetFile(dir / "Twin copy.ovxpreset"));
    int a = findActiveUnifiedPresetIndex(rows, inst.get(), 0);
    ASSERT_GE(a, 0);
    EXPECT_EQ(brunmoor::ui::userPresetFileStem(rows[a].user.path), "Twin copy");

    // Filtered out: no row, even though the factory row of currentPreset_ is listed.
    rows = buildUnifiedFilteredPresetList(inst.get(), 1, nullptr, "");
    EXPECT_EQ(findActiveUnifiedPresetIndex(rows, inst.get(), 0), -1);

    // A factory preset: its row; the argument is not used with an instance.
    inst->loadPreset(7, false);
    rows = buildUnifiedFilteredPresetList(inst.get(), -1, nullptr, "");
    a = findActiveUnifiedPresetIndex(rows, inst.get(), 3);
    ASSERT_GE(a, 0);
    EXPECT_EQ(rows[a].factoryIndex, 7);
}

TEST_F(UnifiedList, AfterInitOrAClipboardPasteNoRowIsActive) {
    inst->loadPreset(7, false);
    // Exported while preset 7 is loaded, before the init preset replaces it.
    const std::string text = inst->exportPresetToClipboardText();
    const auto rows = buildUnifiedFilteredPresetList(inst.get(), -1, nullptr, "");
    inst->loadInitPreset(false);
    EXPECT_EQ(findActiveUnifiedPresetIndex(rows, inst.get(), 7), -1);
    // Makes a factory row active again; otherwise the -1 after the paste could simply be left over
    // from the init preset.
    inst->loadPreset(7, false);
    ASSERT_TRUE(inst->importPresetFromClipboardText(text));
    EXPECT_EQ(findActiveUnifiedPresetIndex(rows, inst.get(), 7), -1);
}

TEST(UnifiedListStepping, WrapsAtBothEndsAndStartsAtRowZero) {
    struct Case {
        int active, delta, count, expected;
    };
    // Stepping wraps modulo the count: 0 - 1 in 5 rows gives 4, and 3 - 13 = -10 gives 0. With no
    // active row (-1) either direction lands on row 0, where plain arithmetic would take -1 - 1 to
    // row 3. An empty list gives -1.
    const Case cases[] = {
        {4, 1, 5, 0}, {0, -1, 5, 4}, {2, 1, 5, 3}, {-1, -1, 5, 0}, {-1, 1, 5, 0},
        {0, 1, 1, 0}, {3, -13, 5, 0}, {0, 0, 0, -1}, {1, 2, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(brunmoor::ui::steppedPresetRow(c.active, c.delta, c.count), c.expected)
            << c.active << " " << c.delta << " " << c.count;
}

}  // namespace
