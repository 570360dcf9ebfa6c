// ctest-labels: xvfb
// The application's real window on a private X server: its size and title,
// the aspect kept after a resize, Ctrl+Q, dropped files and the window
// manager's pings during a long export.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/app_audio_texts.h"
#include "app/app_delegate.h"
#include "app/stereo_wav_writer.h"
#include "platform/support/xdnd_source.h"
#include "platform/support/xvfb_server.h"
#include "platform/window/x11_window.h"
#include "support/stub_programs.h"

namespace {

using brunmoor::app::AppAudioEngine;
using brunmoor::app::AppDelegate;
using brunmoor::platform::PollRunLoop;
using brunmoor::platform::testing::XdndSource;
using brunmoor::platform::testing::XvfbServer;

// Runs the application inside the test process, so a test can read its state directly while a
// second X connection plays the user, the window manager or a drag source. If no engine can be
// made, the constructor returns early with `app` null and `built` false, so each test asserts
// `built` before it touches `app`.
struct RunningApp {
    explicit RunningApp(const std::string& display) {
        auto engine = AppAudioEngine::tryCreate({});
        if (!engine) {
            return;
        }
        app = std::make_unique<AppDelegate>(std::move(engine), &loop);
        // Set before the window is built, so that it opens on the test's private server.
        app->setDisplayName(display);
        built = app->buildWindowUI(false);
    }
    // Runs the loop until `done` or the time is up.
    template <typename Pred>
    bool runUntil(Pred done, double seconds = 5.0) {
        // `done` is tested only after a turn of the loop, so events already waiting get handled
        // first. A predicate that returns false each time turns this into "keep the loop running
        // for so long", and the result is then ignored.
        const double end = loop.clock().nowSeconds() + seconds;
        while (loop.clock().nowSeconds() < end) {
            loop.runOnce(0.02);
            if (done()) {
                return true;
            }
        }
        return false;
    }

