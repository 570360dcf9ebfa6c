// What a module about to be unloaded frees: the text engine and the shared
// scaled pictures. Drawing afterwards (the module kept loaded and used again)
// sets them up anew and gives the same result.

#include <gtest/gtest.h>

#include <vector>

#include "drawing_pixels.h"
#include "platform/graphics/cairo_canvas.h"
#include "platform/graphics/image.h"
#include "platform/graphics/scaled_image_cache.h"
#include "platform/graphics/text_engine.h"

namespace brunmoor::platform {
namespace {

using testing::pixelAt;

TEST(GraphicsShutdown, TextIsLaidOutTheSameAfterTheEngineWasFreed) {
    const Font font{FontFamily::System, 14.0, FontWeight::Bold};
    auto canvas = CairoCanvas::create(10, 10);
    const TextExtent before = canvas->measureText("DECAY T60 잔향", font);
    ASSERT_GT(before.width, 0.0);
    setTextLanguage("ko");
    shutdownTextEngine();
    shutdownTextEngine();  // twice: nothing left to free
    setTextLanguage("en");
    const TextExtent after = canvas->measureText("DECAY T60 잔향", font);
    EXPECT_DOUBLE_EQ(after.width, before.width);
    EXPECT_DOUBLE_EQ(after.height, before.height);
}

TEST(GraphicsShutdown, ScaledCopiesAreFreedAndPicturesOutlivingTheCacheAreSafe) {
    const auto kept = Image::fromArgb32(std::vector<std::uint32_t>(300 * 200, 0xFF204060u), 300, 200);
    auto canvas = CairoCanvas::create(200, 200);
    canvas->scale(0.5, 0.5);
    canvas->drawImage(*kept, {0, 0, 300, 200});
    ASSERT_GT(ScaledImageCache::shared().bytesHeld(), 0u);

    ScaledImageCache::shutdown();
    ScaledImageCache::shutdown();
    // Destroyed after the cache went (as static pictures are at unload).
    {
        const auto gone = Image::fromArgb32(std::vector<std::uint32_t>(4, 0xFF000000u), 2, 2);
    }
    EXPECT_EQ(ScaledImageCache::shared().bytesHeld(), 0u);

    canvas->drawImage(*kept, {0, 0, 300, 200});  // the cache is made again
    EXPECT_EQ(ScaledImageCache::shared().bytesHeld(), 150u * 100u * 4u);
    EXPECT_EQ(pixelAt(*canvas, 75, 50), 0xFF204060u);
}

}  // namespace
}  // namespace brunmoor::platform
