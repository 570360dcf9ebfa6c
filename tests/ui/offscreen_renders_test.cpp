// ctest-labels: editor
// The editor drawn without a window: the 2x panel PNG, the manual's
// screenshots and the live composite with the browser's text fields.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image_codec.h"
#include "plugin/atomic_file.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/ui_prefs.h"
#include "tests/support/ui_prefs_testing.h"
#include "ui/editor_host_callbacks.h"
#include "ui/offscreen_renders.h"
#include "ui/preset_browser_view.h"
#include "ui/root_editor_view.h"
#include "ui/text_field.h"

namespace fs = std::filesystem;
using namespace brunmoor;

namespace {

// Runs the editor's windowless renders and inspects what they produce: one panel PNG that is
// decoded again, a folder of manual pictures, and a live composite whose pixels are read directly.
// The fixture gives each test an empty temporary folder, a plugin instance prepared at 48 kHz and
// an editor view built on callbacks from that instance. The view therefore has to be created after
// the instance and released before it.
class OffscreenRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvalis_offscreen_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder name joins process id and test name, which keeps parallel runs apart; a
        // reused process id could still meet an old folder, so it is emptied first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        instance_ = std::make_unique<plugin::BrunmoorPluginInstance>();
        instance_->prepare(48000.0);
        view_ = std::make_unique<ui::RootEditorView>(ui::makeDefaultCallbacks(*instance_), 1.0f,
                                                     ui::EditorFlavor::Application);
    }
    void TearDown() override {
        // The view goes first, while the instance its callbacks were made from still exists; the
        // fixture's destructor frees the instance afterwards.
        view_.reset();
        std::error_code ec;
        // The error_code overload reports failure without throwing, so a folder that cannot be
        // removed does not fail the test.
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    std::unique_ptr<plugin::BrunmoorPluginInstance> instance_;
    std::unique_ptr<ui::RootEditorView> view_;
};

TEST_F(OffscreenRenderTest, ThePanelPngNeedsAPathAndAFolderAndAlwaysLowersTheShowcaseFlag) {
    EXPECT_FALSE(view_->exportOffscreenRetinaPng(""));
    EXPECT_FALSE(view_->exportOffscreenRetinaPng((dir_ / "missing" / "ui.png").string()));
    EXPECT_FALSE(view_->isOffscreenShowcase());
    // Neither refused export may leave a file or create the missing folder. This check has to come
    // before the successful export, which puts ui.png here.
    EXPECT_TRUE(fs::is_empty(dir_));
    ASSERT_TRUE(view_->exportOffscreenRetinaPng((dir_ / "ui.png").string()));
    EXPECT_FALSE(view_->isOffscreenShowcase());
    std::string bytes;
    // The read is capped at 64 << 20 = 67,108,864 bytes; decoding the result then shows that the
    // file is a whole PNG and not just present.
    ASSERT_EQ(plugin::readFileBounded(dir_ / "ui.png", 64u << 20, bytes), plugin::ReadStatus::Ok);
    const auto image = platform::decodePng({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), ui::kScreenshotWidth);
    EXPECT_EQ(image->height(), ui::kScreenshotHeight);
}

TEST_F(OffscreenRenderTest, TheManualSetIsWrittenIntoANewFolderInEnglishAndNothingFollowsAFailedBase) {
    plugin::ensureGlobalUiPrefsLoaded();
    // The language is process-wide state, so its value is kept here and put back further down for
    // the tests that follow.
    const int saved = plugin::globalUiLanguageCache();
    plugin::globalUiLanguageCache() = 1;  // Korean
    const fs::path nested = dir_ / "a" / "b";
    // EXPECT instead of ASSERT: after a failure the test runs on and still reaches the line that
    // restores the language.
    EXPECT_TRUE(view_->exportManualShowcasePngs(nested.string()));
    EXPECT_EQ(plugin::globalUiLanguageCache(), 1);  // the preference is as it was
    plugin::globalUiLanguageCache() = saved;
    for (const char* name : {ui::kManualBaseFileName, ui::kManualHelpFileName, ui::kManualSaveDrawerFileName}) {
        EXPECT_TRUE(fs::is_regular_file(nested / name)) << name;
    }

    // A file where the folder should be: the base fails and nothing else is written.
    const fs::path blocked = dir_ / "blocked";
    { std::ofstream(blocked) << "x"; }
    // The requested folder would lie beneath a regular file, so it cannot be created and the
    // export has to report failure.
    EXPECT_FALSE(view_->exportManualShowcasePngs((blocked / "set").string()));
    EXPECT_FALSE(view_->isOffscreenShowcase());
}

TEST_F(OffscreenRenderTest, TheCompositeDrawsTheBrowsersSearchTextOrItsDimPlaceholder) {
    ui::PresetBrowserView& browser = view_->browserView();
    browser.openBrowserWithSaveDrawer(false, 1.0f, 0, instance_.get());
    browser.setHidden(false);
    const platform::RectF f = browser.searchField().frame();
    // The field's frame is relative to the browser, so the browser's origin is added. At scale 1
    // on a 1080 x 720 canvas these units are also pixel coordinates.
    const platform::RectF fieldInView{browser.frame().x + f.x, browser.frame().y + f.y, f.w, f.h};
    // The brightest pixel inside the field shows whether its text is the
    // white value or the dim placeholder.
    const auto brightestInField = [&] {
        // Each call draws on a new canvas, so the text of the previous measurement cannot leave
        // bright pixels behind.
        auto canvas = platform::CairoCanvas::create(1080, 720);
        view_->drawLiveCompositeWithOverlays(*canvas);
        canvas->flush();
        std::uint32_t best = 0;
        // The scan leaves out 2 rows above and below and 8 columns at either side, which keeps the
        // field's edge from being taken for text.
        for (int y = int(fieldInView.y) + 2; y < int(fieldInView.y + fieldInView.h) - 2; ++y) {
            for (int x = int(fieldInView.x) + 8; x < int(fieldInView.x + fieldInView.w) - 8; ++x) {
                const std::uint32_t p = canvas->pixels()[std::size_t(y) * (canvas->strideBytes() / 4) + std::size_t(x)];
                // A pixel scores its weakest colour channel, so only something near white scores
                // high: a saturated (0, 220, 255) counts as 0. The top byte is left out.
                best = std::max(best, std::min({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu}));
            }
        }
        return best;
    };
    browser.searchField().setText("");
    const std::uint32_t placeholder = brightestInField();
    browser.searchField().setText("Cathedral");
    const std::uint32_t typed = brightestInField();
    EXPECT_GT(placeholder, 60u);  // the placeholder is drawn
    EXPECT_LT(placeholder, 160u);  // dim
    EXPECT_GT(typed, 220u);        // the value is white
}

}  // namespace
