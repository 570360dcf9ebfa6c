#pragma once
// Finding the offline HTML user manual and writing a copy of it that opens
// in a given interface language.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace brunmoor::plugin {

inline constexpr const char* kUserManualFileName = "ORVALIS_User_Manual.html";
inline constexpr const char* kLocalizedManualFileName = "ORVALIS_Studio_Manual_Active.html";
inline constexpr const char* kObsoleteManualBridgeFileName = "open_manual_bridge.html";
inline constexpr const char* kWorkingCopyManualPath = "web/public/manual.html";
// Manuals larger than this are opened as they are, without a localised copy.
inline constexpr std::size_t kUserManualMaxBytes = 32u << 20;

// Who is asking: only the application also looks in the working directory.
enum class ManualLookup { Plugin, Application };

// The places a manual may be installed, each possibly empty when unknown.
struct ManualSearchRoots {
    std::filesystem::path pluginBundleResources;  // .../Orvalis.vst3/Contents/Resources
    std::filesystem::path installPrefix;          // parent of the executable's folder
    std::filesystem::path appDataDirectory;       // getAppDataDirectory()
    std::filesystem::path workingDirectory;       // only searched for the application
    std::filesystem::path executableDirectory;    // only searched for the application
};

// The candidates in search order: the bundle's Resources, the executable's
// folder, <prefix>/share/orvalis, the data folder, then web/public/manual.html
// under the working directory.
std::vector<std::filesystem::path> userManualCandidates(const ManualSearchRoots& roots);

// The roots of this process: the bundle from the shared object that holds
// this code (only when it sits in .../Contents/x86_64-linux/), the prefix
// from /proc/self/exe, the data folder and, for the application, the
// executable's folder and the working directory.
ManualSearchRoots currentManualSearchRoots(ManualLookup who);

// The absolute path of the first candidate that is a regular file (symbolic
// links followed); an empty path when there is none.
std::filesystem::path resolveLocalUserManualHtmlPath(ManualLookup who = ManualLookup::Plugin);

// Writes "ORVALIS_Studio_Manual_Active.html" into the data folder: the source
// with `<script>window.__OVX_FORCE_LANG__="xx";</script>` inserted before its
// first "</head>" (or in front of everything without one), xx being langCode
// when it is one of the seven interface codes and "en" otherwise. Removes a
// stale "open_manual_bridge.html" there. Returns the copy's path; the source
// path when the file is empty, larger than kUserManualMaxBytes or unreadable,
// or when the copy cannot be written; an empty path when `source` is an empty
// path or does not name a regular file.
std::filesystem::path materializeLocalizedUserManualHtml(const std::filesystem::path& source,
                                                         const char* langCode);

}  // namespace brunmoor::plugin
