// ctest-labels: xvfb-unload
// A host that unloads the module after an editor ran: the module's exit frees
// what its editors shared, so nothing it allocated outlives it (its own
// program: the other hosts here keep the bundle loaded).

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/support/xvfb_server.h"
#include "x11_test_host.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace vst3test;
using brunmoor::platform::testing::XvfbServer;
using namespace std::chrono_literals;

TEST(Vst3ModuleUnload, AnEditorThatRanLeavesNothingBehindOnceTheModuleIsUnloaded) {
    XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    HostWindow host(server.display());
    ASSERT_NE(host.dpy, nullptr);
    ASSERT_EQ(setenv("DISPLAY", server.display().c_str(), 1), 0);
    const int threads = threadCount();

    for (bool editorRan : {true, false}) {
        SCOPED_TRACE(editorRan ? "an editor ran" : "no editor ran");
        {
            LoadedModule mod;
            ASSERT_TRUE(mod.ok()) << mod.error();
            {
                Plugin plug(mod);
                ASSERT_TRUE(plug.start());
                if (editorRan) {
                    PollRunLoop loop;
                    Frame frame;
                    frame.loop = &loop;
                    IPlugView* view = plug.controller->createView(Vst::ViewType::kEditor);
                    ASSERT_NE(view, nullptr);
                    view->setFrame(&frame);
                    ASSERT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
                    loop.run(300ms);  // frames drawn: text laid out, pictures scaled
                    EXPECT_EQ(view->removed(), kResultOk);
                    EXPECT_EQ(view->release(), 0u);
                }
            }
            // A host may call the exit twice; the module's destructor calls it again.
            auto moduleExit = reinterpret_cast<bool (*)()>(dlsym(mod.handle(), "ModuleExit"));
            ASSERT_NE(moduleExit, nullptr);
            EXPECT_TRUE(moduleExit());
        }
        EXPECT_EQ(dlopen(bundleBinary(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module was unloaded";
        EXPECT_EQ(threadCountSettledAt(threads), threads);
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory left behind by the unloaded module";
#endif
    }
    unsetenv("DISPLAY");
}

// Hosts often unload their plug-ins from a static object of their own, made
// before any plug-in was loaded, so at exit the module's exit runs after the
// module's own statics were destroyed.
bool (*gModuleExitAtProcessEnd)() = nullptr;

TEST(Vst3ModuleUnload, AModuleExitAfterTheModulesStaticsWereDestroyedFreesNothingTwice) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        void* handle = dlopen(bundleBinary(), RTLD_NOW | RTLD_LOCAL);
        auto entry = handle != nullptr ? reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry")) : nullptr;
        gModuleExitAtProcessEnd = handle != nullptr ? reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit")) : nullptr;
        if (entry == nullptr || gModuleExitAtProcessEnd == nullptr) _exit(2);
        std::atexit([] { gModuleExitAtProcessEnd(); });  // the host's static, first in line
        if (!entry(handle) || !gModuleExitAtProcessEnd()) _exit(3);  // an unload the host began earlier
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

}  // namespace
