#include "platform/window/desktop_opener.h"

#include <atomic>

#include "platform/window/child_processes.h"

namespace brunmoor::platform {

namespace {

// Set once the openers below are destroyed (static destruction at exit or
// unload; their destructor shut them down): a module exit called later, from
// a host's own static, finds nothing left to shut down.
std::atomic<bool> gOpenersDestroyed{false};

struct Openers {
    ChildProcesses processes;
    ~Openers() { gOpenersDestroyed.store(true); }
};

ChildProcesses& openers() {
    static Openers openers;
    return openers.processes;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

bool isOpenableTarget(std::string_view target) {
    if (target.empty() || target.find('\0') != std::string_view::npos) {
        return false;
    }
    if (target.front() == '/') {
        return true;  // any file name: it travels as one argument
    }
    for (const char ch : target) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f) {
            return false;  // our URIs are escaped; this one is not ours
        }
    }
    return startsWith(target, "file://") || startsWith(target, "https://") || startsWith(target, "http://");
}

bool openWithDesktop(std::string_view target) {
    if (!isOpenableTarget(target)) {
        return false;
    }
    return openers().start({"xdg-open", std::string(target)}, false, ChildShutdown::Wait, {}) > 0;
}

void shutdownDesktopOpener() {
    if (gOpenersDestroyed.load()) return;
    openers().shutdown();
}

}  // namespace brunmoor::platform
