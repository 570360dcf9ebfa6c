#pragma once
// A private temporary folder for a whole process (a benchmark or fuzz
// program): made on first use, removed with everything in it when the process
// exits normally. A program killed by a signal leaves it behind.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace orvalis::test {

// Folder named "<temp>/<prefix>XXXXXX"; aborts when none can be made.
inline std::filesystem::path makeScratchFolderRemovedAtExit(const char* prefix) {
    static std::filesystem::path made[8];
    static int count = 0;
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (count == 8 || mkdtemp(pattern.data()) == nullptr) std::abort();
    made[count] = pattern;
    if (count++ == 0) {
        std::atexit([] {
            for (int i = 0; i < count; ++i) {
                std::error_code ec;
                std::filesystem::remove_all(made[i], ec);
            }
        });
    }
    return pattern;
}

}  // namespace orvalis::test
