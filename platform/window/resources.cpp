/*
 * Builds an ordered list of paths for a shipped file and picks the first that exists as a regular
 * file.
 */
#include "platform/window/resources.h"

#include <system_error>

namespace brunmoor::platform {

namespace fs = std::filesystem;

std::vector<fs::path> resourceCandidates(std::string_view name, const plugin::ManualSearchRoots& roots,
                                         const fs::path& executableDirectory) {
    std::vector<fs::path> out;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return out;
    }
    // The order is the priority. An empty root is left out, since joining it with the name would
    // give a path relative to the working directory.
    if (!roots.pluginBundleResources.empty()) out.push_back(roots.pluginBundleResources / name);
    if (!executableDirectory.empty()) out.push_back(executableDirectory / name);
    if (!roots.installPrefix.empty()) out.push_back(roots.installPrefix / "share" / "orvalis" / name);
    return out;
}

fs::path findResourceFile(std::string_view name, plugin::ManualLookup who) {
    const plugin::ManualSearchRoots roots = plugin::currentManualSearchRoots(who);
    fs::path exeDir;
    // In a plug-in this link would name the host's executable. If reading it fails, exeDir stays
    // empty and that candidate drops out.
    if (who == plugin::ManualLookup::Application) {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (!ec) exeDir = exe.parent_path();
    }
    for (const fs::path& candidate : resourceCandidates(name, roots, exeDir)) {
        std::error_code ec;
        // With ec, a missing or unreadable candidate counts as not found instead of throwing.
        if (fs::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace brunmoor::platform
