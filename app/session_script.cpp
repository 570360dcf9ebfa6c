/*
 * Replays a text script against the real application delegate in a headless window, one command
 * per line, and prints a report for each command it knows. A line is split into a word and its
 * text, numbers are parsed from the text, and the runner turns them into mouse, wheel, key,
 * clipboard or audio calls on the views. Time moves when the script asks for it, since audio is
 * pumped offline instead of by a device. Limits passed to the runner can confine file paths, cap
 * audio advances and block the export button. The entry function reads the script and puts the
 * user's settings file back afterwards.
 */
#include "app/session_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <random>
#include <system_error>

#include "app/app_delegate.h"
#include "app/studio_stems.h"
#include "app/top_bar_layout.h"
#include "app/window_capture.h"
#include "platform/window/clipboard.h"
#include "platform/window/headless_window.h"
#include "plugin/app_data_directory.h"
#include "plugin/atomic_file.h"
#include "plugin/ui_prefs.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/inline_value_field.h"
#include "ui/preset_browser_view.h"
#include "ui/root_editor_view.h"
#include "ui/text_field.h"

namespace brunmoor::app {

namespace {

// Used both as the decoding rate of fed files and to turn seconds into frames.
constexpr double kSessionRate = 48000.0;
// Half a second at 48000 Hz, rendered before the first script line runs.
constexpr std::uint64_t kStartFrames = 24000;
constexpr double kDefaultAdvanceSeconds = 0.5;
constexpr double kMinAdvanceSeconds = 0.01;
constexpr double kMaxAdvanceSeconds = 30.0;
// About 0.68 s at the session rate; longer files are cut to this when fed.
constexpr std::size_t kMaxLiveFeedFrames = 32704;
// Coordinates beyond any window are held here, so every conversion to the
// event's float and int fields stays defined.
constexpr double kMaxCoordinate = 1.0e6;
// The settings file is put back only when it was read whole at the start.
constexpr std::size_t kMaxSettingsBytes = 1u << 20;
// The blind test's assignments come from this seed, so every run of a script
// hears the same order.
constexpr std::uint32_t kBlindTestSeed = 0x0A11CE5Du;
// Event types of makeWindowMouseEvent.
enum EventType { kLeftDown = 1, kLeftUp = 2, kRightDown = 3, kRightUp = 4, kMoved = 5, kLeftDragged = 6, kRightDragged = 7 };

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    return s.substr(i);
}

// Keeps the sign and the value of ordinary coordinates: 250 stays 250, while 5e9 becomes 1e6.
double heldCoordinate(const ScriptNumber& n) { return std::clamp(n.value, -kMaxCoordinate, kMaxCoordinate); }

// Keeps a copy of the settings file's bytes for its lifetime and writes them back when it is
// destroyed, whatever the session saved in between. It must therefore outlive everything that may
// still save settings. If the read at the start failed, the destructor writes nothing.
class ScopedSettingsRestore {
public:
    ScopedSettingsRestore() {
        path_ = plugin::appDataFile(plugin::kUiPrefsFileName);
        readable_ = !path_.empty() &&
                    plugin::readFileBounded(path_, kMaxSettingsBytes, bytes_) == plugin::ReadStatus::Ok;
    }
    ~ScopedSettingsRestore() {
        if (readable_) plugin::writeFileAtomically(path_, bytes_);
    }
    // Not copyable, as each copy would write the file back at its own end.
    ScopedSettingsRestore(const ScopedSettingsRestore&) = delete;
    ScopedSettingsRestore& operator=(const ScopedSettingsRestore&) = delete;

private:
    std::filesystem::path path_;
    std::string bytes_;
    bool readable_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Parsing

std::optional<ScriptCommand> splitScriptLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    line = trimLeft(line);
    // A '#' starts a comment only as the first non-blank character; later in the line it is
    // ordinary text.
    if (line.empty() || line.front() == '#') return std::nullopt;
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end]) && line[end] != '\r' && line[end] != '\n') ++end;
    ScriptCommand cmd;
    cmd.word = line.substr(0, end);
    std::string_view rest = line.substr(end);
    // Blanks between word and text are dropped but trailing ones are kept, so "type_text  hi "
    // yields "hi " with its last space.
    while (!rest.empty() && (isBlank(rest.front()) || rest.front() == '\r' || rest.front() == '\n')) {
        rest.remove_prefix(1);
    }
    cmd.text = rest;
    return cmd;
}

