#pragma once
// Stub programs placed first on PATH for a test's lifetime: each logs its pid
// and the arguments it received, so a test sees exactly what a real zenity or
// xdg-open would have been given.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvalis::test {

class StubPrograms {
public:
    StubPrograms() {
        char tmpl[] = "/tmp/orvalis-stubs-XXXXXX";
        if (const char* made = mkdtemp(tmpl)) {
            dir_ = made;
        }
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
    }
    ~StubPrograms() {
        setenv("PATH", oldPath_.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    StubPrograms(const StubPrograms&) = delete;
    StubPrograms& operator=(const StubPrograms&) = delete;

    // A stub `name` that logs its pid and NUL-separated arguments, prints
    // `answer`, waits `seconds` (a dialog left open) and exits with `status`.
    void install(const std::string& name, const std::string& answer, int status, int seconds = 0) {
        write(dir_ / (name + ".answer"), answer);
        const std::filesystem::path script = dir_ / name;
        write(script, "#!/bin/sh\n"
                      "d=\"$(dirname \"$0\")\"\n"
                      "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/" + name + ".args\"\n"
                      "echo $$ >> \"$d/" + name + ".pid\"\n"
                      "cat \"$d/" + name + ".answer\"\n" +
                      (seconds > 0 ? "exec sleep " + std::to_string(seconds) + "\n" : std::string()) +
                      "exit " + std::to_string(status) + "\n");
        chmod(script.c_str(), 0755);
    }
    // Only the stubs: a PATH on which the real programs are absent.
    void hideSystemPrograms() { setenv("PATH", dir_.c_str(), 1); }

    bool ran(const std::string& name) const {
        std::error_code ec;
        return std::filesystem::exists(dir_ / (name + ".pid"), ec);
    }
    std::vector<std::string> args(const std::string& name) const {
        std::ifstream in(dir_ / (name + ".args"), std::ios::binary);
        std::vector<std::string> out;
        std::string arg;
        while (std::getline(in, arg, '\0')) {
            out.push_back(arg);
        }
        return out;
    }
    // The first run's pid, or -1.
    pid_t pid(const std::string& name) const {
        const std::vector<pid_t> all = pids(name);
        return all.empty() ? -1 : all.front();
    }
    // Every run's pid, in order.
    std::vector<pid_t> pids(const std::string& name) const {
        std::ifstream in(dir_ / (name + ".pid"));
        std::vector<pid_t> out;
        pid_t p = -1;
        while (in >> p) {
            out.push_back(p);
        }
        return out;
    }
    const std::filesystem::path& folder() const { return dir_; }

private:
    static void write(const std::filesystem::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    std::filesystem::path dir_;
    std::string oldPath_;
};

// The process has ended and been reaped (neither running nor a zombie).
inline bool isGoneNotZombie(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace orvalis::test
