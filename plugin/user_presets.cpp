/*
 * Locates the user presets folder and lists, writes, reads and deletes the files in it. Bytes pass
 * through the record encoding on their way in and out, and deletion first goes through the check
 * that the file lies directly in the folder. The folder, write, read and delete functions catch
 * exceptions and report an empty path or false instead.
 */
#include "plugin/user_presets.h"

#include "plugin/app_data_directory.h"
#include "plugin/atomic_file.h"
#include "plugin/user_preset_listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace brunmoor::plugin {
namespace {

namespace fs = std::filesystem;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const std::uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

fs::path getUserPresetsDir() {
    try {
        const fs::path base = getAppDataDirectory();
        if (base.empty()) return {};
        const fs::path dir = base / kUserPresetsFolderName;
        // mkdir makes a single level, so the data folder has to exist first. Its result is dropped
        // because an existing folder also counts as an error; the path is returned either way.
        if (!ensureAppDataDirectory().empty()) ::mkdir(dir.c_str(), 0700);
        return dir;
    } catch (...) {
        return {};
    }
}

// Cuts at the first bar only: "Hall | a | b" gives "Hall" and "a | b". Blanks are trimmed just
// around that bar. `raw` must not point into `category`, which is overwritten before the notes are
// copied.
void splitUserPresetCategory(std::string_view raw, std::string& category, std::string& notes) {
    const std::size_t bar = raw.find('|');
    if (bar != std::string_view::npos) {
        std::string_view before = raw.substr(0, bar);
        std::string_view after = raw.substr(bar + 1);
        while (!before.empty() && isBlank(before.back())) before.remove_suffix(1);
        while (!after.empty() && isBlank(after.front())) after.remove_prefix(1);
        category = before;
        notes = after;
    } else if (!raw.empty()) {
        category = raw;
        notes = kUserPresetDefaultNotes;
    } else {
        category = kUncategorisedUserPreset;
        notes.clear();
    }
}

std::vector<UserPresetSummary> listUserPresetsIn(const fs::path& dir,
                                                 const std::function<bool(const std::string&)>& isFavorite) {
    UserPresetListing fresh;
    return fresh.list(dir, isFavorite);
}

bool writeUserPresetFile(const fs::path& dir, std::string_view stem, const UserPresetBytes& bytes) {
    try {
        if (dir.empty() || stem.empty()) return false;
        const fs::path file = dir / (std::string(stem) + std::string(kUserPresetExtension));
        // The size is passed along because the record holds NUL bytes, which would end a plain C
        // string early.
        return writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (...) {
        return false;
    }
}

bool readUserPresetFile(const fs::path& file, UserPresetRecord& out) {
    try {
        std::string bytes;
        if (readFileBounded(file, kUserPresetMaxFileBytes, bytes) != ReadStatus::Ok) return false;
        return decodeUserPresetRecord(bytesOf(bytes), bytes.size(), out);
    } catch (...) {
        return false;
    }
}

bool isDirectlyInside(const fs::path& dir, const fs::path& file) {
    try {
        if (dir.empty() || file.empty()) return false;
        std::error_code ec;
        const fs::path canonicalDir = fs::weakly_canonical(dir, ec);
        if (ec || canonicalDir.empty()) return false;
        // Only the parent is resolved, so a link inside `dir` counts by where it sits and not by
        // its target. For dir "/a/Presets", the file "/a/Presets/../x.ovxpreset" has the parent
        // "/a" and is refused.
        const fs::path parent = fs::weakly_canonical(fs::absolute(file, ec).parent_path(), ec);
        if (ec) return false;
        return parent == canonicalDir;
    } catch (...) {
        return false;
    }
}

bool deleteUserPresetFileIn(const fs::path& dir, const fs::path& file) {
    try {
        if (file.extension() != kUserPresetExtension) return false;
        if (!isDirectlyInside(dir, file)) return false;
        struct stat st {};
        // lstat describes a link itself, matching unlink, which removes the link and leaves its
        // target alone.
        if (::lstat(file.c_str(), &st) != 0) return false;
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
        return ::unlink(file.c_str()) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace brunmoor::plugin