// The result has exactly count entries, so callers can index it without checking. Reading stops at
// the first bad token and later entries keep their initial state: "10 abc 30" gives 10, then
// Unreadable, and the 30 is not looked at.
std::vector<ScriptNumber> readScriptNumbers(std::string_view text, std::size_t count) {
    std::vector<ScriptNumber> numbers(count);
    std::string_view rest = text;
    for (std::size_t i = 0; i < count; ++i) {
        rest = trimLeft(rest);
        if (rest.empty()) break;
        // With no further blank, find_first_of returns npos, and the min turns that into the rest
        // of the text.
        std::string_view token = rest.substr(0, std::min(rest.find_first_of(" \t"), rest.size()));
        rest.remove_prefix(token.size());
        std::string_view digits = token;
        // from_chars does not accept a leading plus sign, so "+5" has to lose it first. A lone "+"
        // leaves nothing to parse and becomes Unreadable.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        double value = 0.0;
        const auto [ptr, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
        ScriptNumber& n = numbers[i];
        if (ec == std::errc::result_out_of_range) {
            n.status = NumberStatus::NonFinite;
        } else if (ec != std::errc() || ptr == digits.data()) {
            // The out-of-range case is tested before this one, because it also sets an error code:
            // "1e999" is a number, though too large, while "abc" is none.
            n.status = NumberStatus::Unreadable;
        } else if (!std::isfinite(value)) {
            // from_chars also accepts words such as "inf" and "nan" without an error, so they have
            // to be caught by value.
            n.status = NumberStatus::NonFinite;
        } else {
            // A number followed by other text ("0x10", "12px") counts up to where it stops.
            n.status = NumberStatus::Ok;
            n.value = value;
        }
        if (n.status != NumberStatus::Ok) break;
    }
    return numbers;
}

// Unreadable text counts as 0 and so becomes the minimum of 0.01 s, while a non-finite number
// keeps the default of 0.5 s. Readable values are held to the range: -3 gives 0.01 and 100 gives
// 30.
double advanceAudioSeconds(const ScriptNumber& seconds) {
    double s = kDefaultAdvanceSeconds;
    if (seconds.status == NumberStatus::Ok) s = seconds.value;
    if (seconds.status == NumberStatus::Unreadable) s = 0.0;
    return s < kMinAdvanceSeconds ? kMinAdvanceSeconds : std::min(s, kMaxAdvanceSeconds);
}

// Rounds the distance travelled so far and takes differences, so the steps add up to the rounded
// whole distance. With four steps and 10 points of travel the totals 3, 5, 8, 10 give deltas 3, 2,
// 3, 2; rounding each 2.5 by itself would add up to 12.
std::vector<int> dragStepDeltas(double y1, double y2) {
    std::vector<int> deltas(kDragSteps);
    long previous = 0;
    for (int i = 1; i <= kDragSteps; ++i) {
        const double t = double(i) / kDragSteps;
        const long travelled = std::lround(t * (y2 - y1));
        deltas[std::size_t(i - 1)] = static_cast<int>(travelled - previous);
        previous = travelled;
    }
    return deltas;
}

std::string unescapeClipboardText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Just the pair backslash-n is converted. Other backslashes, including one at the very
        // end, are copied as they are, and two backslashes before an n give one backslash and a
        // line break.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Events

platform::MouseEvent makeWindowMouseEvent(int type, float x, float y, std::uint64_t flags, int clickCount,
                                          int deltaY) {
    platform::MouseEvent e;
    // Types other than the three right-button ones, including plain moves, are given the left
    // button.
    e.button = (type == kRightDown || type == kRightUp || type == kRightDragged) ? platform::MouseButton::Right
                                                                                 : platform::MouseButton::Left;
    e.windowPosition = {x, y};
    // A headless window has no place on a screen: its content starts at the
    // screen's origin, so screen and window points agree.
    e.screenPosition = {x, y};
    // A starting value only: callers replace it with the point converted to the receiving view's
    // own coordinates.
    e.position = e.windowPosition;
    e.clickCount = clickCount;
    e.modifiers.shift = (flags & kShiftFlag) != 0;
    // Only drags carry a delta, and just its vertical part; the horizontal part is 0 even when the
    // pointer moves sideways.
    if (type == kLeftDragged || type == kRightDragged) e.delta = {0.0f, float(deltaY)};
    return e;
}

// ---------------------------------------------------------------------------
// Runner

SessionScriptRunner::SessionScriptRunner(std::FILE* out, SessionLimits limits)
    : out_(out), limits_(std::move(limits)), clipboard_(platform::Clipboard::inProcess()) {
    std::unique_ptr<AppAudioEngine> engine =
        limits_.stemFolders ? AppAudioEngine::tryCreate(*limits_.stemFolders) : AppAudioEngine::tryCreate();
    // On an early return delegate_ stays null, because it is assigned as the constructor's last
    // step. Members that need it are not to be used then.
    if (!engine) return;
    auto delegate = std::make_unique<AppDelegate>(std::move(engine), nullptr);
    // Ties media time to the pumped audio instead of the wall clock, so it has to be set before
    // any audio is rendered.
    delegate->useVirtualMediaClock();
    // Held through a shared pointer so that copies of the callback draw from one sequence instead
    // of each starting it again.
    auto generator = std::make_shared<std::mt19937>(kBlindTestSeed);
    delegate->setBlindAssignmentSource([generator] { return ((*generator)() & 1u) != 0; });
    if (!delegate->buildWindowUI(true)) return;
    if (ui::BrunmoorMacEditor* editor = delegate->editor(); editor != nullptr && editor->rootView() != nullptr) {
        ui::PresetBrowserView& browser = editor->rootView()->browserView();
        // The browser, its text fields and the inline field get the same clipboard that
        // set_clipboard and print_clipboard use, so script and interface see each other's text.
        browser.setClipboard(clipboard_.get());
        for (ui::TextField* field : {&browser.searchField(), &browser.saveNameField(), &browser.saveNotesField()}) {
            field->setClipboard(clipboard_.get());
        }
        editor->rootView()->inlineField().setClipboard(clipboard_.get());
        // A session has no desktop: nothing is handed to a file manager.
        browser.openFolder = [](const std::string&) { return false; };
    }
    const platform::RectF content = delegate->contentView()->frame();
    window_ = std::make_unique<platform::HeadlessWindow>(int(content.w), int(content.h));
    window_->setFocused(true);
    // The window shows the delegate's own content view, which is why the destructor takes it out
    // again.
    window_->setContentView(delegate->contentView());
    delegate->pumpAudioBlocksOffline(kStartFrames);
    delegate_ = std::move(delegate);
}

// The content view is detached before the delegate shuts down, so the window does not keep
// pointing at a view that is going away. Both tests are needed because a failed start leaves the
// members null.
SessionScriptRunner::~SessionScriptRunner() {
    if (window_) window_->setContentView(nullptr);
    if (delegate_) delegate_->applicationWillTerminate();
}

// Needs a started session, as delegate_ is used without a check; runLine's guard covers the script
// commands. The result is null when there is no editor.
platform::View* SessionScriptRunner::editorView() const {
    ui::BrunmoorMacEditor* editor = delegate_->editor();
    return editor != nullptr ? editor->rootView() : nullptr;
}

// A point that hits no view, such as one outside the window, goes to the editor instead of being
// lost. The result can still be null, so callers test it.
platform::View* SessionScriptRunner::targetAt(float x, float y) const {
    platform::View* hit = delegate_->contentView()->hitTest({x, y});
    return hit != nullptr ? hit : editorView();
}

// Applies when exporting is switched off and the press lands on the top bar; other views are let
// through. The point is converted to the bar's coordinates and divided by its scale, because the
// hit test works in unscaled layout units: at a scale of 2, x = 300 is tested as 150.
bool SessionScriptRunner::pressAllowed(const platform::View* target, float x, float y) const {
    if (limits_.allowExport || target != delegate_->bar()) return true;
    const platform::PointF p = target->convertFromWindow({x, y});
    const float scale = topbar::hitScaleForWidth(target->frame().w);
    return topbar::hitTestAction(p.x / scale, p.y / scale) != static_cast<int>(TopBarAction::ExportWav);
}

// An empty root means no restriction. Otherwise the path is made absolute with links and ".."
// resolved, so "root/../x" is judged by where it leads. The root itself has to be stored in that
// same resolved form, without a trailing slash, for the text comparison to match.
bool SessionScriptRunner::pathAllowed(const std::string& path) const {
    if (limits_.confineFilesTo.empty()) return true;
    std::error_code ec;
    // Despite its name, parent holds the whole resolved path and not its folder. weakly_canonical
    // is used because a file about to be written need not exist yet.
    const std::filesystem::path parent = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec) return false;
    const std::string p = parent.string();
    const std::string& root = limits_.confineFilesTo;
    // The slash test stops sibling folders that share a prefix: with root /tmp/a, /tmp/ab/x
    // matches the first six characters but has a 'b' next. The root itself is refused too, since
    // the path must be longer.
    return p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/';
}

