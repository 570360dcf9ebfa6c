#pragma once
// User preset files in the "Presets" folder of the application data folder:
// writing, listing, reading and deleting them. The instance's operations
// (saveUserPreset, listUserPresets, ...) are built on these.

#include "plugin/user_preset_record.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brunmoor::plugin {

inline constexpr std::string_view kUserPresetsFolderName = "Presets";
inline constexpr std::size_t kUserPresetMaxFileBytes = 65536;
inline constexpr std::size_t kMaxListedUserPresets = 1024;
inline constexpr std::size_t kMaxVisitedPresetEntries = 8192;
inline constexpr std::string_view kUserPresetDefaultNotes = "User Custom Preset (.ovxpreset)";
inline constexpr std::string_view kUncategorisedUserPreset = "User";

// One listed user preset file.
struct UserPresetSummary {
    std::string name;         // the record's name
    std::string rawCategory;  // the record's category text as stored
    std::string category;     // see splitUserPresetCategory
    std::string notes;
    std::string path;         // full path of the file
    bool favorite = false;    // its stem is a user favourite
};

// getAppDataDirectory()/"Presets", created with its parents (mode 0700) when
// missing; creation errors are ignored. Empty when there is no data folder.
std::filesystem::path getUserPresetsDir();

// "cat | notes" gives category "cat" (trailing blanks removed) and notes
// "notes" (leading blanks removed); a text without "|" is the category with
// the default notes; an empty text gives category "User" and no notes.
void splitUserPresetCategory(std::string_view raw, std::string& category, std::string& notes);

// The preset files directly in `dir`, sorted by name (byte order). Taken are
// regular files with the exact extension ".ovxpreset", exactly 436 bytes,
// starting with the magic (the CRC is not checked here). The scan ends after
// 1,024 summaries or 8,192 visited entries, and quietly on any error.
// `isFavorite` (may be empty) is asked with each file's stem.
std::vector<UserPresetSummary> listUserPresetsIn(const std::filesystem::path& dir,
                                                 const std::function<bool(const std::string&)>& isFavorite);

// Writes the record to dir/stem.ovxpreset atomically, replacing a file of
// that name (a symbolic link there is replaced, not followed). A failed write
// leaves the old file and returns false.
bool writeUserPresetFile(const std::filesystem::path& dir, std::string_view stem,
                         const UserPresetBytes& bytes);

// Reads and checks an untrusted preset file: opened without blocking, a
// regular file of at most 65,536 bytes (checked on the open descriptor),
// then decodeUserPresetRecord. `out` changes only on success.
bool readUserPresetFile(const std::filesystem::path& file, UserPresetRecord& out);

// Whether `file` lies directly in `dir`, comparing the weakly canonical
// forms of `dir` and of the file's folder (the file itself is not resolved).
// False when `dir` is empty.
bool isDirectlyInside(const std::filesystem::path& dir, const std::filesystem::path& file);

// Deletes `file` when its extension is exactly ".ovxpreset", it lies directly
// in `dir`, and it is a regular file or a symbolic link (the link itself is
// removed; a directory never is). False otherwise or on any error.
bool deleteUserPresetFileIn(const std::filesystem::path& dir, const std::filesystem::path& file);

}  // namespace brunmoor::plugin
