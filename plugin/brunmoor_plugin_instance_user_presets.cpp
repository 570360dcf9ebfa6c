// The instance's user presets, favourites and clipboard text, on top of the
// file and text layers (user_presets.h, favorites.h, clipboard_preset_text.h).

#include "plugin/brunmoor_plugin_instance.h"

#include "plugin/clipboard_preset_text.h"
#include "plugin/favorites.h"
#include "plugin/preset_names.h"

#include <algorithm>

namespace brunmoor::plugin {
namespace {

namespace fs = std::filesystem;

// Keeps the index inside favoriteFlags_, which has kFavoriteFactoryCount entries.
int clampedFactoryIndex(int index) { return std::clamp(index, 0, kFavoriteFactoryCount - 1); }

}  // namespace

fs::path BrunmoorPluginInstance::getUserPresetsDir() { return plugin::getUserPresetsDir(); }

// The file is written before the active name, stem and dirty flag change, so a failed write leaves
// the previous preset active. An exception is turned into false.
bool BrunmoorPluginInstance::saveUserPreset(const char* name, const char* category) {
    try {
        if (name == nullptr || name[0] == '\0') return false;
        UserPresetRecord record;
        record.name = name;
        record.category = category != nullptr ? category : "";
        record.params = buildEngineParams();
        const PickupPositions pick = requestedPickups();
        record.pickXL = pick.xL;
        record.pickYL = pick.yL;
        record.pickXR = pick.xR;
        record.pickYR = pick.yR;
        const std::string stem = makeUserPresetStem(name);
        if (!writeUserPresetFile(getUserPresetsDir(), stem, encodeUserPresetRecord(record))) return false;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            // The shown name is the cleaned, length-limited text, while the stem built from the
            // same name identifies the file.
            customUserPresetName_ = sanitizePresetText(record.name, kUserPresetTextMaxBytes);
            activeUserPresetStem_ = stem;
        }
        presetDirty_.store(false);
        return true;
    } catch (...) {
        return false;
    }
}

// Nothing is applied until the file has been read successfully. loadStoredPreset then adds the
// undo step and the mix lock.
bool BrunmoorPluginInstance::loadUserPresetFile(const fs::path& file) {
    try {
        UserPresetRecord record;
        if (!readUserPresetFile(file, record)) return false;
        // The stem names the preset for favourites and deletion, which only
        // ever look in the presets folder.
        const std::string stem = isDirectlyInside(getUserPresetsDir(), file) ? file.stem().string() : std::string();
        loadStoredPreset(record.params, record.pickXL, record.pickYL, record.pickXR, record.pickYR, record.name,
                         stem);
        return true;
    } catch (...) {
        return false;
    }
}

// The stems are copied under the lock so that the folder is listed without holding it. The
// callback refers to that local copy, so it must not be kept past the call.
std::vector<UserPresetSummary> BrunmoorPluginInstance::listUserPresets() const {
    try {
        std::vector<std::string> stems;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            stems = userFavoriteStems_;
        }
        return userPresetListing_.list(getUserPresetsDir(), [&stems](const std::string& stem) {
            return std::find(stems.begin(), stems.end(), stem) != stems.end();
        });
    } catch (...) {
        return {};
    }
}

// The in-memory state changes only after the file is deleted. If it was the active preset, its
// stem is dropped but the name stays, and the display name gains its " *".
bool BrunmoorPluginInstance::deleteUserPresetFile(const fs::path& file) {
    try {
        if (!deleteUserPresetFileIn(getUserPresetsDir(), file)) return false;
        const std::string stem = file.stem().string();
        bool wasActive = false;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            if (!activeUserPresetStem_.empty() && activeUserPresetStem_ == stem) {
                activeUserPresetStem_.clear();
                wasActive = true;
            }
        }
        if (wasActive) presetDirty_.store(true);  // the values now belong to no file
        return true;
    } catch (...) {
        return false;
    }
}

// The disk is read before stateMutex_ is taken, so slow file access does not hold up other users
// of the lock.
void BrunmoorPluginInstance::loadFavoritesFromDisk() {
    FavoriteLists lists = readFavoritesFromDisk();
    std::lock_guard<std::mutex> lock(stateMutex_);
    favoriteFlags_ = lists.factory;
    userFavoriteStems_ = std::move(lists.userStems);
}

