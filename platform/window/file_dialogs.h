#pragma once
// Open and save panels. On the desktop, zenity's file selection runs as a
// separate program, so drawing and audio go on while it is open; the answer
// arrives later on the run loop. A headless run answers from staged paths.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/child_processes.h"

namespace brunmoor::platform {

class RunLoop;

struct FileFilter {
    std::string name;                   // "Audio files"
    std::vector<std::string> patterns;  // "*.wav", "*.mp3"
};

struct FileDialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    std::string title;
    // Save: the suggested file (a name, or a path); open: a starting folder.
    std::string initialPath;
    std::vector<FileFilter> filters;
};

enum class DialogStart {
    Started,      // the answer comes through the callback (now or later), or never when cancelled
    Cancelled,    // answered at once with no file (nothing staged)
    Unavailable,  // no dialog program: "no dialog"
};

class FileDialogs {
public:
    using OnChosen = std::function<void(const std::string& path)>;
    virtual ~FileDialogs() = default;
    // onChosen runs only with a chosen absolute path; a cancelled or failed
    // dialog calls nothing.
    virtual DialogStart requestFile(const FileDialogRequest& request, OnChosen onChosen) = 0;
};

// zenity --file-selection, one argument per value (a title or file name
// can never become an option or a command). Its answer must be exactly one
// absolute path on one line; any other output is refused like a cancel.
class ZenityFileDialogs final : public FileDialogs {
public:
    explicit ZenityFileDialogs(RunLoop& loop);
    ~ZenityFileDialogs() override;  // closes open dialogs, calls nothing more

    DialogStart requestFile(const FileDialogRequest& request, OnChosen onChosen) override;

    // The argument vector for a request (argv[0] is "zenity").
    static std::vector<std::string> arguments(const FileDialogRequest& request);
    // The chosen path in zenity's output, or empty when the output is odd.
    static std::string chosenPath(const ChildProcesses::Exit& exit);

private:
    RunLoop& loop_;
    std::shared_ptr<bool> alive_;
    ChildProcesses children_;
};

// A run without a desktop: each request takes the path staged for its kind
// (once), or is cancelled when none is staged.
class StagedFileDialogs final : public FileDialogs {
public:
    void stage(FileDialogRequest::Kind kind, std::string path);
    DialogStart requestFile(const FileDialogRequest& request, OnChosen onChosen) override;

private:
    std::string open_;
    std::string save_;
};

}  // namespace brunmoor::platform
