#pragma once
// Opening a file or a web page with the desktop's choice of program:
// xdg-open with exactly one argument, started without a shell and reaped by
// a watcher thread (no SIGCHLD handler: the host owns the signals).

#include <string>
#include <string_view>

namespace brunmoor::platform {

// What may be handed to the opener: an absolute path (any name), or a URI
// of our own making (file:, http:, https:, escaped). Anything else (a
// relative path, text that could read as an option) is refused.
bool isOpenableTarget(std::string_view target);

// Starts the opener; false when the target is refused or xdg-open cannot be
// started. The program's own success is not waited for.
bool openWithDesktop(std::string_view target);

// Waits for openers still running and joins their watchers. The plug-in
// calls this before its module is unloaded.
void shutdownDesktopOpener();

}  // namespace brunmoor::platform
