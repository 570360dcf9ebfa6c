// ctest-labels: xvfb
// The program itself on a private X server, driven as a musician drives it:
// pointer clicks through XTEST on every button of the bar, a knob drag, the
// preset browser opened and closed, a preset saved under a typed name, the
// language, help and zoom menus, a resize to twice the size and back, then
// the window closed. It exits 0 without an X error, the
// manual opens in the chosen language, and no dialog or opener is left behind.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_delegate.h"
#include "app/top_bar_layout.h"
#include "app/window_sizing.h"
#include "platform/support/xvfb_server.h"
#include "support/stub_programs.h"
#include "ui/hud_overlay_view.h"
#include "ui/knob_layout.h"
#include "ui/root_editor_view.h"
#include "ui/toolbar_layout.h"

namespace {

namespace fs = std::filesystem;
using brunmoor::platform::testing::XvfbServer;
using brunmoor::ui::UiRect;
using Clock = std::chrono::steady_clock;

template <typename Pred>
bool waitFor(Pred done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The program under test, started with its own environment.
class Program {
public:
    Program(const std::vector<std::string>& env, const fs::path& log) {
        std::vector<std::string> args = {ORVALIS_VANTRY_BINARY};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envCopy = env;
        std::vector<char*> envp;
        for (auto& e : envCopy) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // The exit status once it ended within `seconds`; -1 while it still runs.
    int waitForExit(double seconds) {
        int status = 0;
        const bool ended = waitFor([&] { return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
        if (!ended) {
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

// The tester's own connection: finds the window, moves the pointer, reads pixels.
class Desk {
public:
    explicit Desk(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
    ~Desk() {
        if (d_) XCloseDisplay(d_);
    }
    Display* display() const { return d_; }

    Window findProgramWindow() const {
        Window rootRet, parentRet;
        Window* children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(d_, DefaultRootWindow(d_), &rootRet, &parentRet, &children, &n)) {
            for (unsigned i = 0; i < n && !found; ++i) {
                XTextProperty name{};
                if (XGetWMName(d_, children[i], &name) && name.value) {
                    if (std::strstr(reinterpret_cast<char*>(name.value), "ORVALIS Vantry")) {
                        XWindowAttributes a{};
                        XGetWindowAttributes(d_, children[i], &a);
                        if (a.map_state == IsViewable) found = children[i];
                    }
                    XFree(name.value);
                }
            }
            if (children) XFree(children);
        }
        return found;
    }
    XWindowAttributes attributes(Window w) const {
        XWindowAttributes a{};
        XGetWindowAttributes(d_, w, &a);
        return a;
    }
    // The window's pixels inside r (window coordinates).
    std::vector<std::uint32_t> pixels(Window w, int x, int y, int width, int height) const {
        std::vector<std::uint32_t> out;
        XImage* img = XGetImage(d_, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!img) return out;
        out.reserve(std::size_t(width) * std::size_t(height));
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) out.push_back(std::uint32_t(XGetPixel(img, i, j)) & 0xFFFFFFu);
        XDestroyImage(img);
        return out;
    }
    std::vector<std::uint32_t> pixels(Window w, const UiRect& r, float scale, float yOffset) const {
        return pixels(w, int(r.x * scale), int(r.y * scale + yOffset), int(r.w * scale), int(r.h * scale));
    }
    // The window lies at the root's origin (no window manager), so window
    // coordinates are screen coordinates.
    void moveTo(float x, float y) const {
        XTestFakeMotionEvent(d_, -1, int(x), int(y), CurrentTime);
        XSync(d_, False);
    }
    void click(float x, float y) const {
        moveTo(x, y);
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        XSync(d_, False);
    }
    void clickCentre(const UiRect& r, float scale, float yOffset) const {
        click((r.x + r.w * 0.5f) * scale, (r.y + r.h * 0.5f) * scale + yOffset);
    }
    void drag(float x, float y, float dy) const {
        moveTo(x, y);
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XSync(d_, False);
        for (int i = 1; i <= 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            moveTo(x, y + dy * float(i) / 10.0f);
        }
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        XSync(d_, False);
    }
    void key(KeySym sym) const {
        const KeyCode code = XKeysymToKeycode(d_, sym);
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, False, CurrentTime);
        XSync(d_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // Lower-case letters, digits and spaces, typed one key at a time.
    void type(const std::string& text) const {
        for (char c : text) key(c == ' ' ? XK_space : KeySym(c));
    }
    void closeWindow(Window w) const {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(d_, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d_, w, False, NoEventMask, &ev);
        XSync(d_, False);
    }

private:
    Display* d_;
};

std::vector<std::string> programEnvironment(const std::string& display, const fs::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        for (const char* drop : {"DISPLAY=", "HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "LANGUAGE=", "LC_ALL=",
                                 "LC_MESSAGES=", "LANG="}) {
            if (entry.rfind(drop, 0) == 0) goto skip;
        }
        env.push_back(entry);
    skip:;
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + home.string());
    env.push_back("LANG=C.UTF-8");
    env.push_back("LANGUAGE=en");
    return env;
}

TEST(ProgramWalkthrough, EveryControlAnswersAndTheProgramClosesCleanly) {
    char tmpl[] = "/tmp/orvalis-walk-XXXXXX";
    const char* made = mkdtemp(tmpl);
    ASSERT_NE(made, nullptr);
    const fs::path home = made;
    const fs::path log = home / "program.log";
    orvalis::test::StubPrograms stubs;
    stubs.install("zenity", "", 1, 120);  // a dialog the user leaves open
    stubs.install("xdg-open", "", 0);

    XvfbServer server("2400x1800x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Desk desk(server.display());
    ASSERT_NE(desk.display(), nullptr);
    Program program(programEnvironment(server.display(), home), log);
    ASSERT_TRUE(program.started());

    Window w = 0;
    ASSERT_TRUE(waitFor([&] { return (w = desk.findProgramWindow()) != 0; }, 20.0)) << readFile(log);
    EXPECT_EQ(desk.attributes(w).width, 1080);
    EXPECT_EQ(desk.attributes(w).height, 776);
    namespace topbar = brunmoor::app::topbar;
    auto status = [&] { return desk.pixels(w, topbar::kStatusLine, 1.0f, 0.0f); };
    ASSERT_TRUE(waitFor([&] {
        for (std::uint32_t p : desk.pixels(w, 0, 0, 1080, 56))
            if (p != 0) return true;
        return false;
    }, 10.0)) << "no frame was drawn";

    // Every button of the bar. Those that open a dialog leave the status
    // line as it is; every other one says what it did there.
    for (const topbar::Button& b : topbar::kButtons) {
        const auto before = status();
        desk.clickCentre(b.rect, 1.0f, 0.0f);
        const bool opensDialog = b.action == brunmoor::app::TopBarAction::LoadAudio ||
                                 b.action == brunmoor::app::TopBarAction::ExportWav;
        if (opensDialog) {
            EXPECT_TRUE(waitFor([&] { return stubs.pids("zenity").size() >= (b.action == brunmoor::app::TopBarAction::LoadAudio ? 1u : 2u); }, 5.0))
                << "no dialog for action " << int(b.action);
        } else {
            EXPECT_TRUE(waitFor([&] { return status() != before; }, 5.0)) << "action " << int(b.action);
        }
    }
    // REC again: the take holds no frames (no audio device here) and says so.
    {
        const auto before = status();
        desk.clickCentre(topbar::kRecordWav, 1.0f, 0.0f);
        EXPECT_TRUE(waitFor([&] { return status() != before; }, 5.0));
    }
    desk.clickCentre(topbar::kPlayStop, 1.0f, 0.0f);  // quiet from here on

    const float bar = float(brunmoor::app::kDesignBarHeight);
    namespace tb = brunmoor::ui::toolbar;

    // A knob turned by dragging upwards.
    {
        const UiRect rotor = brunmoor::ui::kKnobs[0].knobRect;
        const auto before = desk.pixels(w, rotor, 1.0f, bar);
        desk.drag(rotor.x + rotor.w * 0.5f, rotor.y + rotor.h * 0.5f + bar, -80.0f);
        EXPECT_TRUE(waitFor([&] { return desk.pixels(w, rotor, 1.0f, bar) != before; }, 5.0)) << "the knob did not turn";
    }

    // The preset browser opens over the panel and closes again.
    {
        // The pointer rests on the bar, where no hover card covers the panel.
        const UiRect area{100, 120, 300, 200};
        desk.moveTo(540.0f, 48.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto before = desk.pixels(w, area, 1.0f, bar);
        desk.clickCentre(tb::kPresetMenu, 1.0f, bar);
        EXPECT_TRUE(waitFor([&] { return desk.pixels(w, area, 1.0f, bar) != before; }, 5.0)) << "no browser";
        // Its close button, top right.
        desk.click(brunmoor::ui::kBrowserDesignRect.x + 867.0f, brunmoor::ui::kBrowserDesignRect.y + 27.0f + bar);
        desk.moveTo(540.0f, 48.0f);
        EXPECT_TRUE(waitFor([&] { return desk.pixels(w, area, 1.0f, bar) == before; }, 5.0)) << "the browser stayed";
    }

    // Saving a preset: the save button opens the browser with its drawer and
    // the name field taking the keyboard; a typed name and Return save it.
    {
        desk.clickCentre(tb::kPresetSave, 1.0f, bar);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        desk.type("walk take 7");
        desk.key(XK_Return);
        // Spaces become underscores in the file's name.
        const fs::path preset = home / ".local/share/Orvalis/Presets/walk_take_7.ovxpreset";
        auto saved = [&] { return fs::is_regular_file(preset); };
        EXPECT_TRUE(waitFor(saved, 5.0)) << "no preset file named after the typed name";
        desk.click(brunmoor::ui::kBrowserDesignRect.x + 867.0f, brunmoor::ui::kBrowserDesignRect.y + 27.0f + bar);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // The language menu: Deutsch. The help menu's manual row then hands the
    // opener the German copy of the manual.
    desk.clickCentre(tb::kLangMenu, 1.0f, bar);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    desk.click(842.0f + 105.0f, 71.0f + 24.0f * 3.0f + 10.0f + bar);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    desk.clickCentre(tb::kHelpMenu, 1.0f, bar);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    desk.click(754.0f + 148.0f, 112.0f + 17.0f + bar);
    ASSERT_TRUE(waitFor([&] { return stubs.ran("xdg-open"); }, 10.0)) << "the manual was not opened";
    const fs::path copy = home / ".local/share/Orvalis/ORVALIS_Studio_Manual_Active.html";
    EXPECT_EQ(stubs.args("xdg-open"), std::vector<std::string>{copy.string()});
    EXPECT_NE(readFile(copy).find("__OVX_FORCE_LANG__=\"de\""), std::string::npos);

    // The zoom menu: 200 %, then back to 100 % (its button has doubled).
    desk.clickCentre(tb::kZoomMenu, 1.0f, bar);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    desk.click(856.0f + 69.0f, 70.0f + 24.5f * 5.0f + 11.0f + bar);
    EXPECT_TRUE(waitFor([&] { return desk.attributes(w).width == 2160 && desk.attributes(w).height == 1552; }, 5.0))
        << desk.attributes(w).width << " x " << desk.attributes(w).height;
    desk.clickCentre(tb::kZoomMenu, 2.0f, 2.0f * bar);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    desk.click((856.0f + 69.0f) * 2.0f, (70.0f + 24.5f * 1.0f + 11.0f) * 2.0f + 2.0f * bar);
    EXPECT_TRUE(waitFor([&] { return desk.attributes(w).width == 1080 && desk.attributes(w).height == 776; }, 5.0))
        << desk.attributes(w).width << " x " << desk.attributes(w).height;

    // The user drags the window to twice its size and back: it follows, and
    // its bottom-right corner is drawn at the new size.
    for (const auto& [width, height] : {std::pair{2160, 1552}, std::pair{1080, 776}}) {
        XResizeWindow(desk.display(), w, unsigned(width), unsigned(height));
        XSync(desk.display(), False);
        EXPECT_TRUE(waitFor([&] {
            if (desk.attributes(w).width != width || desk.attributes(w).height != height) return false;
            for (std::uint32_t p : desk.pixels(w, width - 40, height - 40, 30, 30))
                if (p != 0) return true;
            return false;
        }, 5.0)) << width << " x " << height;
    }

    desk.closeWindow(w);
    const int exitCode = program.waitForExit(20.0);
    EXPECT_EQ(exitCode, 0) << readFile(log);
    const std::string output = readFile(log);
    EXPECT_EQ(output.find("X Error"), std::string::npos) << output;

    // Open dialogs went with the program; the opener was reaped.
    const std::vector<pid_t> dialogs = stubs.pids("zenity");
    EXPECT_EQ(dialogs.size(), 2u);
    for (pid_t pid : dialogs) {
        EXPECT_TRUE(waitFor([&] { return orvalis::test::isGoneNotZombie(pid); }, 5.0)) << "dialog " << pid << " left";
        if (!orvalis::test::isGoneNotZombie(pid)) kill(pid, SIGKILL);
    }
    EXPECT_TRUE(orvalis::test::isGoneNotZombie(stubs.pid("xdg-open")));
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
