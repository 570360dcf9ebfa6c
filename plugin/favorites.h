#pragma once
// The two favourites files in the application data folder:
//   "favorites.txt"       marked factory presets, one index (0..71) a line,
//                         ascending
//   "user_favorites.txt"  marked user presets, one file stem a line, in
//                         list order
// Plain text, rewritten whole (atomically) on every change.
//
// Several instances in one process, and the application beside the
// plug-in, share these files. A change therefore re-reads both files and
// writes them back under one process-wide mutex (updateFavoritesOnDisk), so
// a star set elsewhere is never erased by a stale copy in memory.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brunmoor::plugin {

inline constexpr int kFavoriteFactoryCount = 72;
inline constexpr std::string_view kFactoryFavoritesFileName = "favorites.txt";
inline constexpr std::string_view kUserFavoritesFileName = "user_favorites.txt";
inline constexpr std::size_t kFactoryFavoritesMaxBytes = 16384;
inline constexpr std::size_t kUserFavoritesMaxBytes = 32768;
inline constexpr std::size_t kMaxFavoriteEntries = 512;

struct FavoriteLists {
    std::array<bool, kFavoriteFactoryCount> factory{};
    std::vector<std::string> userStems;
};

// Up to 512 white-space separated decimal integers, reading stops at the
// first token that is not one (as stream extraction does); values in 0..71
// are marked, others ignored. Independent of the process locale.
std::array<bool, kFavoriteFactoryCount> parseFactoryFavorites(std::string_view text);
// Lines (line-feed separated) with trailing white space removed; empty
// lines skipped; at most 512 stems; duplicates kept.
std::vector<std::string> parseUserFavorites(std::string_view text);

std::string formatFactoryFavorites(const std::array<bool, kFavoriteFactoryCount>& flags);
std::string formatUserFavorites(const std::vector<std::string>& stems);

// Both files; a missing or unreadable file gives an empty list. A file over
// its size limit (written by something else: the writer never makes one) is
// read up to the limit, so it keeps its first names instead of losing all.
FavoriteLists readFavoritesFromDisk();

// Whether the user stems can be written so that the reader gets all of them
// back: at most 512 names in at most 32 KiB.
bool userFavoritesFitOnDisk(const std::vector<std::string>& stems);

enum class FavoritesUpdate {
    Written,
    WriteFailed,  // a file could not be written; it keeps its old content
    ListFull,     // the change would exceed the reader's limits: nothing written
};
// Writes both files atomically under the favourites mutex (the data folder
// is created when missing).
// False when either could not be written; a failed file keeps its old content.
bool writeFavoritesToDisk(const FavoriteLists& lists);

// Under the process-wide favourites mutex: reads both files, lets `change`
// edit the lists, writes them back. `result` receives the changed lists
// even when the write fails. A change that would leave more user stems than
// the reader takes back is refused (ListFull): without the check one star
// too many would make the next read drop the whole list.
FavoritesUpdate updateFavoritesOnDisk(const std::function<void(FavoriteLists&)>& change, FavoriteLists& result);

// The list edits the toggles make: the first occurrence of a present stem is
// removed (the others keep their order), an absent one is appended. An empty
// stem or an index outside 0..71 changes nothing.
void toggleStemIn(std::vector<std::string>& stems, const std::string& stem);
void toggleFactoryIn(std::array<bool, kFavoriteFactoryCount>& flags, int index);

}  // namespace brunmoor::plugin