// Sends one script line to its command. Blank lines, comments and unknown words do nothing and
// print no report, and after a failed start every line is skipped.
void SessionScriptRunner::runLine(int line, std::string_view text) {
    if (!ok()) return;
    const std::optional<ScriptCommand> cmd = splitScriptLine(text);
    if (!cmd) return;
    const std::string_view w = cmd->word;
    // Script text reaches the output only through "%s", so it may hold any bytes.
    const std::string arg(cmd->text);
    if (w == "screenshot") {
        screenshot(line, cmd->text);
    } else if (w == "dialog_open_path" || w == "dialog_save_path") {
        const bool open = w == "dialog_open_path";
        if (pathAllowed(arg)) {
            delegate_->stageDialogAnswer(
                open ? platform::FileDialogRequest::Kind::Open : platform::FileDialogRequest::Kind::Save, arg);
        }
        std::fprintf(out_, open ? "[LINE %d] staged open dialog path: %s\n" : "[LINE %d] staged save dialog path: %s\n",
                     line, arg.c_str());
    } else if (w == "feed_live_input") {
        feedLiveInput(line, cmd->text);
    } else if (w == "advance_audio") {
        advanceAudio(line, cmd->text);
    } else if (w == "click" || w == "double_click" || w == "right_click" || w == "shift_click") {
        click(line, w, cmd->text);
    } else if (w == "hover") {
        hover(line, cmd->text);
    } else if (w == "drag" || w == "shift_drag" || w == "right_drag") {
        drag(line, w, cmd->text);
    } else if (w == "scroll") {
        scroll(line, cmd->text);
    } else if (w == "type_text") {
        typeText(line, cmd->text);
    } else if (w == "key") {
        key(line, cmd->text);
    } else if (w == "set_clipboard") {
        const std::string converted = unescapeClipboardText(cmd->text);
        clipboard_->writeText(converted);
        // Counts the bytes after conversion: a, backslash, n, b are four characters in the script
        // but three bytes here.
        std::fprintf(out_, "[LINE %d] set_clipboard (%zu bytes) -> OK\n", line, converted.size());
    } else if (w == "print_clipboard") {
        const std::string text = clipboard_->readText().value_or(std::string());
        std::fprintf(out_, "[LINE %d] CLIPBOARD: %s\n", line, text.c_str());
    }
    // Flushing after each command keeps the report complete up to this line if a later one ends
    // the process.
    std::fflush(out_);
}

