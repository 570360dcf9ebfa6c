/*
 * Locates the offline manual and prepares a copy that opens in a chosen language. The lookup
 * gathers possible root folders, turns the known ones into an ordered candidate list and takes the
 * first regular file. The copy step reads that file, inserts a small script with the language code
 * and writes the result to the data folder, falling back to the source path if this fails.
 */
#include "plugin/user_manual.h"

#include "plugin/app_data_directory.h"
#include "plugin/atomic_file.h"
#include "plugin/ui_language.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace brunmoor::plugin {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes a failed lookup count as "no such file" instead of throwing.
bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

// Resources folder of the bundle this code was loaded from, when the shared
// object lies at <bundle>/Contents/x86_64-linux/<name>.so.
fs::path ownBundleResources() {
    Dl_info info{};
    // Looking up this function's own address finds the shared object that holds it, even when a
    // host program loaded it. A relative name is refused because it would depend on the working
    // directory.
    if (dladdr(reinterpret_cast<const void*>(&ownBundleResources), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] != '/')
        return {};
    const fs::path archFolder = fs::path(info.dli_fname).parent_path();
    const fs::path contents = archFolder.parent_path();
    if (archFolder.filename() != "x86_64-linux" || contents.filename() != "Contents") return {};
    return contents / "Resources";
}

fs::path executableInstallPrefix() {
    std::error_code ec;
    // The link names the running program, which for a plugin is the host. "/usr/bin/app" gives the
    // prefix "/usr".
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.is_absolute()) return {};
    return exe.parent_path().parent_path();
}

// The code put into the copy: only one of the known codes ever reaches the HTML.
const char* safeLangCode(const char* requested) {
    // The match is exact, unlike the parsing of language tags: "de" stays "de", but "de_DE" gives
    // "en". The returned pointer is to a constant, never to the caller's text.
    if (requested != nullptr)
        for (const char* code : i18n::kCodes)
            if (std::strcmp(requested, code) == 0) return code;
    return "en";
}

}  // namespace

std::vector<fs::path> userManualCandidates(const ManualSearchRoots& roots) {
    std::vector<fs::path> out;
    if (!roots.pluginBundleResources.empty()) out.push_back(roots.pluginBundleResources / kUserManualFileName);
    if (!roots.executableDirectory.empty()) out.push_back(roots.executableDirectory / kUserManualFileName);
    if (!roots.installPrefix.empty())
        out.push_back(roots.installPrefix / "share" / "orvalis" / kUserManualFileName);
    if (!roots.appDataDirectory.empty()) out.push_back(roots.appDataDirectory / kUserManualFileName);
    if (!roots.workingDirectory.empty()) out.push_back(roots.workingDirectory / kWorkingCopyManualPath);
    return out;
}

ManualSearchRoots currentManualSearchRoots(ManualLookup who) {
    ManualSearchRoots roots;
    // If something throws, the roots filled so far are still returned and the rest stay empty,
    // which the candidate list skips.
    try {
        roots.pluginBundleResources = ownBundleResources();
        roots.installPrefix = executableInstallPrefix();
        roots.appDataDirectory = getAppDataDirectory();
        if (who == ManualLookup::Application) {
            if (!roots.installPrefix.empty()) {
                std::error_code ec;
                roots.executableDirectory = fs::read_symlink("/proc/self/exe", ec).parent_path();
                if (ec) roots.executableDirectory.clear();
            }
            std::error_code ec;
            roots.workingDirectory = fs::current_path(ec);
            if (ec) roots.workingDirectory.clear();
        }
    } catch (...) {
    }
    return roots;
}

fs::path resolveLocalUserManualHtmlPath(ManualLookup who) {
    try {
        for (const fs::path& candidate : userManualCandidates(currentManualSearchRoots(who))) {
            if (!isRegularFile(candidate)) continue;
            std::error_code ec;
            fs::path absolute = fs::absolute(candidate, ec);
            return ec ? candidate : absolute;
        }
    } catch (...) {
    }
    return {};
}

fs::path materializeLocalizedUserManualHtml(const fs::path& source, const char* langCode) {
    try {
        if (!isRegularFile(source)) return {};

        std::string content;
        if (readFileBounded(source, kUserManualMaxBytes, content) != ReadStatus::Ok || content.empty())
            return source;

        std::string hook = "<script>window.__OVX_FORCE_LANG__=\"";
        hook += safeLangCode(langCode);
        hook += "\";</script>";
        const std::size_t headEnd = content.find("</head>");
        // At the end of the head the script runs before the body is parsed, so scripts there can
        // already read the variable. The search is case-sensitive.
        content.insert(headEnd == std::string::npos ? 0 : headEnd, hook);

        const fs::path folder = ensureAppDataDirectory();
        if (folder.empty()) return source;
        ::unlink((folder / kObsoleteManualBridgeFileName).c_str());

        const fs::path copy = folder / kLocalizedManualFileName;
        // The copy has one fixed name, so each call replaces the previous language's copy.
        return writeFileAtomically(copy, content) ? copy : source;
    } catch (...) {
        return source;
    }
}

}  // namespace brunmoor::plugin
