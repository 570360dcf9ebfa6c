// ctest-labels: xvfb
// Keys a host forwards to the loaded bundle's editor reach the text field
// that holds the keyboard: a preset name typed into the save drawer through
// onKeyDown, and Return, write the preset file.

#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/support/xvfb_server.h"
#include "plugin/env_sandbox.h"
#include "x11_test_host.h"

namespace {

using namespace vst3test;
using brunmoor::platform::testing::XvfbServer;
using namespace std::chrono_literals;

constexpr Steinberg::int16 kHostReturn = 4;  // the host's virtual key for Return

class KeysInHost : public orvalis_test::EnvSandbox {
protected:
    void SetUp() override {
        EnvSandbox::SetUp();
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        host = std::make_unique<HostWindow>(server.display());
        ASSERT_NE(host->dpy, nullptr);
        ASSERT_EQ(setenv("DISPLAY", server.display().c_str(), 1), 0);
        static void* const kept = dlopen(bundleBinary(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(kept, nullptr);
        mod = std::make_unique<LoadedModule>();
        ASSERT_TRUE(mod->ok()) << mod->error();
        plug = std::make_unique<Plugin>(*mod);
        ASSERT_TRUE(plug->start());
        loop.host = host.get();
        frame.loop = &loop;
    }
    void TearDown() override {
        plug.reset();
        mod.reset();
        host.reset();
        unsetenv("DISPLAY");
        EnvSandbox::TearDown();
    }

    XvfbServer server;
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<LoadedModule> mod;
    std::unique_ptr<Plugin> plug;
    PollRunLoop loop;
    Frame frame;
};

TEST_F(KeysInHost, ANameTypedThroughTheHostAndReturnSaveThePreset) {
    IPlugView* view = plug->controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(host->parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    loop.run(200ms);
    // No field is editing yet: the host keeps its keys.
    EXPECT_EQ(view->onKeyDown('x', 0, 0), kResultFalse);

    // The toolbar's save button opens the drawer with the name field editing.
    XTestFakeMotionEvent(host->dpy, -1, 545 + 13, 10 + 14, CurrentTime);
    XTestFakeButtonEvent(host->dpy, Button1, True, CurrentTime);
    XTestFakeButtonEvent(host->dpy, Button1, False, CurrentTime);
    XFlush(host->dpy);
    bool taken = false;
    for (int i = 0; i < 100 && !taken; ++i) {
        loop.run(20ms);
        taken = view->onKeyUp('x', 0, 0) == kResultTrue;
    }
    ASSERT_TRUE(taken) << "the name field never took the keyboard";
    for (char c : std::string("Host Typed"))
        EXPECT_EQ(view->onKeyDown(static_cast<Steinberg::char16>(c), 0, 0), kResultTrue);
    EXPECT_EQ(view->onKeyDown(0, kHostReturn, 0), kResultTrue);
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::path(home) / ".local/share/Orvalis/Presets/Host_Typed.ovxpreset"));
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
}

}  // namespace