void SessionScriptRunner::screenshot(int line, std::string_view text) {
    const std::string path(text);
    const platform::RectF content = delegate_->contentView()->frame();
    // The path check comes first and short-circuits, so a refused path is never opened for writing
    // and is reported as FAIL.
    const bool written = pathAllowed(path) && captureFullStandaloneWindowPng(*delegate_, path.c_str());
    std::fprintf(out_, "[LINE %d] screenshot %s (%dx%d) -> %s\n", line, path.c_str(), int(std::lround(content.w)),
                 int(std::lround(content.h)), written ? "OK" : "FAIL");
}

void SessionScriptRunner::feedLiveInput(int line, std::string_view text) {
    const std::string path(text);
    StereoSignal decoded;
    // Decoding to the session rate comes before feeding, so a frame lasts equally long in the file
    // and in the engine. A file that decodes to nothing counts as a failure.
    const bool ok = pathAllowed(path) && decodeAudioFileToStereoRate(path, kSessionRate, decoded) && !decoded.empty();
    if (ok) {
        delegate_->engine().feedLiveInputHeadless(decoded.left.data(), decoded.right.data(),
                                                  std::min(decoded.frames(), kMaxLiveFeedFrames));
    }
    // Prints the decoded length, not the capped one: a one-second file reports 48000 frames
    // although 32704 are fed.
    std::fprintf(out_, "[LINE %d] feed_live_input %s -> %s (%zu frames)\n", line, path.c_str(), ok ? "OK" : "FAIL",
                 ok ? decoded.frames() : std::size_t(0));
}

