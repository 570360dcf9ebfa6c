#pragma once
// The clipboard, as one process-wide service. On X11 it owns a connection,
// a hidden window and a thread of its own, so it serves other programs
// whatever the editors' windows are doing; with no display it keeps the text
// in the process.
//
// Writing takes ownership of CLIPBOARD and reports success only once the
// server confirms it. Reading asks the owner for UTF-8 text and waits at
// most kReadTimeoutSeconds; answers larger than kMaxReadBytes, or sent
// piecewise (INCR), are refused.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brunmoor::platform {

class Clipboard {
public:
    static constexpr double kReadTimeoutSeconds = 0.5;
    static constexpr std::size_t kMaxReadBytes = 16 * 1024;

    virtual ~Clipboard() = default;
    virtual bool writeText(std::string_view utf8) = 0;
    virtual std::optional<std::string> readText() = 0;

    // The process's clipboard, created on first use from $DISPLAY.
    static Clipboard& instance();
    // A clipboard on the given display; null when it cannot be opened.
    static std::unique_ptr<Clipboard> openX11(const std::string& displayName);
    static std::unique_ptr<Clipboard> inProcess();
};

// Stops the process clipboard's thread and closes its connection. The
// plug-in calls this before its module is unloaded; the clipboard answers
// in-process afterwards.
void shutdownClipboard();

}  // namespace brunmoor::platform