    // Declared before `app`, which holds a pointer to it: members are destroyed in reverse order,
    // so the loop outlives the application.
    PollRunLoop loop;
    std::unique_ptr<AppDelegate> app;
    bool built = false;
};

// Reads the UTF-8 title that window managers prefer. The length 1024 counts 32-bit units, so up to
// 4096 bytes are fetched; a missing property or one of another type gives an empty string.
std::string windowTitle(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success &&
        data != nullptr) {
        out.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    return out;
}

TEST(AppWindow, OpensAtItsDesignSizeKeepsItsAspectAndQuitsOnControlQ) {
    XvfbServer server("2400x1600x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    RunningApp run(server.display());
    ASSERT_TRUE(run.built);
    brunmoor::platform::X11Window* window = run.app->window();
    ASSERT_NE(window, nullptr);

    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window id = static_cast<Window>(window->windowId());
    XWindowAttributes attrs{};
    ASSERT_TRUE(run.runUntil([&] {
        XGetWindowAttributes(d, id, &attrs);
        return attrs.map_state == IsViewable;
    }));
    EXPECT_EQ(attrs.width, 1080);
    EXPECT_EQ(attrs.height, 776);
    EXPECT_EQ(windowTitle(d, id), brunmoor::app::kWindowTitle);

    // A resize to half the design size (no window manager enforces the hints
    // here) comes back at the smallest scale, 0.75.
    XResizeWindow(d, id, 540, 388);
    XFlush(d);
    // The resize reaches the application as an event and the layout follows it, so the wait covers
    // both the window's size and the bar. At scale 0.75 the width is 1080 * 0.75 = 810, the height
    // 776 * 0.75 = 582 and the bar 56 * 0.75 = 42.
    EXPECT_TRUE(run.runUntil([&] {
        return window->width() == 810 && window->height() == 582 && run.app->bar()->frame().h == 42.0f;
    })) << window->width() << " x " << window->height();
    // Asks the server as well, since the checks above only show what the application believes its
    // size to be.
    XGetWindowAttributes(d, id, &attrs);
    EXPECT_EQ(attrs.width, 810);
    EXPECT_EQ(attrs.height, 582);
    EXPECT_EQ(run.app->bar()->frame().w, 810.0f);
    EXPECT_EQ(run.app->bar()->frame().h, 42.0f);

    // Ctrl+Q ends the loop as closing the window does.
    bool quitSeen = false;
    run.loop.startTimer(5.0, [&] { run.loop.quit(); });  // a missed key must not hang the test
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = d;
    key.xkey.window = id;
    key.xkey.root = DefaultRootWindow(d);
    key.xkey.state = ControlMask;
    // Keycodes depend on the server's keyboard map, so the code for Q is looked up, not written as
    // a constant.
    key.xkey.keycode = XKeysymToKeycode(d, XK_q);
    key.xkey.same_screen = True;
    // Posted, so the key is sent once run() is turning the loop. Sending it straight to the window
    // needs no keyboard focus, which no window manager is here to give.
    run.loop.post([&] {
        XSendEvent(d, id, True, KeyPressMask, &key);
        XFlush(d);
    });
    const double start = run.loop.clock().nowSeconds();
    run.loop.run();
    // run() also returns when the 5 second timer fires, so returning proves nothing by itself;
    // only a return in under 4 seconds can be the key's doing.
    quitSeen = run.loop.clock().nowSeconds() - start < 4.0;
    EXPECT_TRUE(quitSeen) << "Ctrl+Q did not quit";
    run.app->applicationWillTerminate();
    XCloseDisplay(d);
}

// With False as the last argument the atom is created if it doesn't exist yet, so the result can
// be compared without a check for None. One name gives the same atom on every connection to a
// server.
Atom atom(Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

// A file manager's side of a drag onto the bar's load button: offers `uriList`
// and reports whether the window said it took the drop.
bool dropOnBar(RunningApp& run, Display* d, Window target, const std::string& uriList) {
    const XdndSource source(d, uriList);
    source.enter(target);
    source.position(target, 460, 20);
    // The application shares this thread and sees the drag only while the loop turns. These 0.2
    // seconds let it handle the enter and position messages before the drop arrives.
    run.runUntil([] { return false; }, 0.2);
    source.drop(target);
    XEvent ev{};
    // Returning at once on XdndFinished leaves that message in `ev` for the check below. Other
    // events go to the source, which has to serve the window's request for the URI list before the
    // drop can finish.
    const bool finished = run.runUntil([&] {
        while (XPending(d) > 0) {
            XNextEvent(d, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == atom(d, "XdndFinished")) return true;
            source.answer(ev);
        }
        return false;
    });
    // Bit 0 of the second data word is the XDND flag for an accepted drop. `finished` is tested
    // first, so after a timeout the last unrelated event isn't read as an answer.
    return finished && (ev.xclient.data.l[1] & 1) == 1;
}

TEST(AppWindow, AWavFileDroppedOnTheBarPlaysAndNamesTheLoadButton) {
    // The process id keeps test runs side by side apart, and the space in the name makes the
    // window decode an escaped URI.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orvalis_drop_" + std::to_string(::getpid()) + "_Warm Vox.wav");
    // 9600 frames at 48000 Hz are 0.2 seconds of sound; the same buffer serves as left and right
    // channel.
    std::vector<float> tone(9600);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.4f * float(std::sin(0.03 * double(i)));
    }
    ASSERT_TRUE(brunmoor::app::writeStereoWav24Bit(file, tone.data(), tone.data(), tone.size(), 48000));

    XvfbServer server("2400x1600x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    RunningApp run(server.display());
    ASSERT_TRUE(run.built);
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window id = static_cast<Window>(run.app->window()->windowId());
    XWindowAttributes attrs{};
    ASSERT_TRUE(run.runUntil([&] {
        XGetWindowAttributes(d, id, &attrs);
        return attrs.map_state == IsViewable;
    }));

    // Another scheme is refused before it reaches the bar.
    EXPECT_FALSE(dropOnBar(run, d, id, "http://example.com/song.wav\r\n"));
    // A refused drop must leave the bar as it was, so the title and index checked further down can
    // only come from the accepted one.
    EXPECT_EQ(run.app->bar()->state.customFileTitle, "");
    EXPECT_EQ(run.app->bar()->state.activeStemIdx, 0);

    const std::string name = file.filename().string();
    std::string uri = "file://";
    // Only spaces are escaped, so "Warm Vox.wav" becomes "Warm%20Vox.wav"; this relies on the
    // temporary directory's path having no other character that needs it.
    for (char c : file.string()) {
        uri += c == ' ' ? std::string("%20") : std::string(1, c);
    }
    EXPECT_TRUE(dropOnBar(run, d, id, uri + "\r\n"));
    EXPECT_EQ(run.app->bar()->state.customFileTitle, brunmoor::app::customFileTitle(file.stem().string()));
    // rfind with position 0 looks only at the start of the string, so this tests for the prefix.
    EXPECT_EQ(run.app->bar()->state.customFileTitle.rfind("🎵 ", 0), 0u);
    EXPECT_EQ(run.app->bar()->state.activeStemIdx, 6);

    run.app->applicationWillTerminate();
    XCloseDisplay(d);
    std::filesystem::remove(file);
}

// A window manager's ping: sent to the window, answered on the root window
// with the same timestamp. True when the answer came within `seconds`.
bool pingAnswered(Display* d, Window id, long stamp, double seconds) {
    const Window root = DefaultRootWindow(d);
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = id;
    ping.xclient.message_type = atom(d, "WM_PROTOCOLS");
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = long(atom(d, "_NET_WM_PING"));
    // The stamp ties an answer to its ping: the callers use 1001 and 2002, so a late answer to the
    // first can't pass for the second.
    ping.xclient.data.l[1] = stamp;
    ping.xclient.data.l[2] = long(id);
    XSendEvent(d, id, False, NoEventMask, &ping);
    XFlush(d);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Polls with XPending because XNextEvent would block past the deadline if no answer came.
    // Events that don't match are discarded.
    while (std::chrono::steady_clock::now() < end) {
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == ClientMessage && ev.xclient.window == root &&
                Atom(ev.xclient.data.l[0]) == atom(d, "_NET_WM_PING") && ev.xclient.data.l[1] == stamp &&
                Window(ev.xclient.data.l[2]) == id) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(AppWindow, AnswersTheWindowManagersPingWhileALongExportHoldsTheMainThread) {
    const std::string tag = std::to_string(::getpid());
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path source = dir / ("orvalis_ping_src_" + tag + ".wav");
    const std::filesystem::path target = dir / ("orvalis_ping_out_" + tag + ".wav");
    // Six seconds of sound, 288000 frames, to make the export last long enough for a ping to be
    // sent and answered within it.
    std::vector<float> tone(6 * 48000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.3f * float(std::sin(0.02 * double(i)));
    }
    ASSERT_TRUE(brunmoor::app::writeStereoWav24Bit(source, tone.data(), tone.data(), tone.size(), 48000));
    orvalis::test::StubPrograms stubs;
    // Stands in for the save dialog: it prints the target path and exits with 0, as if the user
    // had chosen that file.
    stubs.install("zenity", target.string() + "\n", 0);

    XvfbServer server("2400x1600x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    RunningApp run(server.display());
    ASSERT_TRUE(run.built);
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window id = static_cast<Window>(run.app->window()->windowId());
    ASSERT_TRUE(run.runUntil([&] {
        XWindowAttributes attrs{};
        XGetWindowAttributes(d, id, &attrs);
        return attrs.map_state == IsViewable;
    }));
    Atom* protocols = nullptr;
    int count = 0;
    bool offersPing = false;
    // A window manager pings only windows that list this protocol, so answering would be of no use
    // without offering it.
    if (XGetWMProtocols(d, id, &protocols, &count)) {
        for (int i = 0; i < count; ++i) {
            offersPing = offersPing || protocols[i] == atom(d, "_NET_WM_PING");
        }
        XFree(protocols);
    }
    EXPECT_TRUE(offersPing);
    // The answer is sent to the root window, and this connection receives it only after selecting
    // this mask there. XSync makes sure the server has the selection before the first ping goes
    // out.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);

    // Idle, the loop answers.
    EXPECT_TRUE([&] {
        bool answered = false;
        // The ping needs a thread of its own because the main thread must turn the loop that
        // answers it. Once the 0.3 seconds below are over nobody answers any more, so the 5 second
        // limit merely bounds a failure. The main thread leaves `d` alone until the join.
        std::thread wm([&] { answered = pingAnswered(d, id, 1001, 5.0); });
        run.runUntil([] { return false; }, 0.3);
        wm.join();
        return answered;
    }());

    // During the export only the progress callback runs on the main thread.
    ASSERT_TRUE(run.app->loadCustomAudioURL(source.string()));
    std::atomic<bool> answeredWhileExporting{false};
    std::atomic<bool> sawExport{false};
    // Started before the export, which holds the main thread. It looks every 200 microseconds so
    // that the ping goes out early in the export, and gives up after 60 seconds so that the join
    // returns even if no export begins.
    std::thread wm([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!run.app->isExporting() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        sawExport = run.app->isExporting();
        if (sawExport && pingAnswered(d, id, 2002, 30.0)) {
            // Reads the state again when the answer is in: one that came only after the export had
            // ended leaves this false.
            answeredWhileExporting = run.app->isExporting();
        }
    });
    run.app->performAction(static_cast<int>(brunmoor::app::TopBarAction::ExportWav));
    // isExporting() is also false before an export begins, so the target file must exist too.
    const bool exported = run.runUntil(
        [&] { return !run.app->isExporting() && std::filesystem::exists(target); }, 90.0);
    run.runUntil([&] { return sawExport.load() && !run.app->isExporting(); }, 1.0);
    wm.join();
    EXPECT_TRUE(exported);
    EXPECT_TRUE(sawExport);
    EXPECT_TRUE(answeredWhileExporting) << "the ping was not answered before the export ended";

    run.app->applicationWillTerminate();
    XCloseDisplay(d);
    std::filesystem::remove(source);
    std::filesystem::remove(target);
}

}  // namespace