void SessionScriptRunner::advanceAudio(int line, std::string_view text) {
    // The runner's limit is applied after the general range, so it can shorten an advance but not
    // lengthen it. The default of 0.5 s then becomes 24000 frames.
    const double seconds = std::min(advanceAudioSeconds(readScriptNumbers(text, 1)[0]), limits_.maxAdvanceSeconds);
    delegate_->pumpAudioBlocksOffline(static_cast<std::uint64_t>(std::lround(seconds * kSessionRate)));
    std::fprintf(out_, "[LINE %d] advance_audio %.2fs -> OK\n", line, seconds);
}

// Finds the view under the point and calls it directly, without going through the window's event
// routing. The report names the view that was found, even if the press was held back.
void SessionScriptRunner::click(int line, std::string_view word, std::string_view text) {
    const std::vector<ScriptNumber> n = readScriptNumbers(text, 2);
    const double x = heldCoordinate(n[0]);
    const double y = heldCoordinate(n[1]);
    platform::View* target = targetAt(float(x), float(y));
    const bool right = word == "right_click";
    const std::uint64_t flags = word == "shift_click" ? kShiftFlag : 0;
    // A double click is one press and release with a click count of 2; no single click is sent
    // before it.
    const int clicks = word == "double_click" ? 2 : 1;
    if (target != nullptr && pressAllowed(target, float(x), float(y))) {
        platform::MouseEvent down =
            makeWindowMouseEvent(right ? kRightDown : kLeftDown, float(x), float(y), flags, clicks, 0);
        platform::MouseEvent up = makeWindowMouseEvent(right ? kRightUp : kLeftUp, float(x), float(y), flags, clicks, 0);
        down.position = target->convertFromWindow(down.windowPosition);
        // Press and release share one local point and one view, so the release counts as a click
        // without movement.
        up.position = down.position;
        target->mouseDown(down);
        target->mouseUp(up);
    }
    const std::string word_(word);
    std::fprintf(out_, "[LINE %d] %s (%.1f, %.1f) -> hit %s\n", line, word_.c_str(), x, y,
                 target != nullptr ? target->className().c_str() : "");
}

void SessionScriptRunner::hover(int line, std::string_view text) {
    const std::vector<ScriptNumber> n = readScriptNumbers(text, 2);
    const double x = heldCoordinate(n[0]);
    const double y = heldCoordinate(n[1]);
    // Moves go to the editor whatever view lies under the point, so a hover over the top bar
    // reaches the editor as well.
    if (platform::View* editor = editorView()) {
        platform::MouseEvent moved = makeWindowMouseEvent(kMoved, float(x), float(y), 0, 0, 0);
        moved.position = editor->convertFromWindow(moved.windowPosition);
        editor->mouseMoved(moved);
    }
    std::fprintf(out_, "[LINE %d] hover (%.1f, %.1f) -> OK\n", line, x, y);
}

