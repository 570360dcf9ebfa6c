/*
 * Starts helper programs with posix_spawnp and gives each a watcher thread that collects its
 * output, waits for it and reports the result. A watcher's last act is to note its pid as
 * finished, and the next start() joins such threads and drops their entries. Shutdown takes the
 * whole list, signals the children marked Terminate and joins the watchers. One mutex guards both
 * lists.
 */
#include "platform/window/child_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace brunmoor::platform {

namespace {

// Reads on to the end of the stream even when the buffer is full. With 16000 bytes held, a read of
// 4096 adds 384 and sets the flag. The output does not grow past the limit, so the subtraction
// cannot wrap.
void readAll(int fd, ChildProcesses::Exit& exit) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        const std::size_t room = ChildProcesses::kMaxOutputBytes - exit.output.size();
        if (std::size_t(n) > room) {
            exit.outputTruncated = true;
        }
        exit.output.append(buffer, std::min<std::size_t>(std::size_t(n), room));
    }
}

// A child ended by a signal, or one that cannot be waited for, leaves exited false and status -1.
void waitFor(pid_t pid, ChildProcesses::Exit& exit) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // ECHILD: the host ignores SIGCHLD and the kernel reaped the child itself.
    if (r == pid && WIFEXITED(status)) {
        exit.exited = true;
        exit.status = WEXITSTATUS(status);
    }
}

}  // namespace

ChildProcesses::~ChildProcesses() { shutdown(); }

pid_t ChildProcesses::start(const std::vector<std::string>& argv, bool captureOutput, ChildShutdown atShutdown,
                            OnExit onExit) {
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    int out[2] = {-1, -1};
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile; the copy
    // made as descriptor 1 does not inherit the flag.
    if (captureOutput && pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nothing of the host (sockets, audio devices) leaks into the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (captureOutput) {
        // The parent's copy of the write end must go, or readAll() would never see the end of the
        // output.
        close(out[1]);
    }
    if (err != 0) {
        if (captureOutput) {
            close(out[0]);
        }
        // posix_spawnp returns its error instead of setting errno. It is stored after close(),
        // which could overwrite it.
        errno = err;
        return -1;
    }

    // Held until the child is in children_. The watcher of a child that ends at once waits for
    // this lock at its last step, so its pid cannot be listed as finished before its entry exists.
    std::lock_guard lock(mutex_);
    reapFinished();
    const int readFd = captureOutput ? out[0] : -1;
    auto reaped = std::make_shared<std::atomic<bool>>(false);
    std::thread watcher([this, pid, readFd, reaped, onExit = std::move(onExit)] {
        Exit exit;
        exit.pid = pid;
        if (readFd >= 0) {
            readAll(readFd, exit);
            close(readFd);
        }
        waitFor(pid, exit);
        // Set before the callback, which may run long, so that shutdown() does not signal a pid
        // already given back to the system.
        reaped->store(true);
        if (onExit) {
            onExit(exit);
        }
        std::lock_guard lock(mutex_);
        finished_.push_back(pid);
    });
    children_.push_back(Child{pid, atShutdown, std::move(reaped), std::move(watcher)});
    return pid;
}

// Needs mutex_ held. Joining here does not deadlock: a listed pid means its watcher has already
// taken and released the lock for the last time.
void ChildProcesses::reapFinished() {
    for (const pid_t pid : finished_) {
        auto it = std::find_if(children_.begin(), children_.end(), [&](const Child& c) { return c.pid == pid; });
        if (it != children_.end()) {
            it->watcher.join();
            children_.erase(it);
        }
    }
    finished_.clear();
}

// Joins without the lock, because watchers still need it to finish. Signals go out before the
// first join, so the children end side by side. Must not be called from onExit, where a watcher
// would join itself.
void ChildProcesses::shutdown() {
    std::vector<Child> children;
    {
        std::lock_guard lock(mutex_);
        children.swap(children_);
        finished_.clear();
    }
    for (Child& c : children) {
        // Only a child not yet reaped: its pid cannot have been reused.
        if (c.atShutdown == ChildShutdown::Terminate && !c.reaped->load()) {
            kill(c.pid, SIGTERM);
        }
    }
    for (Child& c : children) {
        if (c.watcher.joinable()) {
            c.watcher.join();
        }
    }
}

}  // namespace brunmoor::platform
