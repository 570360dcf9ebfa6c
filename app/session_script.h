#pragma once
// Session scripts: the whole application built off screen (no display, no
// audio device), driven by a line-based command language that clicks, drags,
// scrolls, types, feeds audio, advances the audio clock, stages file-dialog
// answers and takes screenshots, printing one result line per command. The
// same script gives the same output on every run: audio time advances only
// when audio is pumped, the editor's clock is that audio time and the blind
// test draws from a fixed-seed generator. The user's settings file is put
// back afterwards and the user's clipboard is never touched (the run has an
// in-process clipboard of its own).
//
// Script lines (numbered from 1, comments and blanks included):
//   # comment, or blank               skipped
//   screenshot <png>                  dialog_open_path <path>   dialog_save_path <path>
//   feed_live_input <audio file>      advance_audio [seconds]
//   click|double_click|right_click|shift_click <x> <y>          hover <x> <y>
//   drag|shift_drag|right_drag <x1> <y1> <x2> <y2>              scroll <x> <y> <dy>
//   type_text <text>                  key esc|down|up|left|right|return|...
//   set_clipboard <text, \n = newline>                          print_clipboard
// Points are window content points, x from the left, y from the top.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brunmoor::platform {
class Clipboard;
class HeadlessWindow;
class View;
struct MouseEvent;
}

namespace brunmoor::ui {
class TextField;
}

namespace brunmoor::app {

class AppDelegate;

// ---- parsing ----

// A line split into its command word and the text after it; nullopt for a
// blank line or a comment. Trailing carriage returns and newlines are removed.
struct ScriptCommand {
    std::string_view word;
    std::string_view text;  // after the word and the blanks that follow it
};
std::optional<ScriptCommand> splitScriptLine(std::string_view line);

// A number argument as read: Missing when the line ended, Unreadable when the
// text is no decimal number, NonFinite for "nan", "inf" or a value out of
// range ("1e999").
enum class NumberStatus { Ok, Missing, Unreadable, NonFinite };
struct ScriptNumber {
    double value = 0.0;  // 0 unless Ok
    NumberStatus status = NumberStatus::Missing;
};
// Up to `count` whitespace-separated numbers; reading stops at the first
// that is not Ok (the rest are Missing).
std::vector<ScriptNumber> readScriptNumbers(std::string_view text, std::size_t count);

// advance_audio's seconds: missing or non-finite 0.5, unreadable 0; then at
// least 0.01 and at most 30.
double advanceAudioSeconds(const ScriptNumber& seconds);

// Vertical deltas of the 20 drag steps from y1 to y2, rounded cumulatively so
// they add up to the whole drag: d_i = lround(y_i - y1) - lround(y_(i-1) - y1).
inline constexpr int kDragSteps = 20;
std::vector<int> dragStepDeltas(double y1, double y2);

// set_clipboard's text: every backslash-n pair becomes a newline.
std::string unescapeClipboardText(std::string_view text);

// ---- running ----

// A synthetic mouse event for the window at a window point (y down): window
// and screen positions from the same origin; drag deltas carry `deltaY`.
// Event types: 1 left down, 2 left up, 3 right down, 4 right up, 5 moved,
// 6 left dragged, 7 right dragged; flags: 0x20000 Shift.
inline constexpr std::uint64_t kShiftFlag = 0x20000;
platform::MouseEvent makeWindowMouseEvent(int type, float x, float y, std::uint64_t flags, int clickCount,
                                          int deltaY);

// Limits for runs on untrusted scripts (the fuzz target): audio per command
// and in all, and the folder file commands must stay inside (empty: any).
struct SessionLimits {
    double maxAdvanceSeconds = 30.0;
    std::string confineFilesTo;
    // The bar's Export button works (an export renders the whole stem and its tail).
    bool allowExport = true;
    // Where the built-in stems are looked for; unset: the application's folders.
    std::optional<std::vector<std::filesystem::path>> stemFolders;
};

// Runs the commands of one script on a headless application.
class SessionScriptRunner {
public:
    // Builds the application off screen and pumps the first half second.
    // `out` receives the result lines. Check ok() before use.
    explicit SessionScriptRunner(std::FILE* out, SessionLimits limits = {});
    ~SessionScriptRunner();
    SessionScriptRunner(const SessionScriptRunner&) = delete;
    SessionScriptRunner& operator=(const SessionScriptRunner&) = delete;

    bool ok() const { return delegate_ != nullptr; }
    // One line of the script (without its newline), numbered from 1.
    void runLine(int lineNumber, std::string_view line);

    AppDelegate& delegate() { return *delegate_; }
    platform::Clipboard& clipboard() { return *clipboard_; }

private:
    void click(int line, std::string_view word, std::string_view text);
    void hover(int line, std::string_view text);
    void drag(int line, std::string_view word, std::string_view text);
    void scroll(int line, std::string_view text);
    void typeText(int line, std::string_view text);
    void key(int line, std::string_view text);
    void screenshot(int line, std::string_view text);
    void feedLiveInput(int line, std::string_view text);
    void advanceAudio(int line, std::string_view text);
    platform::View* targetAt(float x, float y) const;
    // False for a press the limits keep from its target.
    bool pressAllowed(const platform::View* target, float x, float y) const;
    ui::TextField* focusedTextField() const;
    platform::View* editorView() const;
    bool pathAllowed(const std::string& path) const;

    std::FILE* out_;
    SessionLimits limits_;
    std::unique_ptr<platform::Clipboard> clipboard_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<platform::HeadlessWindow> window_;
};

// The --blind-user-session mode: 1 (and a line on `err`) when the script
// cannot be opened as a regular file, else 0 after every line ran. The
// settings file is restored when it could be read at the start.
int runBlindUserSessionScript(const char* path, std::FILE* out, std::FILE* err);

}  // namespace brunmoor::app