// Writes the in-memory lists without re-reading the files. A single star goes through
// changeFavoritesOnDisk instead, which starts from what is on disk.
bool BrunmoorPluginInstance::saveFavoritesToDisk() const {
    try {
        FavoriteLists lists;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            lists.factory = favoriteFlags_;
            lists.userStems = userFavoriteStems_;
        }
        return writeFavoritesToDisk(lists);
    } catch (...) {
        return false;
    }
}

// updateFavoritesOnDisk has released the file mutex by the time stateMutex_ is taken, so the two
// are not nested. Memory takes over the returned lists, not just the one edit: even after ListFull
// it picks up stars that another instance has written.
FavoritesUpdate BrunmoorPluginInstance::changeFavoritesOnDisk(const std::function<void(FavoriteLists&)>& change) {
    try {
        FavoriteLists lists;
        const FavoritesUpdate outcome = updateFavoritesOnDisk(change, lists);
        std::lock_guard<std::mutex> lock(stateMutex_);
        favoriteFlags_ = lists.factory;
        userFavoriteStems_ = std::move(lists.userStems);
        return outcome;
    } catch (...) {
        return FavoritesUpdate::WriteFailed;
    }
}

// An empty stem belongs to no file and is refused before any disk access.
FavoritesUpdate BrunmoorPluginInstance::toggleUserPresetFavorite(const std::string& stem) {
    if (stem.empty()) return FavoritesUpdate::WriteFailed;
    return changeFavoritesOnDisk([&](FavoriteLists& l) { toggleStemIn(l.userStems, stem); });
}

// An out-of-range index is refused here rather than clamped, so it cannot star a different preset.
bool BrunmoorPluginInstance::toggleFactoryPresetFavorite(int index) {
    if (index < 0 || index >= kFavoriteFactoryCount) return false;
    return changeFavoritesOnDisk([&](FavoriteLists& l) { toggleFactoryIn(l.factory, index); }) ==
           FavoritesUpdate::Written;
}

// A non-empty stem means a user preset is active; otherwise the factory index is used, clamped so
// that 80 would become 71.
bool BrunmoorPluginInstance::toggleActivePresetFavorite() {
    const std::string stem = activeUserPresetStem();
    if (!stem.empty()) return toggleUserPresetFavorite(stem) == FavoritesUpdate::Written;
    return toggleFactoryPresetFavorite(clampedFactoryIndex(currentPreset_.load()));
}

bool BrunmoorPluginInstance::isUserPresetFavorite(const std::string& stem) const {
    if (stem.empty()) return false;
    std::lock_guard<std::mutex> lock(stateMutex_);
    return std::find(userFavoriteStems_.begin(), userFavoriteStems_.end(), stem) != userFavoriteStems_.end();
}

// Both helpers take and release stateMutex_ themselves, so it is locked here only for the last
// read; holding it earlier would deadlock.
bool BrunmoorPluginInstance::isActivePresetFavorited() const {
    const std::string stem = activeUserPresetStem();
    if (!stem.empty()) return isUserPresetFavorite(stem);
    const int index = clampedFactoryIndex(currentPreset_.load());
    std::lock_guard<std::mutex> lock(stateMutex_);
    return favoriteFlags_[static_cast<std::size_t>(index)];
}

std::string BrunmoorPluginInstance::exportPresetToClipboardText() const {
    try {
        const PickupPositions pick = requestedPickups();
        // The display name may end in " *"; buildClipboardPresetText takes that off.
        return buildClipboardPresetText(activePresetDisplayName(), buildEngineParams(), pick.xL, pick.yL, pick.xR,
                                        pick.yR);
    } catch (...) {
        return {};
    }
}

// The empty stem leaves the imported set tied to no file. On a parse failure nothing has changed
// yet, not even the undo ring.
bool BrunmoorPluginInstance::importPresetFromClipboardText(std::string_view text) {
    try {
        ClipboardPreset preset;
        if (!parseClipboardPresetText(text, preset)) return false;
        loadStoredPreset(preset.params, preset.pickXL, preset.pickYL, preset.pickXR, preset.pickYR, preset.name,
                         std::string());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace brunmoor::plugin