// Sends a press, kDragSteps evenly spaced moves and a release. All of them go to the view found
// under the starting point, as a real window keeps sending a drag to the view that was pressed.
// Only that starting point is checked against the export limit.
void SessionScriptRunner::drag(int line, std::string_view word, std::string_view text) {
    const std::vector<ScriptNumber> n = readScriptNumbers(text, 4);
    const double x1 = heldCoordinate(n[0]);
    const double y1 = heldCoordinate(n[1]);
    const double x2 = heldCoordinate(n[2]);
    const double y2 = heldCoordinate(n[3]);
    const bool right = word == "right_drag";
    const std::uint64_t flags = word == "shift_drag" ? kShiftFlag : 0;
    platform::View* target = targetAt(float(x1), float(y1));
    if (target != nullptr && pressAllowed(target, float(x1), float(y1))) {
        platform::MouseEvent press = makeWindowMouseEvent(right ? kRightDown : kLeftDown, float(x1), float(y1), flags, 1, 0);
        press.position = target->convertFromWindow(press.windowPosition);
        target->mouseDown(press);
        // The vertical deltas are worked out from the whole distance beforehand, so controls that
        // add them up end at the rounded total whatever the step count.
        const std::vector<int> deltas = dragStepDeltas(y1, y2);
        for (int i = 1; i <= kDragSteps; ++i) {
            // t runs from one step past the start up to exactly 1, so the last move is already at
            // the end point and the release adds no travel.
            const double t = double(i) / kDragSteps;
            const float x = float(x1 + t * (x2 - x1));
            const float y = float(y1 + t * (y2 - y1));
            platform::MouseEvent step = makeWindowMouseEvent(right ? kRightDragged : kLeftDragged, x, y, flags, 1,
                                                             deltas[std::size_t(i - 1)]);
            step.position = target->convertFromWindow(step.windowPosition);
            target->mouseDragged(step);
        }
        platform::MouseEvent release = makeWindowMouseEvent(right ? kRightUp : kLeftUp, float(x2), float(y2), flags, 1, 0);
        release.position = target->convertFromWindow(release.windowPosition);
        target->mouseUp(release);
    }
    const std::string word_(word);
    std::fprintf(out_, "[LINE %d] %s (%.1f,%.1f)->(%.1f,%.1f) -> hit %s\n", line, word_.c_str(), x1, y1, x2, y2,
                 target != nullptr ? target->className().c_str() : "");
}

void SessionScriptRunner::scroll(int line, std::string_view text) {
    const std::vector<ScriptNumber> n = readScriptNumbers(text, 3);
    const double x = heldCoordinate(n[0]);
    const double y = heldCoordinate(n[1]);
    // The delta is held to the platform's wheel limit, which also keeps the rounding below within
    // range.
    const double dy = std::clamp(n[2].value, -double(platform::kMaxWheelDelta), double(platform::kMaxWheelDelta));
    platform::View* target = targetAt(float(x), float(y));
    if (target != nullptr) {
        // The editor learns where the pointer is first, as a real wheel would
        // come after a move; the browser scrolls without one.
        platform::View* editor = editorView();
        if (editor != nullptr && target->className().find("PresetBrowser") == std::string::npos) {
            platform::MouseEvent moved = makeWindowMouseEvent(kMoved, float(x), float(y), 0, 0, 0);
            moved.position = editor->convertFromWindow(moved.windowPosition);
            editor->mouseMoved(moved);
        }
        platform::WheelEvent wheel;
        wheel.windowPosition = {float(x), float(y)};
        wheel.position = target->convertFromWindow(wheel.windowPosition);
        // The view gets a whole number while the report prints the unrounded value, so dy = 0.4
        // scrolls by 0.
        wheel.deltaY = float(std::lround(dy));
        target->scrollWheel(wheel);
    }
    std::fprintf(out_, "[LINE %d] scroll (%.1f, %.1f) dy=%.1f\n", line, x, y, dy);
}

// Null when there is no router, nothing has the focus, or the focused view is not a text field; a
// dynamic_cast of null is null, so one test covers the last two.
ui::TextField* SessionScriptRunner::focusedTextField() const {
    platform::EventRouter* router = window_->router();
    return dynamic_cast<ui::TextField*>(router != nullptr ? router->firstResponder() : nullptr);
}

