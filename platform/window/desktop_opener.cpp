#include "platform/window/desktop_opener.h"

#include "platform/window/child_processes.h"

namespace brunmoor::platform {

namespace {

ChildProcesses& openers() {
    static ChildProcesses processes;
    return processes;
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

void shutdownDesktopOpener() { openers().shutdown(); }

}  // namespace brunmoor::platform
