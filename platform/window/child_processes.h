#pragma once
// Helper programs (file dialogs, the desktop opener) started without a shell
// and reaped without a SIGCHLD handler: the host owns the process's signals,
// so each child is waited for by a thread of its own.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace brunmoor::platform {

enum class ChildShutdown {
    Terminate,  // a dialog: it belongs to what is closing, so it is ended
    Wait,       // an opener: it finishes by itself, soon
};

class ChildProcesses {
public:
    // Output beyond this is read and thrown away (the child never blocks on
    // a full pipe), and the caller sees `outputTruncated`.
    static constexpr std::size_t kMaxOutputBytes = 16 * 1024;

    struct Exit {
        pid_t pid = -1;
        bool exited = false;  // ended by exit(), not by a signal
        int status = -1;      // the exit status when exited
        std::string output;   // standard output, when captured
        bool outputTruncated = false;
    };
    using OnExit = std::function<void(const Exit&)>;

    ChildProcesses() = default;
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // Starts argv[0], found on PATH, with argv as given (each element one
    // argument, verbatim). Standard input and error are /dev/null; standard
    // output is captured when captureOutput is set, else /dev/null too. The
    // child gets default signal dispositions and an empty signal mask, and
    // only descriptors 0..2. onExit runs on a watcher thread once the child
    // is reaped. Returns the pid, or -1 (errno set) when it cannot start,
    // for example because the program is not installed.
    pid_t start(const std::vector<std::string>& argv, bool captureOutput, ChildShutdown atShutdown, OnExit onExit);

    // Ends the children marked Terminate, waits for all, joins the watchers.
    void shutdown();

private:
    struct Child {
        pid_t pid;
        ChildShutdown atShutdown;
        std::shared_ptr<std::atomic<bool>> reaped;
        std::thread watcher;
    };
    void reapFinished();

    std::mutex mutex_;
    std::vector<Child> children_;
    std::vector<pid_t> finished_;
};

}  // namespace brunmoor::platform
