/*
 * Reads, edits and writes the lists of starred presets as two plain text files. A change runs
 * through updateFavoritesOnDisk: read both files, apply the edit, check that the user list still
 * fits, write both back. The parse and format functions are counterparts that work on text alone.
 * Only writeFavoritesToDisk and updateFavoritesOnDisk take the file mutex; the helpers below them
 * leave locking to the caller.
 */
#include "plugin/favorites.h"

#include "plugin/app_data_directory.h"
#include "plugin/atomic_file.h"

#include <algorithm>
#include <charconv>
#include <mutex>

namespace brunmoor::plugin {
namespace {

// A fixed list instead of std::isspace, which depends on the locale and is undefined for negative
// char values, as UTF-8 bytes can be where char is signed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::mutex& favoritesFileMutex() {
    static std::mutex m;
    return m;
}

// The file's text, or for a file over the limit its first maxBytes bytes up to
// the last line feed (a cut name or number is not a name or number).
std::string readOrEmpty(std::string_view name, std::size_t maxBytes) {
    const std::filesystem::path file = appDataFile(name);
    std::string text;
    if (file.empty()) return text;
    if (readFileBounded(file, maxBytes, text) == ReadStatus::TooLarge &&
        readFileHead(file, maxBytes, text) == ReadStatus::Ok) {
        const std::size_t lastBreak = text.find_last_of('\n');
        // If the limit cuts "3\n17\n42" after the 4, the text shrinks to "3\n17\n", so 4 is not
        // taken for an index. Without a line feed nothing is kept.
        text.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    return text;
}

}  // namespace

std::array<bool, kFavoriteFactoryCount> parseFactoryFavorites(std::string_view text) {
    std::array<bool, kFavoriteFactoryCount> flags{};
    const char* p = text.data();
    const char* const end = p + text.size();
    for (std::size_t count = 0; count < kMaxFavoriteEntries; ++count) {
        while (p < end && isBlank(*p)) ++p;
        if (p == end) break;
        const char* digits = p;
        // std::from_chars takes no leading plus, so the sign is stepped over by hand. The digit
        // test below then stops at "+-5", whose minus from_chars would accept.
        if (*digits == '+' || *digits == '-') ++digits;
        if (digits == end || *digits < '0' || *digits > '9') break;
        int value = 0;
        const auto res = std::from_chars(digits, end, value);
        if (res.ec != std::errc() || digits == res.ptr) break;  // not a number, or out of int range
        if (*p == '-') value = -value;
        if (value >= 0 && value < kFavoriteFactoryCount) flags[static_cast<std::size_t>(value)] = true;
        // Continues right behind the digits: "12x" marks 12, and the next round stops at the x.
        p = res.ptr;
    }
    return flags;
}

std::vector<std::string> parseUserFavorites(std::string_view text) {
    std::vector<std::string> stems;
    while (!text.empty() && stems.size() < kMaxFavoriteEntries) {
        const std::size_t eol = text.find('\n');
        // A last line without a line feed gives npos, and substr then takes the rest.
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
        if (!line.empty()) stems.emplace_back(line);
    }
    return stems;
}

std::string formatFactoryFavorites(const std::array<bool, kFavoriteFactoryCount>& flags) {
    std::string text;
    for (int i = 0; i < kFavoriteFactoryCount; ++i) {
        if (!flags[static_cast<std::size_t>(i)]) continue;
        // An index below 72 needs at most two digits. std::to_chars writes no terminator, hence
        // the append up to res.ptr.
        char buf[8];
        const auto res = std::to_chars(buf, buf + sizeof buf, i);
        text.append(buf, res.ptr);
        text += '\n';
    }
    return text;
}

std::string formatUserFavorites(const std::vector<std::string>& stems) {
    std::string text;
    for (const std::string& s : stems) {
        if (s.empty()) continue;
        text += s;
        text += '\n';
    }
    return text;
}

// Takes no lock, because updateFavoritesOnDisk calls it with the file mutex held. An exception in
// either part empties both lists.
FavoriteLists readFavoritesFromDisk() {
    FavoriteLists lists;
    try {
        lists.factory = parseFactoryFavorites(readOrEmpty(kFactoryFavoritesFileName, kFactoryFavoritesMaxBytes));
        lists.userStems = parseUserFavorites(readOrEmpty(kUserFavoritesFileName, kUserFavoritesMaxBytes));
    } catch (...) {
        lists = FavoriteLists{};
    }
    return lists;
}

// Counts as formatUserFavorites writes: empty stems skipped, one byte added for each line feed.
// 512 stems of 63 bytes make exactly 32768 and fit; at 64 bytes each they do not.
bool userFavoritesFitOnDisk(const std::vector<std::string>& stems) {
    std::size_t count = 0, bytes = 0;
    for (const std::string& s : stems) {
        if (s.empty()) continue;
        ++count;
        bytes += s.size() + 1;
    }
    return count <= kMaxFavoriteEntries && bytes <= kUserFavoritesMaxBytes;
}

namespace {

// Expects the file mutex to be held. Both writes are tried before the results are combined, so a
// false from the first does not skip the second.
bool writeBothFiles(const FavoriteLists& lists) {
    try {
        const std::filesystem::path folder = ensureAppDataDirectory();
        if (folder.empty()) return false;
        const bool factoryOk =
            writeFileAtomically(folder / kFactoryFavoritesFileName, formatFactoryFavorites(lists.factory));
        const bool userOk = writeFileAtomically(folder / kUserFavoritesFileName, formatUserFavorites(lists.userStems));
        return factoryOk && userOk;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool writeFavoritesToDisk(const FavoriteLists& lists) {
    try {
        std::lock_guard<std::mutex> lock(favoritesFileMutex());
        return writeBothFiles(lists);
    } catch (...) {
        return false;
    }
}

// The edit runs with the mutex held, so it must not call this function or writeFavoritesToDisk. An
// empty change leaves the lists as read, and the files are still rewritten if the list fits.
FavoritesUpdate updateFavoritesOnDisk(const std::function<void(FavoriteLists&)>& change, FavoriteLists& result) {
    try {
        std::lock_guard<std::mutex> lock(favoritesFileMutex());
        const FavoriteLists before = readFavoritesFromDisk();
        FavoriteLists lists = before;
        if (change) change(lists);
        if (!userFavoritesFitOnDisk(lists.userStems)) {
            result = before;
            return FavoritesUpdate::ListFull;
        }
        const bool ok = writeBothFiles(lists);
        result = std::move(lists);
        return ok ? FavoritesUpdate::Written : FavoritesUpdate::WriteFailed;
    } catch (...) {
        return FavoritesUpdate::WriteFailed;
    }
}

void toggleStemIn(std::vector<std::string>& stems, const std::string& stem) {
    if (stem.empty()) return;
    const auto it = std::find(stems.begin(), stems.end(), stem);
    if (it != stems.end()) stems.erase(it);
    else stems.push_back(stem);
}

void toggleFactoryIn(std::array<bool, kFavoriteFactoryCount>& flags, int index) {
    // std::array's operator[] does no range check of its own, so the index is tested first.
    if (index < 0 || index >= kFavoriteFactoryCount) return;
    flags[static_cast<std::size_t>(index)] = !flags[static_cast<std::size_t>(index)];
}

}  // namespace brunmoor::plugin
