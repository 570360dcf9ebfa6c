#pragma once
// The per-user folder that holds every file the plug-in and the application
// keep: settings, favourites, user presets and the localised manual.
//
//   $XDG_DATA_HOME/Orvalis       when XDG_DATA_HOME is an absolute path
//   <home>/.local/share/Orvalis  otherwise, where <home> is HOME when it is an
//                                absolute path, else the home folder of the
//                                user's password-database entry
//
// When no home folder can be found the result is an empty path: nothing is
// persisted then. Callers must check for it before joining a file name
// (an empty folder joined with a name would be a relative path); appDataFile
// does this for them. The folder is not created here: writers call
// ensureAppDataDirectory first.

#include <filesystem>
#include <string_view>

namespace brunmoor::plugin {

// Computed on every call, so a changed environment takes effect at once.
std::filesystem::path getAppDataDirectory();

// The folder from given inputs (each may be null): the rule above without
// touching the process environment or the password database.
std::filesystem::path appDataDirectoryFrom(const char* xdgDataHome, const char* home,
                                           const char* passwordDbHome);

// getAppDataDirectory() / name, or an empty path when there is no folder.
std::filesystem::path appDataFile(std::string_view name);

// Creates the folder and any missing parents with mode 0700 (existing
// folders keep their mode). Returns the folder, or an empty path when there
// is none or it cannot be created.
std::filesystem::path ensureAppDataDirectory();

}  // namespace brunmoor::plugin
