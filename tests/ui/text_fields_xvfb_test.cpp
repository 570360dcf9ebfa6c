// ctest-labels: editor xvfb
// The editor's text fields in real windows on a private X server, typed
// through XTEST like a keyboard: a preset name and Return write the file, a
// Korean name arrives as UTF-8, a knob's value field applies what was typed,
// and Copy in one editor reaches Paste in another through the real CLIPBOARD.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/support/xvfb_server.h"
#include "platform/window/clipboard.h"
#include "platform/window/run_loop.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/env_sandbox.h"
#include "recording_callbacks.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/inline_value_field.h"
#include "ui/preset_browser_view.h"
#include "ui/root_editor_view.h"
#include "ui/text_field.h"
#include "ui/toolbar_layout.h"

// Named before Xlib's macros (Success, None) are defined.
namespace {
constexpr brunmoor::ui::BannerKind kSuccessBanner = brunmoor::ui::BannerKind::Success;
}  // namespace

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace platform = brunmoor::platform;
using brunmoor::plugin::BrunmoorPluginInstance;
using brunmoor::ui::BrunmoorMacEditor;
using editor_test::CallLog;
using editor_test::recordingCallbacks;

// A host's top-level window at a screen position, and the keyboard and
// pointer of a user (XTEST) on the same server.
struct Desk {
    explicit Desk(const std::string& display) : dpy(XOpenDisplay(display.c_str())) {}
    ~Desk() {
        if (dpy) XCloseDisplay(dpy);
    }
    ::Window hostWindow(int x, int y) {
        const ::Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, 1080, 720, 0, 0, 0);
        XMapWindow(dpy, w);
        XSync(dpy, False);
        return w;
    }
    // The keyboard goes to a window inside this host's window.
    bool keyboardIn(::Window host) {
        ::Window focus = 0, root = 0, parent = 0, *kids = nullptr;
        int revert = 0;
        unsigned n = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (focus == host) return true;
        if (focus <= PointerRoot || !XQueryTree(dpy, focus, &root, &parent, &kids, &n)) return false;
        if (kids) XFree(kids);
        return parent == host;
    }
    void click(int x, int y) {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XSync(dpy, False);
    }
    // A key for the keysym; one missing from the keymap is put on a spare
    // key code first, as a Korean layout would have it.
    void key(KeySym sym) {
        KeyCode code = XKeysymToKeycode(dpy, sym);
        bool shift = false;
        if (code != 0) {
            shift = XkbKeycodeToKeysymShiftFree(code, sym);
        } else {
            code = spareKeycode();
            KeySym syms[2] = {sym, sym};
            XChangeKeyboardMapping(dpy, code, 2, syms, 1);
            XSync(dpy, False);
        }
        const KeyCode shiftCode = XKeysymToKeycode(dpy, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(dpy, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(dpy, shiftCode, False, CurrentTime);
        XSync(dpy, False);
    }
    void type(const std::string& ascii) {
        for (char c : ascii) {
            const char name[2] = {c, 0};
            key(c == ' ' ? XK_space : c == '.' ? XK_period : XStringToKeysym(name));
        }
    }
    void chord(KeySym modifier, KeySym sym) {
        const KeyCode m = XKeysymToKeycode(dpy, modifier);
        XTestFakeKeyEvent(dpy, m, True, CurrentTime);
        key(sym);
        XTestFakeKeyEvent(dpy, m, False, CurrentTime);
        XSync(dpy, False);
    }

    Display* dpy;

private:
    // The keysym needs Shift on its key (an upper-case letter).
    bool XkbKeycodeToKeysymShiftFree(KeyCode code, KeySym sym) {
        int per = 0;
        KeySym* map = XGetKeyboardMapping(dpy, code, 1, &per);
        const bool shifted = map && per > 1 && map[0] != sym && map[1] == sym;
        if (map) XFree(map);
        return shifted;
    }
    KeyCode spareKeycode() {
        int lo = 0, hi = 0, per = 0;
        XDisplayKeycodes(dpy, &lo, &hi);
        KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(lo), hi - lo + 1, &per);
        KeyCode found = 0;
        for (int k = hi; k >= lo && map; --k) {
            bool empty = true;
            for (int j = 0; j < per; ++j) empty = empty && map[(k - lo) * per + j] == NoSymbol;
            if (empty) {
                found = static_cast<KeyCode>(k);
                break;
            }
        }
        if (map) XFree(map);
        return found;
    }
};

// Runs the editors' frames until the condition holds (at most two seconds).
bool pumpUntil(platform::ManualRunLoop& loop, const std::function<bool()>& done) {
    for (int i = 0; i < 250; ++i) {
        if (done()) return true;
        loop.advance(0.016);
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    return done();
}

class TextFieldsOnScreen : public orvalis_test::EnvSandbox {
protected:
    void SetUp() override {
        EnvSandbox::SetUp();
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        desk = std::make_unique<Desk>(server.display());
        ASSERT_NE(desk->dpy, nullptr);
    }
    void TearDown() override {
        for (BrunmoorMacEditor*& e : editors) BrunmoorMacEditor::destroy(e);
        desk.reset();
        EnvSandbox::TearDown();
    }
    // An editor over its own instance in a host window at screen x.
    BrunmoorMacEditor* openEditor(BrunmoorPluginInstance& inst, int x) {
        BrunmoorMacEditor* e = BrunmoorMacEditor::create(recordingCallbacks(log, &inst), 1.0f);
        editors.push_back(e);
        hosts.push_back(desk->hostWindow(x, 0));
        if (!e->attachToHostWindow(hosts.back(), loop, server.display())) return nullptr;
        pumpUntil(loop, [] { return false; });  // mapped and drawn
        return e;
    }
    void clickToolbar(int hostX, const brunmoor::ui::UiRect& r) {
        desk->click(hostX + static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2));
    }

    platform::testing::XvfbServer server{"2400x800x24"};
    std::unique_ptr<Desk> desk;
    platform::ManualRunLoop loop;
    CallLog log;
    std::vector<BrunmoorMacEditor*> editors;
    std::vector<::Window> hosts;
};

