// ctest-labels: editor
// The panel rendered with the real text and image layers, at both ends of
// the zoom and in English and Korean: every text has its glyphs, solid shapes
// land on the right pixels, and the pictures are written for people to look
// at (test-artifacts/panel_scale1.png, panel_scale2.png and the _ko pair).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image_codec.h"
#include "platform/graphics/recording_canvas.h"
#include "platform/graphics/text_engine.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/ui_language.h"
#include "plugin/ui_prefs.h"
#include "ui/editor_host_callbacks.h"
#include "ui/root_editor_view.h"
#include "tests/support/ui_prefs_testing.h"

namespace {

using brunmoor::plugin::BrunmoorPluginInstance;
using brunmoor::ui::RootEditorView;
namespace platform = brunmoor::platform;
namespace param = brunmoor::plugin::param;

// Renders the whole panel in English and Korean, once into a recorder to look up the glyphs of its
// texts, and at scales 1 and 2 into real pixels that are sampled and saved as PNG files. One
// plugin instance serves the suite, so each test first returns it to preset 0 and sets the
// preferences it relies on. Views take their telemetry from a replaced callback, which makes the
// meter level known in advance. Preferences and text language are process-wide and are put back
// after each test.
struct Rgb8 {
    int r, g, b;
};

Rgb8 pixelAt(const platform::CairoCanvas& c, int x, int y) {
    // The stride is in bytes and a row may be longer than the visible width, so the row step is
    // stride / 4 pixels of 32 bits. The caller must keep x and y inside the canvas.
    const std::uint32_t p = c.pixels()[static_cast<std::size_t>(y) * (c.strideBytes() / 4) + x];
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

class PanelPixels : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { shared_ = new BrunmoorPluginInstance(); }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    void SetUp() override {
        // The reset comes before the assignments below; the other way round it would wipe them.
        brunmoor::plugin::resetGlobalUiPrefsForTesting();
        brunmoor::plugin::globalPopoverHintsCache() = 1;
        brunmoor::plugin::globalUiLanguageCache() = GetParam();
        brunmoor::plugin::globalUiLanguageExplicitCache() = 1;
        shared_->loadPreset(0, false);
        // Stored after the preset is loaded, so that nothing the preset sets can replace it.
        shared_->storePlainValue(param::kPreDelaySync, 7.0);
    }
    void TearDown() override {
        brunmoor::plugin::resetGlobalUiPrefsForTesting();
        platform::setTextLanguage("en");
    }

    // A view of the instance whose telemetry shows a half-open envelope.
    std::unique_ptr<RootEditorView> makeView(float scale) {
        auto cb = brunmoor::ui::makeDefaultCallbacks(*shared_);
        cb.captureTelemetry = [](brunmoor::dsp::MetalVisualTelemetry& t) {
            // Clearing the whole struct first leaves the fields not named below at their defaults.
            // A level of 0.5 fills half of the meter's 108 units: 54, hence a bar from x 300 to
            // 354.
            t = {};
            t.envValue = 0.5f;
            t.autoGainDb = -1.5f;
            t.targetNetMod[0] = 0.2f;
        };
        auto view = std::make_unique<RootEditorView>(cb, scale, brunmoor::ui::EditorFlavor::Plugin);
        // No event loop runs here, so attaching the view and its one tick are done by hand before
        // anything is drawn.
        view->viewDidMoveToWindow(true);
        view->tick();
        return view;
    }

    static inline BrunmoorPluginInstance* shared_ = nullptr;
};

TEST_P(PanelPixels, EveryTextOnThePanelHasItsGlyphs) {
    auto view = makeView(1.0f);
    platform::RecordingCanvas recorder;
    view->draw(recorder);
    int texts = 0;
    for (const auto& op : recorder.ops()) {
        // Empty lines have no glyphs to look up and must not help reach the minimum count below.
        if (op.kind != platform::OpKind::TextLine || op.text.empty()) continue;
        ++texts;
        EXPECT_EQ(platform::unknownGlyphCount(op.text, op.font), 0) << op.text;
    }
    // Without a lower bound the loop would also pass on a panel that drew no text at all.
    EXPECT_GT(texts, 80);
}

TEST_P(PanelPixels, RendersSharpAtBothEndsOfTheZoom) {
    const std::string suffix = GetParam() == brunmoor::i18n::kUiLangKorean ? "_ko" : "";
    const std::filesystem::path dir = std::filesystem::current_path() / "test-artifacts";
    std::filesystem::create_directories(dir);
    for (float scale : {1.0f, 2.0f}) {
        auto view = makeView(scale);
        const int w = static_cast<int>(view->frame().w), h = static_cast<int>(view->frame().h);
        ASSERT_EQ(w, scale == 1.0f ? 1080 : 2160);
        auto canvas = platform::CairoCanvas::create(w, h);
        ASSERT_NE(canvas, nullptr);
        view->draw(*canvas);
        // Drawing has to be flushed before the pixels are read; ok() is asked afterwards so that
        // it covers the drawing too.
        canvas->flush();
        ASSERT_TRUE(canvas->ok());

        // The envelope bar (opaque amber) reaches from x 300 to 354 at y 580..590.
        const auto s = static_cast<double>(scale);
        // The sample lies well inside the bar and scales with the panel: (330, 585) at scale 1,
        // (660, 1170) at scale 2. The expected values are the bar's colour 1.0, 0.68, 0.2 times
        // 255, with 2 levels of tolerance for rounding.
        const Rgb8 bar = pixelAt(*canvas, static_cast<int>(330 * s), static_cast<int>(585 * s));
        EXPECT_NEAR(bar.r, 255, 2);
        EXPECT_NEAR(bar.g, 173, 2);
        EXPECT_NEAR(bar.b, 51, 2);
        // x 380 is past the half-level end at 354 but within the full length, which ends at 408,
        // so a meter that ignored the level would be caught.
        const Rgb8 beyond = pixelAt(*canvas, static_cast<int>(380 * s), static_cast<int>(585 * s));
        EXPECT_LT(beyond.r, 60) << "no bar past the envelope's level";

        auto image = canvas->snapshot();
        ASSERT_NE(image, nullptr);
        const std::string name = "panel_scale" + std::to_string(static_cast<int>(scale)) + suffix + ".png";
        EXPECT_TRUE(platform::writePngFile(dir / name, *image, platform::PngChannels::Rgb));
    }
}

// The last argument names each run by its language instead of its index; the names must be unique
// and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Languages, PanelPixels,
                         ::testing::Values(brunmoor::i18n::kUiLangEnglish, brunmoor::i18n::kUiLangKorean),
                         [](const auto& info) { return info.param == 0 ? std::string("English") : std::string("Korean"); });

}  // namespace
