// ctest-labels: xvfb_slow
// A DAW session's worth of editors on a private X server, through the loaded
// bundle: hundreds of open/close cycles while audio and automation run, and
// eight editors of eight instances open at once.

#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <set>

#include "platform/support/xvfb_server.h"
#include "x11_test_host.h"

namespace {

using namespace vst3test;
using brunmoor::platform::testing::XvfbServer;
using namespace std::chrono_literals;

// Holds what both tests share: the server, the loaded bundle, and one frame and run loop. Each
// test makes its own host windows and plug-in instances, which are gone before TearDown drops the
// module.
class EditorsInHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ASSERT_EQ(setenv("DISPLAY", server.display().c_str(), 1), 0);
        // This extra handle, taken once per process and never closed, together with RTLD_NODELETE
        // keeps the library mapped after mod is reset.
        static void* const kept = dlopen(bundleBinary(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(kept, nullptr);
        mod = std::make_unique<LoadedModule>();
        ASSERT_TRUE(mod->ok()) << mod->error();
        frame.loop = &loop;
    }
    void TearDown() override {
        mod.reset();
        unsetenv("DISPLAY");
    }

    // The grid built below is four by two: the last editor starts at (3270, 730) and ends at
    // (4350, 1450), so all of them fit on the screen.
    XvfbServer server{"4400x1500x24"};  // eight editors side by side
    std::unique_ptr<LoadedModule> mod;
    PollRunLoop loop;
    Frame frame;
};

TEST_F(EditorsInHost, TwoHundredOpenCloseCyclesWithAudioLeaveNoDescriptorThreadOrHandler) {
    HostWindow host(server.display());
    ASSERT_NE(host.dpy, nullptr);
    loop.host = &host;
    // Keeps the removed handlers at hand so that fireStale can call them after the view has let
    // go.
    loop.keepUnregistered = true;
    Plugin plug(*mod);
    ASSERT_TRUE(plug.start());
    AudioThread audio(plug);
    IPlugView* view = plug.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    // Both baselines are taken with the audio thread running and the view created but not
    // attached, so an attach and remove cycle has to return to exactly these figures.
    const int fds = openDescriptors();
    const int threads = threadCount();

    for (int cycle = 0; cycle < 200; ++cycle) {
        loop.childrenAtUnregister.clear();
        ASSERT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        // The time open goes through 20, 30 and 40 ms in turn, so removal does not meet the editor
        // at the same point in each cycle.
        loop.run(std::chrono::milliseconds(20 + cycle % 3 * 10));
        // Emptied just before removed(), so the check below covers calls made during removal as
        // well as those from stale handlers.
        plug.handler.calls.clear();
        ASSERT_EQ(view->removed(), kResultOk);
        // One entry for each of the two unregistrations, each having seen one child window.
        ASSERT_EQ(loop.childrenAtUnregister, (std::vector<std::size_t>{1, 1}))
            << "cycle " << cycle << ": both handlers go while the child window exists";
        ASSERT_TRUE(loop.fds.empty() && loop.timers.empty()) << "cycle " << cycle;
        // The host's queue still held the handlers: calling them now does nothing.
        loop.fireStale();
        ASSERT_TRUE(plug.handler.calls.empty()) << "cycle " << cycle << ": a callback after removed";
        ASSERT_TRUE(host.children().empty()) << "cycle " << cycle;
    }
    EXPECT_EQ(openDescriptors(), fds);
    // Compared before audio.stop(), since the baseline includes the audio thread.
    EXPECT_EQ(threadCountSettledAt(threads), threads);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(loop.refs, 1);
    audio.stop();
    EXPECT_GT(audio.blocks(), 0);
    EXPECT_EQ(audio.nonFinite(), 0);
}

TEST_F(EditorsInHost, EightEditorsOfEightInstancesDrawWhileAllProcess) {
    constexpr int kEditors = 8;
    // Locals are destroyed in reverse order, so the audio threads go before the instances they
    // process, and the windows go last.
    std::vector<std::unique_ptr<HostWindow>> hosts;
    std::vector<std::unique_ptr<Plugin>> plugs;
    std::vector<std::unique_ptr<AudioThread>> audio;
    std::vector<IPlugView*> views;
    for (int i = 0; i < kEditors; ++i) {
        // Column is i % 4 and row i / 4, with a gap of 10 pixels: editor 5 sits at (1090, 730).
        // Without overlap, each window can be read back whole.
        hosts.push_back(std::make_unique<HostWindow>(server.display(), 1080, 720, 1090 * (i % 4), 730 * (i / 4)));
        ASSERT_NE(hosts.back()->dpy, nullptr);
        plugs.push_back(std::make_unique<Plugin>(*mod));
        ASSERT_TRUE(plugs.back()->start());
        audio.push_back(std::make_unique<AudioThread>(*plugs.back()));
        IPlugView* view = plugs.back()->controller->createView(Vst::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(hosts.back()->parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        views.push_back(view);
    }
    // All the editors share one loop, so eight of each means one timer and one descriptor per
    // editor.
    ASSERT_EQ(loop.timers.size(), static_cast<std::size_t>(kEditors));
    ASSERT_EQ(loop.fds.size(), static_cast<std::size_t>(kEditors));
    // Waits for the slowest editor: one timer below three drawn ticks keeps the loop going, up to
    // 20 seconds.
    const bool allDrew = loop.runUntil(
        [&] {
            for (const auto& t : loop.timers)
                if (t.drawnTicks < 3) return false;
            return true;
        },
        20s);
    EXPECT_TRUE(allDrew) << "every editor draws";

    for (int i = 0; i < kEditors; ++i) {
        SCOPED_TRACE(i);
        const auto kids = hosts[static_cast<std::size_t>(i)]->children();
        ASSERT_EQ(kids.size(), 1u);
        Display* dpy = hosts[static_cast<std::size_t>(i)]->dpy;
        // Read from the host's window, not the child, so it shows what really appears where the
        // editor sits.
        XImage* image = XGetImage(dpy, hosts[static_cast<std::size_t>(i)]->win, 0, 0, 1080, 720, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        std::set<unsigned long> colours;
        for (int y = 0; y < 720; y += 9)
            for (int x = 0; x < 1080; x += 9) colours.insert(XGetPixel(image, x, y) & 0xFFFFFFul);
        XDestroyImage(image);
        EXPECT_GT(colours.size(), 100u) << "the panel is drawn";
    }
    // The editors close while the audio threads are still processing; those are stopped
    // afterwards, before their counters are read.
    for (int i = 0; i < kEditors; ++i) {
        EXPECT_EQ(views[static_cast<std::size_t>(i)]->removed(), kResultOk);
        EXPECT_EQ(views[static_cast<std::size_t>(i)]->release(), 0u);
    }
    EXPECT_TRUE(loop.fds.empty() && loop.timers.empty());
    for (auto& a : audio) {
        a->stop();
        EXPECT_GT(a->blocks(), 0);
        EXPECT_EQ(a->nonFinite(), 0);
    }
}

}  // namespace