TEST_F(TextFieldsOnScreen, ANameTypedInTheSaveDrawerAndReturnWriteThePresetFile) {
    BrunmoorPluginInstance inst;
    BrunmoorMacEditor* editor = openEditor(inst, 0);
    ASSERT_NE(editor, nullptr);
    auto& browser = editor->rootView()->browserView();
    clickToolbar(0, brunmoor::ui::toolbar::kPresetSave);
    ASSERT_TRUE(pumpUntil(loop, [&] { return !browser.isHidden() && browser.saveNameField().isEditing(); }));
    desk->type("Night Plate");  // replaces the selected prefilled name
    desk->key(XK_Return);
    const auto file = BrunmoorPluginInstance::getUserPresetsDir() / "Night_Plate.ovxpreset";
    EXPECT_TRUE(pumpUntil(loop, [&] { return std::filesystem::exists(file); }));
    EXPECT_FALSE(browser.saveDrawerOpen());

    // A Korean name typed as keysyms is stored as UTF-8.
    clickToolbar(0, brunmoor::ui::toolbar::kPresetSave);  // closes the browser
    pumpUntil(loop, [&] { return browser.isHidden(); });
    clickToolbar(0, brunmoor::ui::toolbar::kPresetSave);
    ASSERT_TRUE(pumpUntil(loop, [&] { return browser.saveNameField().isEditing(); }));
    desk->key(0x100D55C);  // 한
    desk->key(0x100AE00);  // 글
    ASSERT_TRUE(pumpUntil(loop, [&] { return browser.saveNameText() == "\uD55C\uAE00"; }))
        << browser.saveNameText();
    desk->key(XK_Return);
    EXPECT_TRUE(pumpUntil(loop, [&] {
        for (const auto& p : inst.listUserPresets())
            if (p.name == "\uD55C\uAE00") return true;
        return false;
    }));
}

TEST_F(TextFieldsOnScreen, AValueTypedInAKnobsFieldIsAppliedOnReturn) {
    BrunmoorPluginInstance inst;
    BrunmoorMacEditor* editor = openEditor(inst, 0);
    ASSERT_NE(editor, nullptr);
    desk->click(40, 525);  // DRIVE's readout
    auto& field = editor->rootView()->inlineField();
    ASSERT_TRUE(pumpUntil(loop, [&] { return field.isEditing(); }));
    desk->type("12.5");
    desk->key(XK_Return);
    ASSERT_TRUE(pumpUntil(loop, [&] { return field.isHidden(); }));
    const auto cb = recordingCallbacks(log, &inst);
    EXPECT_DOUBLE_EQ(cb.getPlainParam(2), 12.5);
}

TEST_F(TextFieldsOnScreen, CopyInOneEditorPastesInAnotherThroughTheClipboard) {
    BrunmoorPluginInstance a, b;
    a.loadPreset(9, false);
    b.loadPreset(0, false);
    BrunmoorMacEditor* left = openEditor(a, 0);
    BrunmoorMacEditor* right = openEditor(b, 1200);
    ASSERT_TRUE(left && right);
    // Each editor reaches the server's CLIPBOARD through its own connection,
    // as two plug-in processes would.
    auto clipA = platform::Clipboard::openX11(server.display());
    auto clipB = platform::Clipboard::openX11(server.display());
    ASSERT_TRUE(clipA && clipB);
    auto& browserA = left->rootView()->browserView();
    auto& browserB = right->rootView()->browserView();
    browserA.setClipboard(clipA.get());
    browserB.setClipboard(clipB.get());
    clickToolbar(0, brunmoor::ui::toolbar::kPresetMenu);
    clickToolbar(1200, brunmoor::ui::toolbar::kPresetMenu);
    ASSERT_TRUE(pumpUntil(loop, [&] { return !browserA.isHidden() && !browserB.isHidden(); }));
    desk->click(80 + 514, 52 + 28);  // Copy
    ASSERT_TRUE(pumpUntil(loop, [&] { return browserA.statusKind() == kSuccessBanner; }))
        << browserA.statusBanner();
    desk->click(1200 + 80 + 583, 52 + 28);  // Paste
    ASSERT_TRUE(pumpUntil(loop, [&] { return !browserB.statusBanner().empty(); }));
    EXPECT_EQ(browserB.statusBanner(), "\u2713 Imported clipboard preset: " + a.activePresetCleanName());
    EXPECT_EQ(b.activePresetCleanName(), a.activePresetCleanName());

    // Text copied from one field is pasted into the other's search field.
    browserA.searchField().setText("Plate");
    desk->click(100, 52 + 28);
    ASSERT_TRUE(pumpUntil(loop, [&] { return browserA.searchField().isEditing() && desk->keyboardIn(hosts[0]); }));
    browserA.searchField().setClipboard(clipA.get());
    browserB.searchField().setClipboard(clipB.get());
    desk->chord(XK_Control_L, XK_a);
    desk->chord(XK_Control_L, XK_c);
    desk->click(1200 + 100, 52 + 28);
    ASSERT_TRUE(pumpUntil(loop, [&] { return browserB.searchField().isEditing() && desk->keyboardIn(hosts[1]); }));
    desk->chord(XK_Control_L, XK_v);
    EXPECT_TRUE(pumpUntil(loop, [&] { return browserB.searchQuery() == "Plate"; })) << browserB.searchQuery();
}

}  // namespace
