#pragma once
// The browser's one list of user and factory presets: built from the
// instance's user preset files and the factory table through a category, a
// tag and a search text, the row of the active preset, and stepping through
// the list with wrap-around (browser arrows, toolbar previous/next).

#include <string>
#include <string_view>
#include <vector>

#include "plugin/user_presets.h"

namespace brunmoor::plugin {
class BrunmoorPluginInstance;
}

namespace brunmoor::ui {

// Category filter values; 0..5 select one preset category.
inline constexpr int kPresetFilterAll = -1;
inline constexpr int kPresetFilterFavorites = -2;
inline constexpr int kPresetFilterUserOnly = 6;

struct UnifiedPresetBrowserEntry {
    bool isUser = false;
    int factoryIndex = -1;                 // 0..71 for factory rows
    plugin::UserPresetSummary user;        // user rows only
    std::string name;
    std::string categoryLabel;             // "USER • Drums" or the factory category's name
    std::string tags;                      // user: raw category text; factory: its tags
    std::string description;
    bool favorite = false;
};

// The word a user preset's category must contain for filters 0..5 (also the
// word the save drawer stores). Empty outside 0..5.
std::string_view userCategoryWord(int category);

// Whether `needle` occurs in `haystack`, ASCII letters compared without case.
bool containsIgnoringAsciiCase(std::string_view haystack, std::string_view needle);

// User rows first (sorted by name as listed), then factory rows in table
// order. `instance` may be null (factory rows only, none starred); `tag` may
// be null.
std::vector<UnifiedPresetBrowserEntry> buildUnifiedFilteredPresetList(const plugin::BrunmoorPluginInstance* instance,
                                                                      int category, const char* tag,
                                                                      const std::string& query);

// The same from a listing the caller already holds (`userPresets`, as
// listUserPresets returns it), so a filter change needs no folder scan.
std::vector<UnifiedPresetBrowserEntry> buildUnifiedFilteredPresetList(
    const plugin::BrunmoorPluginInstance* instance, const std::vector<plugin::UserPresetSummary>& userPresets,
    int category, const char* tag, const std::string& query);

// The stem of a user preset file path ("a/b/Warm Vox.ovxpreset" -> "Warm Vox").
std::string userPresetFileStem(const std::string& path);

// The row of the active preset, or -1. With an instance: the user row whose
// file stem is the active stem; with no stem, the factory row of the current
// factory preset, unless a preset without a row is active (Init, clipboard
// text, a file from elsewhere), which gives -1. Without an instance the
// factory row of `activePreset`.
int findActiveUnifiedPresetIndex(const std::vector<UnifiedPresetBrowserEntry>& entries,
                                 const plugin::BrunmoorPluginInstance* instance, int activePreset);

// The row `delta` rows away from `active` in a list of `count` rows, wrapping
// at both ends; row 0 when nothing is active; -1 for an empty list.
int steppedPresetRow(int active, int delta, int count);

}  // namespace brunmoor::ui
