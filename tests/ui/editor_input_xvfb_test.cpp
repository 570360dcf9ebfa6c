// ctest-labels: editor xvfb
// The editor in a host's window on a private X server, driven as a musician
// would: a real pointer drag on a knob (XTEST) and a preset file dragged in
// from a file manager (XDND).

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "editor_xvfb_host.h"
#include "platform/support/xdnd_source.h"
#include "platform/support/xvfb_server.h"
#include "platform/window/run_loop.h"
#include "platform/window/uri_list.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/env_sandbox.h"
#include "plugin/parameter_table.h"
#include "recording_callbacks.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/root_editor_view.h"

namespace {

namespace platform = brunmoor::platform;
namespace plugin = brunmoor::plugin;
using brunmoor::ui::BrunmoorMacEditor;
using editor_test::runFrames;

constexpr unsigned kDrive = plugin::param::kDrive;
constexpr int kDriveX = 50, kDriveY = 465;  // DRIVE's rotor at scale 1

// A real instance behind recording callbacks, its editor in the host's
// window with the keyboard focus (a pointer lock needs it).
class EditorOnXvfb : public orvalis_test::EnvSandbox {
protected:
    void SetUp() override {
        EnvSandbox::SetUp();
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        host = std::make_unique<editor_test::XvfbHost>(server.display());
        ASSERT_NE(host->dpy, nullptr);
        inst = std::make_unique<plugin::BrunmoorPluginInstance>();
        editor = BrunmoorMacEditor::create(editor_test::recordingCallbacks(log, inst.get()), 1.0f);
        ASSERT_TRUE(editor->attachToHostWindow(host->window, loop, server.display()));
        XSetInputFocus(host->dpy, host->window, RevertToParent, CurrentTime);
        XSync(host->dpy, False);
        runFrames(loop, 5);
    }
    void TearDown() override {
        if (editor) BrunmoorMacEditor::destroy(editor);
        host.reset();
        EnvSandbox::TearDown();
    }
    void pointerTo(int x, int y) {
        XTestFakeMotionEvent(host->dpy, -1, x, y, CurrentTime);
        XSync(host->dpy, False);
        runFrames(loop, 2);
    }
    void pointerBy(int dx, int dy) {
        XTestFakeRelativeMotionEvent(host->dpy, dx, dy, CurrentTime);
        XSync(host->dpy, False);
        runFrames(loop, 2);
    }
    void button(bool down) {
        XTestFakeButtonEvent(host->dpy, 1, down ? True : False, CurrentTime);
        XSync(host->dpy, False);
        runFrames(loop, 2);
    }
    platform::PointF pointer() {
        ::Window root, child;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned state = 0;
        XQueryPointer(host->dpy, host->window, &root, &child, &rx, &ry, &wx, &wy, &state);
        return {float(rx), float(ry)};
    }

    platform::testing::XvfbServer server;
    std::unique_ptr<editor_test::XvfbHost> host;
    platform::ManualRunLoop loop;
    editor_test::CallLog log;
    std::unique_ptr<plugin::BrunmoorPluginInstance> inst;
    BrunmoorMacEditor* editor = nullptr;
};

TEST_F(EditorOnXvfb, AnXtestDragOnDriveIsOneEditAndGivesThePointerBack) {
    const double before = inst->plainValue(kDrive);
    pointerTo(kDriveX, kDriveY);
    button(true);
    for (int frames = 0; frames < 250 && editor->rootView()->activeKnob() < 0; ++frames) runFrames(loop, 1);
    ASSERT_EQ(editor->rootView()->activeKnob(), 0) << "the press reached DRIVE";
    // 35 points up (a fifth of the range) as one quick flick: the motions
    // reach the server faster than the window's warps back to where the drag
    // began, and each point of travel still counts once.
    for (int i = 0; i < 5; ++i) {
        XTestFakeRelativeMotionEvent(host->dpy, 0, -7, CurrentTime);
    }
    XSync(host->dpy, False);
    for (int frames = 0; frames < 250 && pointer().y != kDriveY; ++frames) runFrames(loop, 1);
    const platform::PointF held = pointer();
    button(false);
    for (int frames = 0; frames < 250 && editor->rootView()->activeKnob() >= 0; ++frames) runFrames(loop, 1);

    EXPECT_NEAR(inst->plainValue(kDrive), before + 30.0 * 35.0 / 175.0, 0.3);
    EXPECT_EQ(log.count("beginEdit(2)"), 1);
    EXPECT_EQ(log.count("endEdit(2)"), 1);
    EXPECT_GE(log.count("setPlainParam(2)"), 1);
    // The pointer stayed where the drag began (locked), and is there after it.
    EXPECT_NEAR(held.x, kDriveX, 1.0f);
    EXPECT_NEAR(held.y, kDriveY, 1.0f);
    const platform::PointF after = pointer();
    EXPECT_NEAR(after.x, kDriveX, 1.0f);
    EXPECT_NEAR(after.y, kDriveY, 1.0f);
    // Free again: moving it now changes nothing.
    pointerBy(0, -40);
    EXPECT_NEAR(pointer().y, kDriveY - 40, 1.0f);
    EXPECT_EQ(log.count("beginEdit"), 1);
}

TEST_F(EditorOnXvfb, APresetFileDroppedFromAFileManagerLoads) {
    const double drive = inst->plainValue(kDrive);
    inst->storePlainValue(kDrive, 21.0);
    ASSERT_TRUE(inst->saveUserPreset("Warm Vox", nullptr));
    const std::filesystem::path file = root_ / "Warm Vox.ovxpreset";
    std::filesystem::rename(plugin::BrunmoorPluginInstance::getUserPresetsDir() / "Warm_Vox.ovxpreset", file);
    inst->storePlainValue(kDrive, drive);

    const auto kids = host->children();
    ASSERT_EQ(kids.size(), 1u);
    const ::Window target = kids[0];
    Display* d = host->dpy;
    const platform::testing::XdndSource source(d, platform::pathToFileUri(file.string()) + "\r\n");
    bool finished = false;
    bool accepted = false;
    // Frames until `done` or the drop finished, at most 250.
    auto pump = [&](const auto& done) {
        for (int i = 0; i < 250 && !finished && !done(); ++i) {
            runFrames(loop, 1);
            while (XPending(d) > 0) {
                XEvent ev;
                XNextEvent(d, &ev);
                if (ev.type == ClientMessage && ev.xclient.message_type == source.atom("XdndFinished")) {
                    finished = true;
                    accepted = (ev.xclient.data.l[1] & 1) == 1;
                }
                source.answer(ev);
            }
        }
    };
    source.enter(target);
    source.position(target, 500, 300);
    pump([&] { return editor->rootView()->isFileDragOver(); });
    EXPECT_TRUE(editor->rootView()->isFileDragOver());
    source.drop(target);
    pump([] { return false; });

    ASSERT_TRUE(finished);
    EXPECT_TRUE(accepted);
    EXPECT_DOUBLE_EQ(inst->plainValue(kDrive), 21.0);
    EXPECT_EQ(log.count("syncAllParamsToHost"), 1);
    EXPECT_EQ(editor->rootView()->guideText(), "\u2713 Loaded User Preset: Warm Vox");
}

}  // namespace
