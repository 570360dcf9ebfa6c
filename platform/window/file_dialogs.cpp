/*
 * Answers file requests either by running zenity as a child process or from paths staged
 * beforehand. For zenity, requestFile() starts the child and returns; on exit, chosenPath() checks
 * the output and a task posted to the run loop calls onChosen. Staged requests call onChosen
 * before returning.
 */
#include "platform/window/file_dialogs.h"

#include <cerrno>

#include "platform/window/run_loop.h"

namespace brunmoor::platform {

namespace {
// Longer answers are not paths this system can open.
constexpr std::size_t kMaxPathBytes = 4096;
}  // namespace

ZenityFileDialogs::ZenityFileDialogs(RunLoop& loop) : loop_(loop), alive_(std::make_shared<bool>(true)) {}

ZenityFileDialogs::~ZenityFileDialogs() {
    *alive_ = false;  // answers already posted find nobody
    children_.shutdown();
}

std::vector<std::string> ZenityFileDialogs::arguments(const FileDialogRequest& request) {
    std::vector<std::string> argv = {"zenity", "--file-selection"};
    if (!request.title.empty()) {
        argv.push_back("--title=" + request.title);
    }
    if (request.kind == FileDialogRequest::Kind::Save) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
    }
    if (!request.initialPath.empty()) {
        argv.push_back("--filename=" + request.initialPath);
    }
    for (const FileFilter& f : request.filters) {
        // The name "Audio files" with patterns "*.wav" and "*.mp3" becomes "--file-filter=Audio
        // files | *.wav *.mp3", passed as one argument.
        std::string arg = "--file-filter=" + f.name + " |";
        for (const std::string& p : f.patterns) {
            arg += " " + p;
        }
        argv.push_back(std::move(arg));
    }
    return argv;
}

std::string ZenityFileDialogs::chosenPath(const ChildProcesses::Exit& exit) {
    if (!exit.exited || exit.status != 0 || exit.outputTruncated) {
        return {};
    }
    const std::string& out = exit.output;
    // The shortest accepted output is "/" plus its newline. The extra byte in the upper limit is
    // that newline, so a path of exactly 4096 bytes still passes.
    if (out.size() < 2 || out.size() > kMaxPathBytes + 1 || out.back() != '\n' || out.front() != '/') {
        return {};
    }
    const std::string path = out.substr(0, out.size() - 1);
    // Only the final newline was removed, so "/a" and "/b" on two lines still hold one here and
    // are refused.
    if (path.find('\n') != std::string::npos || path.find('\0') != std::string::npos) {
        return {};
    }
    return path;
}

DialogStart ZenityFileDialogs::requestFile(const FileDialogRequest& request, OnChosen onChosen) {
    // The exit callback keeps this raw pointer, so the run loop must outlive the dialogs object
    // and its children.
    RunLoop* loop = &loop_;
    std::weak_ptr<bool> alive = alive_;
    auto shared = std::make_shared<OnChosen>(std::move(onChosen));
    const pid_t pid = children_.start(arguments(request), true, ChildShutdown::Terminate,
                                      [loop, alive, shared](const ChildProcesses::Exit& exit) {
                                          std::string path = chosenPath(exit);
                                          if (path.empty()) {
                                              return;  // cancelled, failed or odd: nothing to say
                                          }
                                          loop->post([alive, shared, path = std::move(path)] {
                                              const auto a = alive.lock();
                                              // The posted task can run after the dialogs object
                                              // is gone. The weak pointer then fails to lock, or
                                              // the flag reads false, and the path is dropped. An
                                              // empty onChosen is skipped as well.
                                              if (a && *a && *shared) {
                                                  (*shared)(path);
                                              }
                                          });
                                      });
    return pid > 0 ? DialogStart::Started : DialogStart::Unavailable;
}

void StagedFileDialogs::stage(FileDialogRequest::Kind kind, std::string path) {
    (kind == FileDialogRequest::Kind::Save ? save_ : open_) = std::move(path);
}

DialogStart StagedFileDialogs::requestFile(const FileDialogRequest& request, OnChosen onChosen) {
    std::string& staged = request.kind == FileDialogRequest::Kind::Save ? save_ : open_;
    if (staged.empty()) {
        return DialogStart::Cancelled;
    }
    // The path leaves its slot before the callback runs, so a callback may stage another path or
    // make a new request without this call wiping it afterwards.
    const std::string path = std::move(staged);
    // A moved-from string has an unspecified value; clearing it makes the next request of this
    // kind return Cancelled.
    staged.clear();
    if (onChosen) {
        onChosen(path);
    }
    return DialogStart::Started;
}

}  // namespace brunmoor::platform
