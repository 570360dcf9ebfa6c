// ctest-labels: editor
// The editor redraws only what changed from one frame to the next. While audio
// plays and through a knob drag, hovering, a language switch, a resize and
// the preset browser, each frame's picture equals a whole repaint of the same
// state; frames with audio redraw a part of the window only, and frames with
// nothing new draw and show nothing at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/graphics/text_engine.h"
#include "platform/window/headless_window.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/env_sandbox.h"
#include "plugin/ui_prefs.h"
#include "platform/graphics/cairo_canvas.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/editor_host_callbacks.h"
#include "ui/hud_overlay_view.h"
#include "ui/knob_sprite_cache.h"
#include "ui/panel_renderer.h"
#include "ui/preset_browser_view.h"
#include "ui/root_editor_view.h"

namespace {

namespace platform = brunmoor::platform;
using brunmoor::ui::BrunmoorMacEditor;
using brunmoor::ui::EditorFlavor;

struct EditorDeleter {
    void operator()(BrunmoorMacEditor* e) const { BrunmoorMacEditor::destroy(e); }
};

// The largest difference of any colour channel between two pictures.
int largestChannelDifference(const platform::Image& a, const platform::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels().size(); ++i) {
        const std::uint32_t p = a.pixels()[i], q = b.pixels()[i];
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
    }
    return worst;
}

long long shownArea(const platform::Window& window) {
    long long sum = 0;
    for (const platform::PixelRect& r : window.lastShownRects()) sum += r.area();
    return sum;
}

class DirtyRedraw : public orvalis_test::EnvSandbox {
protected:
    void SetUp() override {
        EnvSandbox::SetUp();
        brunmoor::plugin::globalPopoverHintsCache() = 1;
        brunmoor::plugin::globalUiLanguageCache() = 0;
        brunmoor::plugin::globalUiLanguageExplicitCache() = 1;
        auto cb = brunmoor::ui::makeDefaultCallbacks(instance);
        cb.captureTelemetry = [this](brunmoor::dsp::MetalVisualTelemetry& t) { t = telemetry; };
        editor.reset(BrunmoorMacEditor::create(cb, 1.0f, EditorFlavor::Plugin));
        editor->attachToWindow(window);
        frame();
    }
    void TearDown() override {
        editor.reset();
        platform::setTextLanguage("en");
        EnvSandbox::TearDown();
    }
    // One display frame, as the window's frame clock runs it.
    std::shared_ptr<const platform::Image> frame() {
        editor->frameTick();
        return window.capture();
    }
    // The frame's picture against the whole editor repainted in the same state.
    void expectFrameLikeWholeRepaint(const char* step) {
        const auto shown = frame();
        view().setNeedsDisplay();
        const auto whole = window.capture();
        ASSERT_TRUE(shown && whole) << step;
        EXPECT_LE(largestChannelDifference(*shown, *whole), 1) << step;
    }
    // Audio playing: every reading the panel and the visualiser show moves.
    void playAudioFrame(int i) {
        telemetry.envValue = 0.07f * float(i % 14);
        telemetry.bPlusSagVolts = 228.0f + 1.7f * float(i);
        telemetry.autoGainDb = -0.35f * float(i);
        telemetry.targetNetMod[0] = 0.05f * float(i % 9);
        telemetry.targetNetMod[5] = -0.04f * float(i % 7);
        telemetry.inputPeakDbL = -30.0f + 2.0f * float(i % 10);
        telemetry.outputPeakDbR = -24.0f + 1.5f * float(i % 12);
    }
    platform::MouseEvent at(float x, float y, int clicks = 1) const {
        platform::MouseEvent e;
        e.windowPosition = {x * view().uiScale(), y * view().uiScale()};
        e.screenPosition = e.windowPosition;
        e.clickCount = clicks;
        return e;
    }
    brunmoor::ui::RootEditorView& view() const { return *editor->rootView(); }

    brunmoor::plugin::BrunmoorPluginInstance instance;
    brunmoor::dsp::MetalVisualTelemetry telemetry{};
    platform::HeadlessWindow window{1080, 720};
    std::unique_ptr<BrunmoorMacEditor, EditorDeleter> editor;
};

TEST_F(DirtyRedraw, EveryFrameShowsWhatAWholeRepaintShows) {
    const long long windowArea = 1080LL * 720LL;
    for (int i = 1; i <= 12; ++i) {
        playAudioFrame(i);
        expectFrameLikeWholeRepaint("audio playing");
    }
    playAudioFrame(13);
    frame();
    EXPECT_LT(shownArea(window), windowArea) << "a frame with audio redraws part of the window";
    EXPECT_LT(view().lastPanelPixelsRedrawn(), windowArea / 4) << "and a small part of the panel";

    platform::EventRouter& router = *window.router();
    router.mouseDown(at(50.0f, 465.0f));  // the DRIVE knob
    for (int i = 0; i < 5; ++i) {
        platform::MouseEvent drag = at(50.0f, 465.0f, 0);
        drag.delta.y = -9.0f;
        router.mouseDragged(drag);
        expectFrameLikeWholeRepaint("knob drag");
    }
    router.mouseUp(at(50.0f, 465.0f));
    expectFrameLikeWholeRepaint("knob released");

    for (const platform::PointF p : {platform::PointF{340.0f, 470.0f}, platform::PointF{780.0f, 24.0f},
                                     platform::PointF{600.0f, 250.0f}}) {
        router.mouseMoved(at(p.x, p.y, 0));
        expectFrameLikeWholeRepaint("hover");
    }
    router.mouseExited(at(-1.0f, -1.0f, 0));
    expectFrameLikeWholeRepaint("pointer left");

    view().overlayView().onSelectLanguage(1);
    expectFrameLikeWholeRepaint("language switched");
    view().overlayView().onSelectLanguage(0);
    expectFrameLikeWholeRepaint("language switched back");

    editor->setLogicalSize(1350, 900);
    expectFrameLikeWholeRepaint("resized to 125 %");
    EXPECT_EQ(window.width(), 1350);
    playAudioFrame(20);
    expectFrameLikeWholeRepaint("audio at 125 %");
    editor->setLogicalSize(1080, 720);
    expectFrameLikeWholeRepaint("resized back");

    router.mouseDown(at(440.0f, 24.0f));  // the preset box opens the browser
    router.mouseUp(at(440.0f, 24.0f));
    ASSERT_FALSE(view().browserView().isHidden());
    expectFrameLikeWholeRepaint("browser open");
    playAudioFrame(21);
    expectFrameLikeWholeRepaint("audio under the browser");
    view().browserView().onCloseBrowser();
    ASSERT_TRUE(view().browserView().isHidden());
    expectFrameLikeWholeRepaint("browser closed");
}

