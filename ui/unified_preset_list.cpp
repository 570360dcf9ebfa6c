/*
 * Turns user preset summaries and the factory table into rows of one shape and finds or steps
 * positions among them. User presets are filtered here by keepUserPreset; factory ones go through
 * dsp::filterPresets, with only the favourites test added. A row index belongs to the list it was
 * computed from, so a rebuilt list needs a new lookup of the active row. Favourite flags and the
 * active stem are read under the instance's stateMutex_, taken briefly for each read and not held
 * across a build.
 */
#include "ui/unified_preset_list.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "dsp/state/factory_presets.h"
#include "plugin/brunmoor_plugin_instance.h"

namespace brunmoor::ui {

namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

plugin::BrunmoorPluginInstance* mutableInstance(const plugin::BrunmoorPluginInstance* instance) {
    // Only the mutex is taken through this; no state changes.
    return const_cast<plugin::BrunmoorPluginInstance*>(instance);
}

// Locks for one flag at a time, so the caller must not already hold stateMutex_, which is not
// recursive. Without an instance nothing is a favourite.
bool factoryFavorite(const plugin::BrunmoorPluginInstance* instance, int index) {
    if (!instance || index < 0 || index >= dsp::kFactoryPresetCount) return false;
    std::lock_guard<std::mutex> lock(mutableInstance(instance)->stateMutex_);
    return instance->favoriteFlags_[static_cast<std::size_t>(index)];
}

UnifiedPresetBrowserEntry userRow(const plugin::UserPresetSummary& s) {
    UnifiedPresetBrowserEntry e;
    e.isUser = true;
    e.factoryIndex = -1;
    e.user = s;
    e.name = s.name;
    e.categoryLabel = "USER \u2022 " + (s.category.empty() ? std::string("Custom") : s.category);
    e.tags = s.rawCategory;
    e.description = s.notes.empty() ? std::string(plugin::kUserPresetDefaultNotes) : s.notes;
    e.favorite = s.favorite;
    return e;
}

UnifiedPresetBrowserEntry factoryRow(int index, bool favorite) {
    const dsp::FactoryPreset& p = dsp::getFactoryPresets()[static_cast<std::size_t>(index)];
    UnifiedPresetBrowserEntry e;
    e.factoryIndex = index;
    e.name = p.name;
    // Keeps the label lookup within the six categories: a stored 7 would be shown as category 5.
    const int cat = std::clamp(static_cast<int>(p.category), 0, 5);
    e.categoryLabel = dsp::presetCategoryName(static_cast<dsp::PresetCategory>(cat));
    e.tags = p.tags;
    e.description = p.description;
    e.favorite = favorite;
    return e;
}

// The tests combine, so a preset must pass each one that applies; the filters -1 and 6 skip both
// category tests. Notes are matched as stored, so the default text shown for empty notes cannot be
// found by searching.
bool keepUserPreset(const plugin::UserPresetSummary& s, int category, std::string_view tag, std::string_view query) {
    if (category == kPresetFilterFavorites && !s.favorite) return false;
    // A substring test, so filter 1 ("Drums") also keeps a category such as "Live drums".
    if (category >= 0 && category <= 5 && !containsIgnoringAsciiCase(s.category, userCategoryWord(category)))
        return false;
    if (!tag.empty() && !containsIgnoringAsciiCase(s.rawCategory, tag) && !containsIgnoringAsciiCase(s.notes, tag))
        return false;
    if (!query.empty() && !containsIgnoringAsciiCase(s.name, query) && !containsIgnoringAsciiCase(s.category, query) &&
        !containsIgnoringAsciiCase(s.rawCategory, query) && !containsIgnoringAsciiCase(s.notes, query))
        return false;
    return true;
}

}  // namespace

std::string_view userCategoryWord(int category) {
    static constexpr std::string_view kWords[] = {"Vocals", "Drums", "Synths", "Guitars", "Cinematic", "Mix Bus"};
    if (category < 0 || category > 5) return {};
    return kWords[category];
}

bool containsIgnoringAsciiCase(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;
    // Only A-Z are folded; the bytes of other UTF-8 characters must match exactly, so a capital
    // and a small accented letter differ.
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                          [](char a, char b) { return foldAscii(a) == foldAscii(b); });
    return it != haystack.end();
}

std::vector<UnifiedPresetBrowserEntry> buildUnifiedFilteredPresetList(const plugin::BrunmoorPluginInstance* instance,
                                                                      int category, const char* tag,
                                                                      const std::string& query) {
    return buildUnifiedFilteredPresetList(instance, instance ? instance->listUserPresets()
                                                             : std::vector<plugin::UserPresetSummary>{},
                                          category, tag, query);
}

std::vector<UnifiedPresetBrowserEntry> buildUnifiedFilteredPresetList(
    const plugin::BrunmoorPluginInstance* instance, const std::vector<plugin::UserPresetSummary>& userPresets,
    int category, const char* tag, const std::string& query) {
    // A string_view must not be built from a null pointer; an empty tag filters nothing.
    const std::string_view tagText = tag ? std::string_view(tag) : std::string_view();
    std::vector<UnifiedPresetBrowserEntry> out;
    if (instance) {
        for (const plugin::UserPresetSummary& s : userPresets)
            if (keepUserPreset(s, category, tagText, query)) out.push_back(userRow(s));
    }
    if (category == kPresetFilterUserOnly) return out;
    // Favourites (-2) asks for all categories here, and the loop then drops the rows that are not
    // starred.
    const int factoryCategory = (category >= 0 && category <= 5) ? category : -1;
    for (int index : dsp::filterPresets(factoryCategory, tagText, query)) {
        const bool favorite = factoryFavorite(instance, index);
        if (category == kPresetFilterFavorites && !favorite) continue;
        if (index < 0 || index >= dsp::kFactoryPresetCount) continue;
        out.push_back(factoryRow(index, favorite));
    }
    return out;
}

std::string userPresetFileStem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

int findActiveUnifiedPresetIndex(const std::vector<UnifiedPresetBrowserEntry>& entries,
                                 const plugin::BrunmoorPluginInstance* instance, int activePreset) {
    std::string stem;
    bool rowless = false;
    int factoryIndex = activePreset;
    if (instance) {
        {
            std::lock_guard<std::mutex> lock(mutableInstance(instance)->stateMutex_);
            stem = instance->activeUserPresetStem_;
            // A name without a stem: Init, clipboard text or a file from
            // elsewhere is playing, none of which has a row.
            rowless = stem.empty() && !instance->customUserPresetName_.empty();
        }
        // With an instance the activePreset argument is ignored.
        factoryIndex = std::clamp(instance->currentPreset_.load(), 0, dsp::kFactoryPresetCount - 1);
    }
    if (entries.empty() || rowless) return -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const UnifiedPresetBrowserEntry& e = entries[i];
        // An active stem whose row was filtered out ends in -1; it does not fall back to a factory
        // row.
        if (!stem.empty()) {
            if (e.isUser && userPresetFileStem(e.user.path) == stem) return static_cast<int>(i);
        } else if (!e.isUser && e.factoryIndex == factoryIndex) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int steppedPresetRow(int active, int delta, int count) {
    if (count <= 0) return -1;
    if (active < 0) return 0;
    const long long n = count;
    // The remainder can be negative, hence the added n: from row 0 by -1 in 5 rows, -1 % 5 is -1,
    // plus 5 gives 4. The wider type keeps active + delta from overflowing.
    return static_cast<int>(((static_cast<long long>(active) + delta) % n + n) % n);
}

}  // namespace brunmoor::ui
