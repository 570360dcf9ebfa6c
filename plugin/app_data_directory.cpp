/*
 * Resolves the data folder from the environment first and asks the password database only when
 * neither variable holds an absolute path. The choice itself is made in appDataDirectoryFrom,
 * which reads no process state; getAppDataDirectory gathers its inputs, and the two remaining
 * functions build on that result. Failure travels as an empty path, and the functions that consult
 * the environment turn exceptions into one too. Nothing is cached between calls.
 */
#include "plugin/app_data_directory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace brunmoor::plugin {
namespace {

constexpr const char* kFolderName = "Orvalis";

// An empty string fails here as well as null, so a variable set to "" counts as unset.
bool isAbsolute(const char* p) { return p != nullptr && p[0] == '/'; }

std::filesystem::path passwordDatabaseHome() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no fixed size to suggest. From 4096 bytes, six tries with
    // fourfold growth reach 4 MiB.
    std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    for (int attempt = 0; attempt < 6; ++attempt) {
        passwd pw{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
        if (rc == ERANGE) {
            buf.resize(buf.size() * 4);
            continue;
        }
        if (rc != 0 || found == nullptr || !isAbsolute(found->pw_dir)) return {};
        // pw_dir points into buf, so the path must copy the text before buf is destroyed.
        return std::filesystem::path(found->pw_dir);
    }
    return {};
}

}  // namespace

std::filesystem::path appDataDirectoryFrom(const char* xdgDataHome, const char* home,
                                           const char* passwordDbHome) {
    if (isAbsolute(xdgDataHome)) return std::filesystem::path(xdgDataHome) / kFolderName;
    const char* base = isAbsolute(home) ? home : (isAbsolute(passwordDbHome) ? passwordDbHome : nullptr);
    if (base == nullptr) return {};
    return std::filesystem::path(base) / ".local" / "share" / kFolderName;
}

std::filesystem::path getAppDataDirectory() {
    try {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (isAbsolute(xdg) || isAbsolute(home)) return appDataDirectoryFrom(xdg, home, nullptr);
        const std::filesystem::path pwHome = passwordDatabaseHome();
        return appDataDirectoryFrom(nullptr, nullptr, pwHome.empty() ? nullptr : pwHome.c_str());
    } catch (...) {
        return {};
    }
}

std::filesystem::path appDataFile(std::string_view name) {
    try {
        std::filesystem::path folder = getAppDataDirectory();
        if (folder.empty()) return {};
        return folder / name;
    } catch (...) {
        return {};
    }
}

std::filesystem::path ensureAppDataDirectory() {
    try {
        const std::filesystem::path folder = getAppDataDirectory();
        if (folder.empty()) return {};
        // Walk down from the root creating what is missing, each with 0700.
        std::filesystem::path partial;
        for (const auto& component : folder) {
            partial /= component;
            // EEXIST may also mean a plain file. In mid-path the next mkdir then fails; as the
            // last component it is caught by the final stat. Other errors, such as a read-only
            // parent, are tolerated if the directory is already there.
            if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
            struct stat existing {};
            if (::stat(partial.c_str(), &existing) != 0 || !S_ISDIR(existing.st_mode)) return {};
        }
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
        return folder;
    } catch (...) {
        return {};
    }
}

}  // namespace brunmoor::plugin
