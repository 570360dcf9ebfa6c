#pragma once
// Switches LC_NUMERIC to German (decimal comma) for the life of the object, as
// a host that calls setlocale(LC_ALL, "") on a German desktop would. The
// machine may have no German locale installed, so one is compiled with
// localedef into a private folder (LOCPATH). active() is false when that is
// impossible; the caller then skips.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvalis::test {

class GermanNumericLocale {
public:
    GermanNumericLocale() {
        previous_ = std::setlocale(LC_NUMERIC, nullptr);
        if (tryLocale("de_DE.UTF-8") || tryLocale("de_DE.utf8")) return;
        char pattern[] = "/tmp/orvalis-locale-XXXXXX";
        if (!mkdtemp(pattern)) return;
        folder_ = pattern;
        const std::string target = folder_ + "/de_DE.UTF-8";
        const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return;
        int status = 0;
        waitpid(pid, &status, 0);
        const char* oldPath = std::getenv("LOCPATH");
        hadLocPath_ = oldPath != nullptr;
        if (oldPath) oldLocPath_ = oldPath;
        setenv("LOCPATH", folder_.c_str(), 1);
        tryLocale("de_DE.UTF-8");
    }

    ~GermanNumericLocale() {
        std::setlocale(LC_NUMERIC, previous_.c_str());
        if (!folder_.empty()) {
            if (hadLocPath_) {
                setenv("LOCPATH", oldLocPath_.c_str(), 1);
            } else {
                unsetenv("LOCPATH");
            }
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }

    GermanNumericLocale(const GermanNumericLocale&) = delete;
    GermanNumericLocale& operator=(const GermanNumericLocale&) = delete;

    bool active() const { return active_; }

private:
    bool tryLocale(const char* name) {
        if (!std::setlocale(LC_NUMERIC, name)) return false;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 2.5);
        active_ = std::strcmp(buf, "2,5") == 0;
        return active_;
    }

    std::string previous_;
    std::string folder_;
    std::string oldLocPath_;
    bool hadLocPath_ = false;
    bool active_ = false;
};

}  // namespace orvalis::test
