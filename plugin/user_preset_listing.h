#pragma once
// The listing of the user presets folder, kept between rebuilds of the
// preset browser. Reading a thousand preset files costs far more than
// looking at their directory entries, so each file's outcome (listed with
// its texts, or refused) is kept under the file's identity and read again
// only when that identity changes.

#include "plugin/user_presets.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace brunmoor::plugin {

class UserPresetListing {
public:
    // The same list listUserPresetsIn gives for `dir`. A file is read again
    // when its name, size, modification time (nanoseconds) or inode differ
    // from the last listing: another instance's save (a rename over the file:
    // new inode), a touched or rewritten file, a new file. A file gone from
    // the folder is dropped. Safe to call from several threads.
    std::vector<UserPresetSummary> list(const std::filesystem::path& dir,
                                        const std::function<bool(const std::string&)>& isFavorite);

private:
    struct FileIdentity {
        ino_t inode = 0;
        dev_t device = 0;
        off_t size = 0;
        std::int64_t mtimeSeconds = 0;
        std::int64_t mtimeNanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    struct Entry {
        FileIdentity identity;
        bool listed = false;  // false: refused (wrong size, foreign bytes, not a regular file)
        UserPresetSummary summary;
    };

    std::mutex mutex_;
    std::filesystem::path dir_;
    std::unordered_map<std::string, Entry> entries_;  // by file name
};

}  // namespace brunmoor::plugin
