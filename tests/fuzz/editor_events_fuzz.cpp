// Fuzzes the editor's view tree with random sequences of plain input events:
// presses, drags and releases of either button anywhere (knobs, toolbar,
// menus, tank canvas, browser, corner grip), pointer moves and exits, wheel
// steps (NaN and infinite deltas included), keys, pinches, focus loss, file
// drags and drops, frames on a fake clock, and detaching from the window.
// fuzz-max-len: 2048
//
// Properties checked for every input:
// - nothing crashes;
// - every parameter change reaches the owner inside its own begin / end pair,
//   with a finite value, and no pair opens twice;
// - after focus loss and tear-down every pair is closed and the pointer is
//   unlocked as often as it was locked.

#include "fuzz_seeds.h"
#include "fuzz_text_checks.h"
#include "tests/support/scratch_folder.h"
#include "platform/window/view.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/parameter_table.h"
#include "ui/editor_host_callbacks.h"
#include "ui/root_editor_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

using namespace brunmoor;
using orvalis_fuzz::check;

namespace {

// The editor saves its preferences, user presets and favourites: all of that
// goes to a private HOME, and no display is used.
void isolateOnce() {
    // A function-local static runs this lambda on the first call and skips it on later ones, so
    // one scratch HOME serves the whole process.
    static const bool done = [] {
        const std::string pattern = orvalis::test::makeScratchFolderRemovedAtExit("orvalis-fuzz-").string();
        setenv("HOME", pattern.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("DISPLAY");
        std::filesystem::create_directories(std::filesystem::path(pattern) / "drops");
        FILE* f = std::fopen((std::filesystem::path(pattern) / "drops" / "notes.txt").c_str(), "w");
        if (f) std::fclose(f);
        return true;
    }();
    (void)done;
}

// Stands in for the host window and keeps count of pointer locks. A second lock while one is held
// fails at once. An unlock without a lock is let through here and shows up at the end of the run
// as unequal counts.
class FakeWindow : public platform::WindowServices {
public:
    void viewsNeedDisplay() override {}
    bool lockPointer() override {
        check(!locked);
        locked = true;
        ++locks;
        return true;
    }
    void unlockPointer() override {
        locked = false;
        ++unlocks;
    }
    bool isPointerLocked() const override { return locked; }
    bool isFocused() const override { return focused; }
    bool locked = false;
    bool focused = true;
    int locks = 0;
    int unlocks = 0;
};

// The instance's own callbacks, each edit call checked on the way through.
struct EditChecker {
    // One flag per parameter id, true between its begin and its end. The callbacks test the id
    // against kNumParams before they index this array.
    std::array<bool, plugin::kNumParams> open{};

    // Returns a copy of base whose edit calls are checked first and then forwarded if base has
    // them. The lambdas hold base by value but this checker by pointer, so the checker must
    // outlive every view that was given the result.
    ui::EditorHostCallbacks wrap(ui::EditorHostCallbacks base) {
        ui::EditorHostCallbacks cb = base;
        cb.beginEdit = [this, base](unsigned id) {
            check(id < plugin::kNumParams && !open[id]);
            // The flag changes before the call is forwarded, so a nested begin for the same id
            // from inside base would already fail the check.
            open[id] = true;
            if (base.beginEdit) base.beginEdit(id);
        };
        cb.setPlainParam = [this, base](unsigned id, double v) {
            check(id < plugin::kNumParams && open[id] && std::isfinite(v));
            if (base.setPlainParam) base.setPlainParam(id, v);
        };
        cb.endEdit = [this, base](unsigned id) {
            check(id < plugin::kNumParams && open[id]);
            open[id] = false;
            if (base.endEdit) base.endEdit(id);
        };
        // Replaces the base callback instead of forwarding to it: the requested size is checked
        // and then dropped.
        cb.requestHostResize = [](int w, int h, float s) { check(w > 0 && h > 0 && std::isfinite(s)); };
        return cb;
    }
    bool allClosed() const {
        for (bool o : open)
            if (o) return false;
        return true;
    }
};

// Turns the fuzz input into typed values, front to back. SeedWriter mirrors this encoding, so a
// change to what a method consumes here needs the same change there.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    // Past the end this yields 0 without moving, so an event cut off in the middle is completed
    // with zeros and no caller has to test for a short input.
    std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    // Mostly ordinary numbers; now and then NaN, an infinity or a huge value.
    float wild(float span) {
        // Three of the sixteen remainders give special values, and bit 7 picks their sign: 129
        // leaves remainder 1 with the bit set and gives +infinity, while 1 gives -infinity.
        // Special values use one byte, ordinary ones three.
        const std::uint8_t kind = byte();
        switch (kind % 16) {
            case 0: return std::nanf("");
            case 1: return kind & 0x80 ? INFINITY : -INFINITY;
            case 2: return kind & 0x80 ? 3.0e38f : -3.0e38f;
            default: return (static_cast<float>(u16()) / 65535.0f * 2.0f - 1.0f) * span;
        }
    }
    // A point over the editor in design units (a little beyond its edges too).
    platform::PointF point() {
        // x covers -20 to 1100 and y covers -20 to 740. SeedWriter::pt inverts exactly these two
        // formulas.
        return {static_cast<float>(u16()) / 65535.0f * 1120.0f - 20.0f,
                static_cast<float>(u16()) / 65535.0f * 760.0f - 20.0f};
    }
    platform::Modifiers modifiers() {
        const std::uint8_t b = byte();
        return {(b & 1) != 0, (b & 2) != 0, (b & 4) != 0};
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// Inputs pick a key by its index here, and the seeds rely on the order: 0 is Return, 5 Up, 6 Down
// and 12 kNone, which they use to send text without a named key.
constexpr std::uint16_t kKeys[] = {platform::keycode::kReturn, platform::keycode::kEscape, platform::keycode::kEnter,
                                   platform::keycode::kLeft,   platform::keycode::kRight,  platform::keycode::kUp,
                                   platform::keycode::kDown,   platform::keycode::kTab,    platform::keycode::kBackspace,
                                   platform::keycode::kA,      platform::keycode::kC,      platform::keycode::kV,
                                   platform::keycode::kNone};

// The first byte of each event, modulo kOpCount, selects one of these. Adding or reordering
// entries changes what stored inputs mean, whereas the seeds name the entries and follow along.
enum Op : std::uint8_t {
    kPress,
    kDrag,
    kRelease,
    kMove,
    kExit,
    kWheel,
    kKey,
    kFocusLoss,
    kFrame,
    kPinch,
    kFileDrag,
    kDetach,
    kOpCount
};

// Seeds written with the reader's encoding.
struct SeedWriter {
    orvalis_fuzz::Seed bytes;
    // The inverse of the scale step at the start of a run: 1.0 is written as 1 and 2.0 as 5, the
    // largest remainder the reader can produce.
    explicit SeedWriter(float scale) { b(static_cast<std::uint8_t>((scale - 0.75f) / 0.25f)); }
    SeedWriter& b(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    SeedWriter& u16(double fraction) {
        const auto v = static_cast<std::uint16_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * 65535.0));
        return b(static_cast<std::uint8_t>(v & 0xff)).b(static_cast<std::uint8_t>(v >> 8));
    }
    SeedWriter& pt(float x, float y) { return u16((x + 20.0) / 1120.0).u16((y + 20.0) / 760.0); }
    // The leading 3 selects the ordinary-number branch of Reader::wild. For v = -20 and span = 40
    // the fraction is (-0.5 + 1) / 2 = 0.25, which reads back as about -20. The span must equal
    // the one the event handler passes to wild.
    SeedWriter& num(float v, float span) { return b(3).u16((v / span + 1.0) / 2.0); }
    // clicks is one less than the click count, because the reader adds 1: passing 1 makes a double
    // click.
    SeedWriter& press(float x, float y, std::uint8_t button = 0, std::uint8_t clicks = 0, std::uint8_t mods = 0) {
        return b(kPress).pt(x, y).b(button).b(clicks).b(mods);
    }
    SeedWriter& drag(float dx, float dy, std::uint8_t button = 0) { return b(kDrag).num(dx, 40).num(dy, 40).b(button); }
    SeedWriter& release() { return b(kRelease).b(0); }
    SeedWriter& wheel(float x, float y, float delta, bool precise) {
        // The first 0 says that no horizontal delta follows; an odd byte there would make the
        // reader take the next bytes as one. The last 0 is the modifiers.
        return b(kWheel).pt(x, y).num(delta, 20).b(0).b(precise ? 1 : 0).b(0);
    }
    // The reader takes the text length modulo 8, so a text over 7 bytes would leave the rest of
    // the seed misaligned.
    SeedWriter& key(std::uint8_t keyIndex, std::string_view text = {}) {
        b(kKey).b(keyIndex).b(static_cast<std::uint8_t>(text.size()));
        for (char c : text) b(static_cast<std::uint8_t>(c));
        return b(0);
    }
};

}  // namespace

namespace orvalis_fuzz {

std::vector<Seed> seeds() {
    constexpr float kDriveX = 50.0f, kDriveY = 465.0f;
    // Each seed is one short gesture that random bytes would rarely form. Several leave a gesture
    // unfinished on purpose, such as a drag interrupted by focus loss or by a detach, to reach the
    // clean-up paths.
    return {
        SeedWriter(1.0f).press(kDriveX, kDriveY).drag(0, -20).drag(0, -20).release().bytes,
        SeedWriter(2.0f).press(kDriveX, kDriveY, 1).drag(0, -5).press(kDriveX, kDriveY).drag(0, 5).release().bytes,
        SeedWriter(1.0f).wheel(kDriveX, kDriveY, 1, false).wheel(kDriveX, kDriveY, 3, true).b(kFrame).b(200).bytes,
        SeedWriter(1.0f).press(1070, 710).drag(30, 20).drag(30, 20).b(kFocusLoss).b(1).bytes,
        SeedWriter(1.0f).press(kDriveX, kDriveY, 0, 1).press(40, 525).key(12, "7.5").key(0).bytes,
        SeedWriter(1.0f).press(40, 525).key(12, "abc").press(300, 300).bytes,
        SeedWriter(1.0f).press(540, 30).key(6).key(5).press(300, 200, 0, 1).key(0).bytes,
        SeedWriter(1.0f).press(500, 200).drag(10, 10).press(500, 200, 0, 0, 1).drag(-10, 5).release().bytes,
        SeedWriter(1.5f).b(kFileDrag).pt(500, 200).b(0).b(kFileDrag).pt(500, 200).b(2).b(kFileDrag).pt(10, 10).b(3).bytes,
        SeedWriter(1.0f).press(kDriveX, kDriveY).b(kDetach).drag(0, -10).release().bytes,
    };
}

}  // namespace orvalis_fuzz

// Builds a fresh view and router, replays the input as events, then tears everything down and
// checks that nothing was left open. The plugin instance is the exception: it lives across inputs,
// so parameter values set by one run can still be there in the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Must come before the instance and the view are built, so that they find the private HOME in
    // place.
    isolateOnce();
    static plugin::BrunmoorPluginInstance instance;
    EditChecker edits;
    FakeWindow window;
    // The view reads time through a reference to this variable, so time moves only where the loop
    // below advances it.
    double clock = 100.0;
    ui::RootEditorServices services;
    services.clock = [&clock] { return clock; };
    services.openExternal = [](const std::string&) { return true; };

