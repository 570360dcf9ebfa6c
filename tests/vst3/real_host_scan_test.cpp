// A real host's plug-in scanner against the built bundle: Debian's Ardour
// ships `ardour-vst3-scanner`, which loads a bundle out of process, indexes
// its classes and buses and writes what it found to a cache file. Fails
// where Ardour is not installed (scripts/install-deps.sh installs it).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vst3_test_host.h"

extern char** environ;

// The scanner is not built with the sanitizer runtime, so it cannot load the
// sanitized bundle: the test exists only in the optimised build, where it must run.
#if !defined(__SANITIZE_ADDRESS__)

namespace {

namespace fs = std::filesystem;

// The scanner in Ardour's library folder (/usr/lib/ardourN/), or empty.
fs::path findScanner() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ardour", 0) != 0) continue;
        const fs::path candidate = entry.path() / "ardour-vst3-scanner";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

struct RunResult {
    bool finished = false;
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Starts `argv` with `env` (no shell), collects its output and waits at most
// `limit`; a child still running then is killed.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              std::chrono::seconds limit) {
    RunResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;  // end of output: the child closed it
        result.output.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.finished = true;
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return result;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return result;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (fs::temp_directory_path() / "orvalis-scan-XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(Vst3RealHost, ArdourScannerFindsAndIndexesTheBundle) {
    const fs::path scanner = findScanner();
    ASSERT_FALSE(scanner.empty()) << "ardour-vst3-scanner is not installed (Debian package ardour)";
    ScratchDir home;
    ASSERT_FALSE(home.path().empty());

    // A private home and cache, so the scan neither reads nor writes the user's.
    const std::vector<std::string> env = {
        "HOME=" + home.path().string(),
        "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
        "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
        "LD_LIBRARY_PATH=" + scanner.parent_path().string(),
        "PATH=/usr/bin:/bin",
        "LC_ALL=C",
    };
    const RunResult r = run({scanner.string(), "-v", "-f", ORVALIS_VST3_BUNDLE_DIR}, env, std::chrono::seconds(60));
    ASSERT_TRUE(r.finished) << "the scanner did not finish:\n" << r.output;
    // The scanner exits with 0 even when a bundle fails to load: what counts is what it says.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Found Plugin: ORVALIS"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("[ERROR]"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("[WARNING]"), std::string::npos) << r.output;

    std::vector<fs::path> caches;
    for (const auto& e : fs::recursive_directory_iterator(home.path()))
        if (e.path().extension() == ".v3i") caches.push_back(e.path());
    ASSERT_EQ(caches.size(), 1u) << r.output;
    const std::string cache = readFile(caches[0]);
    for (const char* expected :
         {"uid=\"4651CADCF24D453B9D87E47CDABED11C\"", "name=\"ORVALIS\"", "category=\"Fx|Reverb|Distortion\"",
          "version=\"1.0.0\"", "sdk-version=\"VST 3.7.12\"", "n_inputs=\"2\"", "n_outputs=\"2\"",
          "n_aux_inputs=\"0\"", "n_midi_inputs=\"0\""})
        EXPECT_NE(cache.find(expected), std::string::npos) << expected << " missing from\n" << cache;
}

}  // namespace

#endif  // !__SANITIZE_ADDRESS__