TEST_F(DirtyRedraw, WithAudioStoppedFramesDrawAndShowNothingOnceThePictureSettles) {
    // The meters' holds fall back to rest first; then nothing changes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int quietFrames = 0;
    while (quietFrames < 90 && std::chrono::steady_clock::now() < deadline) {
        const std::uint64_t before = window.framesShown();
        frame();
        quietFrames = window.framesShown() == before ? quietFrames + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    EXPECT_GE(quietFrames, 90) << "90 frames in a row with nothing new draw nothing";

    // The envelope also heats the visualiser, whose picture is rendered on its
    // workers: it shows in this frame or a later one, whichever the workers
    // make. Besides it, only the envelope's meter shows again.
    telemetry.envValue = 0.5f;
    frame();
    const auto& area = brunmoor::ui::kCanvasDesignRect;  // the editor is at scale 1
    const platform::PixelRect canvas{int(area.x), int(area.y), int(area.w), int(area.h)};
    std::vector<platform::PixelRect> others;
    for (const platform::PixelRect& r : window.lastShownRects())
        if (!(r.intersects(canvas) && r.area() >= canvas.area() * 9 / 10)) others.push_back(r);
    ASSERT_EQ(others.size(), 1u) << "one changed meter shows again";
    EXPECT_LT(others[0].area(), 200LL * 40LL);
}

}  // namespace

// Sections outside the changed rectangles are skipped, so no section may leave
// ink outside its bounds at any zoom: not a hovered or dragged knob's glow, a
// frozen accent, full modulation rings or the drop highlight.
TEST_F(DirtyRedraw, EveryPanelSectionDrawsOnlyInsideItsBounds) {
    const std::vector<std::uint8_t> opaque(4 * 4 * 4, 0xFF);
    const auto picture = platform::Image::fromPremultipliedRgba(opaque, 4, 4);
    ASSERT_NE(picture, nullptr);
    const brunmoor::ui::PanelImages images{picture.get(), picture.get(), picture.get()};
    for (float& m : telemetry.targetNetMod) m = 1.0f;
    telemetry.envValue = 2.0f;
    instance.storePlainValue(brunmoor::plugin::param::kFreeze, 1.0);

    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        auto canvas = platform::CairoCanvas::create(int(1080 * scale), int(720 * scale));
        ASSERT_NE(canvas, nullptr);
        brunmoor::ui::KnobSpriteCache sprites;
        for (brunmoor::ui::KnobPainter* knobs : {static_cast<brunmoor::ui::KnobPainter*>(nullptr),
                                                 static_cast<brunmoor::ui::KnobPainter*>(&sprites)}) {
            // Every knob hovered and dragged at once is not a state the editor
            // reaches; each section is drawn with the knob it may hold lit.
            for (int section = 1; section < brunmoor::ui::panelSectionCount(); ++section) {
                brunmoor::ui::PanelViewState view;
                view.fileDragOver = true;
                view.guideText = "Drag up or down to set the value; double-click to reset it to its default";
                const platform::Rect b = brunmoor::ui::panelSectionBounds(section);
                for (int k = 0; k < brunmoor::ui::kKnobCount; ++k) {
                    const auto& cell = brunmoor::ui::getRotaryKnobLayout()[std::size_t(k)].cellRect;
                    if (cell.x >= b.x && cell.y >= b.y && cell.x + cell.w <= b.x + b.w &&
                        cell.y + cell.h <= b.y + b.h && b.w < 500.0)
                        view.hoveredKnob = view.activeKnob = k;
                }
                const brunmoor::ui::PanelSnapshot s =
                    brunmoor::ui::readPanelSnapshot(brunmoor::ui::makeDefaultCallbacks(instance), view, telemetry);
                canvas->clear({0.0, 0.0, 0.0, 0.0});
                canvas->save();
                canvas->scale(scale, scale);
                brunmoor::ui::drawPanelSection(*canvas, section, s, images, picture.get(), knobs);
                canvas->restore();
                canvas->flush();
                const platform::Rect px = brunmoor::ui::panelSectionPixels(section, scale);
                int outside = 0;
                for (int y = 0; y < canvas->height(); ++y) {
                    const auto* row = reinterpret_cast<const std::uint32_t*>(
                        reinterpret_cast<const std::uint8_t*>(canvas->pixels()) + y * canvas->strideBytes());
                    for (int x = 0; x < canvas->width(); ++x) {
                        const bool inside = x >= px.x && x < px.x + px.w && y >= px.y && y < px.y + px.h;
                        if (!inside && row[x] != 0) ++outside;
                    }
                }
                EXPECT_EQ(outside, 0) << "section " << section << " at " << scale << (knobs ? " (sprites)" : "");
            }
        }
    }
}