void SessionScriptRunner::typeText(int line, std::string_view text) {
    const std::string value(text);
    ui::TextField* field = focusedTextField();
    if (field == nullptr) {
        std::fprintf(out_, "[LINE %d] type_text '%s' -> NO active text field focused!\n", line, value.c_str());
        return;
    }
    // Replaces the field's whole content instead of inserting at the cursor, so an empty text
    // clears it.
    field->setText(value);
    // Called by hand so that whoever listens to the field reacts to the new text before the next
    // script line.
    if (field->onTextChanged) field->onTextChanged();
    std::fprintf(out_, "[LINE %d] type_text '%s' into active NSTextField -> OK\n", line, value.c_str());
}

void SessionScriptRunner::key(int line, std::string_view text) {
    // Only the first word counts, so text after the key's name is ignored.
    const std::string_view name = text.substr(0, std::min(text.find_first_of(" \t"), text.size()));
    // These start values stand for "return" and also for any name not matched below.
    std::uint16_t code = platform::keycode::kReturn;
    ui::TextFieldCommand command = ui::TextFieldCommand::InsertNewline;
    if (name == "esc") {
        code = platform::keycode::kEscape;
        command = ui::TextFieldCommand::Cancel;
    } else if (name == "down") {
        code = platform::keycode::kDown;
        command = ui::TextFieldCommand::MoveDown;
    } else if (name == "up") {
        code = platform::keycode::kUp;
        command = ui::TextFieldCommand::MoveUp;
    } else if (name == "left") {
        code = platform::keycode::kLeft;
        command = ui::TextFieldCommand::MoveLeft;
    } else if (name == "right") {
        code = platform::keycode::kRight;
        command = ui::TextFieldCommand::MoveRight;
    }
    // The focused field is asked first, and the router gets the key only if the field did not
    // handle it. So "down" in a search field can move through a list without the key also reaching
    // the views.
    bool handled = false;
    if (ui::TextField* field = focusedTextField()) {
        // A field's Return fires its action; other commands go to its owner first.
        if (name == "return" && field->onAction) {
            // onAction returns nothing to judge by, so running it counts as handled.
            field->onAction();
            handled = true;
        } else if (field->onCommand) {
            handled = field->onCommand(command);
        }
    }
    platform::EventRouter* router = window_->router();
    if (!handled && router != nullptr) {
        // Without a first responder the key would have no receiver, so the content view is given
        // the focus; it keeps it for later keys.
        if (router->firstResponder() == nullptr) router->makeFirstResponder(delegate_->contentView());
        platform::KeyEvent event;
        event.keyCode = code;
        router->keyDown(event);
    }
    const std::string printed(name);
    std::fprintf(out_, "[LINE %d] key %s -> OK\n", line, printed.c_str());
}

// ---------------------------------------------------------------------------

int runBlindUserSessionScript(const char* path, std::FILE* out, std::FILE* err) {
    // O_NONBLOCK keeps the open from waiting when the path is a pipe without a writer. The type is
    // then checked on the open descriptor, so it is the very file that will be read.
    const int fd = path != nullptr ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        std::fprintf(err, "Failed to open user session script: %s\n", path != nullptr ? path : "");
        return 1;
    }
    // From here the stream owns the descriptor and fclose closes it; if fdopen fails, the
    // descriptor still has to be closed by itself.
    std::FILE* script = ::fdopen(fd, "rb");
    if (script == nullptr) {
        ::close(fd);
        std::fprintf(err, "Failed to open user session script: %s\n", path);
        return 1;
    }
    {
        // Declared before the runner and so destroyed after it: the session's shutdown may still
        // save settings, and the old bytes must be written last.
        ScopedSettingsRestore settings;
        SessionScriptRunner runner(out);
        char* buffer = nullptr;
        std::size_t capacity = 0;
        int lineNumber = 0;
        for (;;) {
            // getline grows the buffer as needed and returns the length with the line break
            // included, which splitScriptLine removes. A negative result means the end of the file
            // or a read error, and both end the session.
            const ssize_t length = ::getline(&buffer, &capacity, script);
            if (length < 0) break;
            // Blank and comment lines are counted too, so the numbers in the report match those in
            // a text editor.
            ++lineNumber;
            runner.runLine(lineNumber, std::string_view(buffer, std::size_t(length)));
        }
        // getline allocates with malloc and reuses one buffer for all lines, so a single free
        // after the loop is enough.
        std::free(buffer);
    }
    std::fclose(script);
    return 0;
}

}  // namespace brunmoor::app
