// ctest-labels: editor
// The preset browser rendered with the real text and image layers: an empty
// list, the save drawer holding a Korean name and an armed delete, each
// written to test-artifacts/ in the build folder and checked by probing
// pixels; and the kept picture of the browser's fixed parts shows exactly
// what drawing them directly shows, also after they change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image_codec.h"
#include "platform/graphics/text_engine.h"
#include "platform/window/window.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/env_sandbox.h"
#include "ui/preset_browser_view.h"

namespace {

namespace platform = brunmoor::platform;
using brunmoor::plugin::BrunmoorPluginInstance;
using brunmoor::ui::EditorFlavor;
using brunmoor::ui::PresetBrowserView;

struct Rgb8 {
    int r, g, b;
};

Rgb8 rgbAt(platform::CairoCanvas& c, float x, float y) {
    c.flush();
    const std::uint32_t p =
        c.pixels()[static_cast<std::size_t>(y) * (c.strideBytes() / 4) + static_cast<std::size_t>(x)];
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

// Pixels in the design rectangle (at the scale) brighter than the dark panel
// and the fields' backgrounds: where text was drawn.
int brightPixels(platform::CairoCanvas& c, float scale, float x, float y, float w, float h) {
    int n = 0;
    for (int py = static_cast<int>(y * scale); py < static_cast<int>((y + h) * scale); ++py)
        for (int px = static_cast<int>(x * scale); px < static_cast<int>((x + w) * scale); ++px) {
            const Rgb8 p = rgbAt(c, static_cast<float>(px), static_cast<float>(py));
            n += (p.r + p.g + p.b) > 360 ? 1 : 0;
        }
    return n;
}

class BrowserPixels : public orvalis_test::EnvSandbox {
protected:
    void SetUp() override {
        EnvSandbox::SetUp();
        inst = std::make_unique<BrunmoorPluginInstance>();
        ASSERT_TRUE(inst->saveUserPreset("Kit Room", "Drums"));
        ASSERT_TRUE(inst->saveUserPreset("Warm Vox", "Vocals"));
        inst->loadPreset(0, false);
    }
    void TearDown() override {
        platform::setTextLanguage("en");
        EnvSandbox::TearDown();
    }

    std::unique_ptr<PresetBrowserView> open(float scale, bool drawer) {
        auto v = std::make_unique<PresetBrowserView>(EditorFlavor::Plugin);
        v->setHidden(false);
        v->openBrowserWithSaveDrawer(drawer, scale, 0, inst.get());
        v->setFrame({0, 0, 920 * scale, 624 * scale});
        return v;
    }
    // The browser and its fields, as the window draws them.
    static std::unique_ptr<platform::CairoCanvas> render(PresetBrowserView& v, float scale) {
        auto canvas = platform::CairoCanvas::create(static_cast<int>(920 * scale), static_cast<int>(624 * scale));
        platform::drawViewTree(v, *canvas);
        canvas->flush();
        return canvas;
    }
    static void writePicture(platform::CairoCanvas& canvas, const std::string& name) {
        const std::filesystem::path dir = std::filesystem::path(kBuildDir) / "test-artifacts";
        std::filesystem::create_directories(dir);
        const auto image = canvas.snapshot();
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(platform::writePngFile(dir / name, *image, platform::PngChannels::Rgb)) << name;
    }

    // Pictures go beside the tests, in the build folder, whatever the working directory.
    static inline const std::string kBuildDir = std::filesystem::current_path().string();
    std::unique_ptr<BrunmoorPluginInstance> inst;
};

TEST_F(BrowserPixels, AnEmptyListShowsItsHintWhereTheCardsWouldBe) {
    for (float scale : {1.0f, 2.0f}) {
        auto v = open(scale, false);
        v->setSearchQuery("no preset is called this");
        ASSERT_TRUE(v->entries().empty());
        auto canvas = render(*v, scale);
        writePicture(*canvas, "browser_empty_scale" + std::to_string(static_cast<int>(scale)) + ".png");
        // The hint's line at y 198..230, and nothing card-coloured where the first card would be.
        EXPECT_GT(brightPixels(*canvas, scale, 40, 198, 840, 32), 200) << scale;
        const Rgb8 firstCard = rgbAt(*canvas, 200 * scale, 135 * scale);
        EXPECT_LT(firstCard.r + firstCard.g + firstCard.b, 60) << "the panel's dark fill, no card";
    }
}

TEST_F(BrowserPixels, TheDrawerShowsAKoreanNameInItsField) {
    platform::setTextLanguage("ko");
    auto v = open(1.0f, true);
    v->setSaveNameText("보컬 플레이트");
    auto canvas = render(*v, 1.0f);
    writePicture(*canvas, "browser_drawer_korean.png");
    // The name field (114, 126, 356 x 26) holds the name's glyphs, not boxes
    // of the placeholder's grey: bright strokes in its first 100 points.
    EXPECT_GT(brightPixels(*canvas, 1.0f, 114, 126, 100, 26), 40);
    EXPECT_EQ(platform::unknownGlyphCount("보컬 플레이트", {platform::FontFamily::System, 11.2,
                                                          platform::FontWeight::Semibold}),
              0);
    // The drawer's amber frame at its left edge, the grid pushed below it.
    const Rgb8 frame = rgbAt(*canvas, 20.5f, 180.0f);
    EXPECT_GT(frame.r, 150);
    EXPECT_LT(frame.b, 120);
}

TEST_F(BrowserPixels, AnArmedDeleteTurnsItsButtonRed) {
    auto v = open(2.0f, false);
    ASSERT_TRUE(v->entries().front().isUser);
    v->setCursorEntryIndex(5);
    v->setArmedDeleteEntryIndex(0);
    auto canvas = render(*v, 2.0f);
    writePicture(*canvas, "browser_armed_delete.png");
    // Card 0 at (20, 118); its delete button at +400, +6 (30 x 22), "Del?" in the middle.
    const Rgb8 armed = rgbAt(*canvas, (20 + 401.5f) * 2, (118 + 7.5f) * 2);
    EXPECT_GT(armed.r, 110);
    EXPECT_LT(armed.g, 60);
    EXPECT_LT(armed.b, 60);
    EXPECT_GT(brightPixels(*canvas, 2.0f, 420, 124, 30, 22), 20) << "the Del? text";
    const Rgb8 plain = rgbAt(*canvas, (464 + 401.5f) * 2, (118 + 7.5f) * 2);
    EXPECT_LT(plain.r, 80) << "the other user card's button stays grey";
}

TEST_F(BrowserPixels, TheKeptPictureOfTheFixedPartsMatchesDrawingThemDirectly) {
    // At scale 2 on a plain canvas the browser draws its fixed parts from a
    // kept picture; scaled by the canvas instead it draws them directly.
    auto kept = open(2.0f, false);
    auto direct = open(1.0f, false);
    auto compare = [&](const char* label) {
        auto a = platform::CairoCanvas::create(1840, 1248);
        kept->draw(*a);
        auto b = platform::CairoCanvas::create(1840, 1248);
        b->scale(2.0, 2.0);
        direct->draw(*b);
        a->flush();
        b->flush();
        int worst = 0;
        for (int y = 0; y < 1248; ++y)
            for (int x = 0; x < 1840; ++x) {
                const std::uint32_t p = a->pixels()[static_cast<std::size_t>(y) * (a->strideBytes() / 4) + x];
                const std::uint32_t q = b->pixels()[static_cast<std::size_t>(y) * (b->strideBytes() / 4) + x];
                for (int shift : {0, 8, 16, 24})
                    worst = std::max(worst, std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                                     static_cast<int>((q >> shift) & 0xFF)));
            }
        EXPECT_LE(worst, 2) << label;
    };
    compare("opened");
    for (PresetBrowserView* v : {kept.get(), direct.get()}) v->setSelectedCategory(6);
    compare("another tab");
    for (PresetBrowserView* v : {kept.get(), direct.get()}) v->setSelectedTagIndex(2);
    compare("another pill");
    ASSERT_TRUE(inst->saveUserPreset("Third", "Drums"));
    for (PresetBrowserView* v : {kept.get(), direct.get()}) {
        v->rebuildFilterList();
        v->setSaveDrawerOpen(true);
    }
    compare("a new user count and the drawer");
}

}  // namespace
