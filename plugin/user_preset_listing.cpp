/*
 * Lists the user presets of a folder and remembers each file's texts between calls. Each pass
 * compares a file's identity with the remembered one and reads the file only when they differ.
 * Entries move from the old map to a new one, which replaces it at the end, while the summaries
 * handed out are copies. One mutex guards the whole pass.
 */
#include "plugin/user_preset_listing.h"

#include "plugin/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace brunmoor::plugin {
namespace {

namespace fs = std::filesystem;

// Closes the folder on every way out, exceptions included; the descriptor taken from it below
// belongs to it and must not be closed separately.
struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir != nullptr) ::closedir(dir);
    }
};

bool isDotEntry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

std::vector<UserPresetSummary> UserPresetListing::list(const fs::path& dir,
                                                       const std::function<bool(const std::string&)>& isFavorite) {
    std::vector<UserPresetSummary> result;
    // The lock is also held while isFavorite runs, so that callback must not call list on the same
    // object.
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        // The cache is keyed by bare file name, so entries of another folder could be mistaken for
        // this one's.
        if (dir != dir_) {
            entries_.clear();
            dir_ = dir;
        }
        if (dir.empty()) return result;
        DirCloser folder{::opendir(dir.c_str())};
        if (folder.dir == nullptr) {
            entries_.clear();
            return result;
        }
        const int folderFd = ::dirfd(folder.dir);

        // Entries seen in this pass move over; whatever is left behind in
        // entries_ was removed from the folder and is dropped with it.
        std::unordered_map<std::string, Entry> seen;
        seen.reserve(entries_.size());
        std::size_t visited = 0;
        std::size_t listedCount = 0;
        while (const dirent* e = ::readdir(folder.dir)) {
            if (isDotEntry(e->d_name)) continue;
            if (++visited > kMaxVisitedPresetEntries || listedCount >= kMaxListedUserPresets) break;
            const fs::path name(e->d_name);
            if (name.extension() != kUserPresetExtension) continue;

            // fstatat follows a symbolic link, as opening the file does.
            struct stat st {};
            if (::fstatat(folderFd, e->d_name, &st, 0) != 0) continue;
            // Replacing a file normally changes its inode, and rewriting it in place changes its
            // modification time; either leads to a new read.
            FileIdentity identity{st.st_ino, st.st_dev, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                  static_cast<std::int64_t>(st.st_mtim.tv_nsec)};

            Entry entry;
            const auto known = entries_.find(e->d_name);
            if (known != entries_.end() && known->second.identity == identity) {
                entry = std::move(known->second);
            } else {
                entry.identity = identity;
                // Rejected files are remembered too, so they are not read again until their
                // identity changes.
                entry.listed = false;
                const fs::path path = dir / name;
                std::string bytes;
                // Checking type and size first avoids opening pipes or files that cannot be
                // presets. The size is checked again after reading because the file may have
                // changed in between.
                if (S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kUserPresetRecordSize) &&
                    readFileBounded(path, kUserPresetRecordSize, bytes) == ReadStatus::Ok &&
                    bytes.size() == kUserPresetRecordSize &&
                    peekUserPresetTexts(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                        entry.summary.name, entry.summary.rawCategory)) {
                    splitUserPresetCategory(entry.summary.rawCategory, entry.summary.category, entry.summary.notes);
                    entry.summary.path = path.string();
                    entry.listed = true;
                }
            }
            if (entry.listed) {
                // The favourite mark is set on the copy and asked for on each call, since it can
                // change while the file does not.
                UserPresetSummary s = entry.summary;
                s.favorite = isFavorite && isFavorite(name.stem().string());
                result.push_back(std::move(s));
                ++listedCount;
            }
            seen.insert_or_assign(e->d_name, std::move(entry));
        }
        // Until this point entries_ may hold moved-from entries, which is why the handler below
        // clears it.
        entries_ = std::move(seen);
        std::sort(result.begin(), result.end(),
                  [](const UserPresetSummary& a, const UserPresetSummary& b) { return a.name < b.name; });
    } catch (...) {
        // A failure part-way gives what was gathered so far; the next listing
        // starts afresh.
        entries_.clear();
    }
    return result;
}

}  // namespace brunmoor::plugin