    Reader in(data, size);
    const float scale = 0.75f + static_cast<float>(in.byte() % 6) * 0.25f;
    auto view = std::make_unique<ui::RootEditorView>(edits.wrap(ui::makeDefaultCallbacks(instance)), scale,
                                                     ui::EditorFlavor::Plugin, services);
    auto router = std::make_unique<platform::EventRouter>(*view, &window);
    view->viewDidMoveToWindow(true);

    const std::filesystem::path home(std::getenv("HOME"));
    platform::PointF last{};
    int steps = 0;
    // At most 399 events are run, which bounds the time spent on one input.
    while (!in.empty() && ++steps < 400) {
        // Read afresh for each event, so that design points are converted with the scale the view
        // has at that moment.
        const float s = view->uiScale();
        const auto inWindow = [s](platform::PointF p) { return platform::PointF{p.x * s, p.y * s}; };
        switch (in.byte() % kOpCount) {
            case kPress: {
                platform::MouseEvent e;
                last = in.point();
                e.windowPosition = e.screenPosition = inWindow(last);
                e.button = in.byte() & 1 ? platform::MouseButton::Right : platform::MouseButton::Left;
                e.clickCount = 1 + in.byte() % 3;
                e.modifiers = in.modifiers();
                e.timeSeconds = clock;
                router->mouseDown(e);
                break;
            }
            case kDrag: {
                platform::MouseEvent e;
                e.delta = {in.wild(40.0f), in.wild(40.0f)};
                // NaN and infinite deltas go to the router as they are but are kept out of last,
                // where a NaN would spoil every later drag until the next press or move set a new
                // point.
                last = {last.x + (std::isfinite(e.delta.x) ? e.delta.x : 0.0f),
                        last.y + (std::isfinite(e.delta.y) ? e.delta.y : 0.0f)};
                e.windowPosition = inWindow(last);
                e.screenPosition = {e.windowPosition.x + e.delta.x, e.windowPosition.y + e.delta.y};
                e.button = in.byte() & 1 ? platform::MouseButton::Right : platform::MouseButton::Left;
                e.clickCount = 0;
                router->mouseDragged(e);
                break;
            }
            case kRelease: {
                platform::MouseEvent e;
                e.windowPosition = e.screenPosition = inWindow(last);
                e.button = in.byte() & 1 ? platform::MouseButton::Right : platform::MouseButton::Left;
                router->mouseUp(e);
                break;
            }
            case kMove: {
                platform::MouseEvent e;
                last = in.point();
                e.windowPosition = e.screenPosition = inWindow(last);
                e.clickCount = 0;
                router->mouseMoved(e);
                break;
            }
            case kExit: router->mouseExited({}); break;
            case kWheel: {
                platform::WheelEvent e;
                e.windowPosition = inWindow(in.point());
                e.deltaY = in.wild(20.0f);
                e.deltaX = in.byte() & 1 ? in.wild(20.0f) : 0.0f;
                e.precise = (in.byte() & 1) != 0;
                e.modifiers = in.modifiers();
                router->scrollWheel(e);
                break;
            }
            case kKey: {
                platform::KeyEvent e;
                e.keyCode = kKeys[in.byte() % std::size(kKeys)];
                // Up to seven raw bytes, which need not form valid UTF-8.
                const std::uint8_t n = in.byte() % 8;
                for (std::uint8_t i = 0; i < n; ++i) e.text.push_back(static_cast<char>(in.byte()));
                e.modifiers = in.modifiers();
                router->keyDown(e);
                break;
            }
            case kFocusLoss:
                // Set before the call, so the view can be told of a focus loss while the window
                // still reports itself focused.
                window.focused = (in.byte() & 1) != 0;
                router->focusLost();
                break;
            case kFrame:
                // Advances the clock by 0 to 2.55 seconds before the tick, so a byte of 200 lets
                // two seconds pass in one frame.
                clock += in.byte() / 100.0;
                view->tick();
                break;
            case kPinch: {
                platform::PinchEvent e;
                e.windowPosition = inWindow(in.point());
                e.magnification = in.wild(0.5f);
                router->pinch(e);
                break;
            }
            case kFileDrag: {
                // The point is read before the kind of drag is known, so all four kinds use the
                // same number of bytes, even the exit that ignores it.
                const platform::PointF p = inWindow(in.point());
                switch (in.byte() % 4) {
                    case 0: router->fileDragMoved(p); break;
                    case 1: router->fileDragExited(); break;
                    case 2: router->performFileDrop(p, {(home / "drops" / "notes.txt").string()}); break;
                    // This file is not created during set-up, so the drop names a path that does
                    // not exist.
                    default: router->performFileDrop(p, {(home / "drops" / "Missing.ovxpreset").string()}); break;
                }
                break;
            }
            case kDetach:
                // Leaves the window and comes back within one event. No release is sent in
                // between, so a press may still be held when the view returns.
                view->viewWillMoveToWindow(false);
                view->viewDidMoveToWindow(false);
                view->viewWillMoveToWindow(true);
                view->viewDidMoveToWindow(true);
                break;
            default: break;
        }
        clock += 0.004;
    }

    // The input can stop in the middle of a gesture, for instance after a press with no release.
    // Focus loss and teardown have to end it, so both run before the checks.
    router->focusLost();
    view->prepareForTeardown();
    check(edits.allClosed());
    check(!window.locked && window.locks == window.unlocks);
    // The router was built on a reference to the view, so it goes first.
    router.reset();
    view.reset();
    return 0;
}
