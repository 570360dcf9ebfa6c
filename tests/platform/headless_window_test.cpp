// The headless window: drawn in memory when captured, never otherwise.

#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/canvas.h"
#include "platform/graphics/image.h"
#include "platform/window/headless_window.h"

namespace brunmoor::platform {
namespace {

// Fills its bounds with one colour and counts how often it was drawn.
class SwatchView : public View {
public:
    SwatchView(RectF frame, Color color) : View("SwatchView"), color_(color) { setFrame(frame); }
    void draw(Canvas& canvas) override {
        ++draws;
        // Larger than the view: the window clips each view to its bounds.
        canvas.fillRect({-50, -50, frame().w + 100, frame().h + 100}, color_);
    }
    int draws = 0;

private:
    Color color_;
};

// Rows are packed without padding: in a picture 100 wide, pixel (10, 20) is at index 20 * 100 + 10
// = 2010.
std::uint32_t pixelAt(const Image& image, int x, int y) {
    return image.pixels()[std::size_t(y) * std::size_t(image.width()) + std::size_t(x)];
}

TEST(HeadlessWindow, DrawsTheTreeOnCaptureClippedToEachViewAndOnlyWhenAskedTo) {
    HeadlessWindow window(100, 80);
    SwatchView root({0, 0, 100, 80}, {0, 0, 1, 1});
    // The frame {10, 20, 30, 10} covers x 10 to 39 and y 20 to 29. The probes below take its first
    // and last pixel, then one just past the right edge and one just below.
    auto& inner = root.addSubview(std::make_unique<SwatchView>(RectF{10, 20, 30, 10}, Color{1, 0, 0, 1}));
    window.setContentView(&root);
    EXPECT_EQ(root.draws, 0) << "nothing is drawn until captured";

    auto image = window.capture();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 100);
    EXPECT_EQ(pixelAt(*image, 5, 5), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(*image, 10, 20), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(*image, 39, 29), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(*image, 40, 29), 0xFF0000FFu) << "the child's fill is clipped to its frame";
    EXPECT_EQ(pixelAt(*image, 10, 30), 0xFF0000FFu);

    window.capture();
    EXPECT_EQ(root.draws, 1) << "a frame that changes nothing draws nothing";
    // Hiding the child makes the next capture draw again. The root is drawn a second time to cover
    // the place the child held, while the child's own count stays at 1.
    inner.setHidden(true);
    image = window.capture();
    EXPECT_EQ(root.draws, 2);
    EXPECT_EQ(inner.draws, 1);
    EXPECT_EQ(pixelAt(*image, 15, 25), 0xFF0000FFu);
}

TEST(HeadlessWindow, PointerLockOnlyWhileFocusedAndFocusLossReachesTheViews) {
    struct FocusView : View {
        int lost = 0;
        void focusLost() override { ++lost; }
    } root;
    HeadlessWindow window(10, 10);
    window.setContentView(&root);
    // A new window has no focus, so the lock is refused until setFocused(true). Losing focus must
    // both release the lock and tell the root once.
    EXPECT_FALSE(window.lockPointer());
    window.setFocused(true);
    EXPECT_TRUE(window.lockPointer());
    window.setFocused(false);
    EXPECT_FALSE(window.isPointerLocked());
    EXPECT_EQ(root.lost, 1);
}

TEST(HeadlessWindow, ARootDestroyedBeforeTheWindowIsNotDrawn) {
    HeadlessWindow window(10, 10);
    {
        // The root dies while the window still points to it, so its destruction has to clear the
        // window's content view. The first test relies on this too: its window is declared before
        // its root and is therefore destroyed after it.
        SwatchView root({0, 0, 10, 10}, {1, 1, 1, 1});
        window.setContentView(&root);
    }
    EXPECT_EQ(window.contentView(), nullptr);
    EXPECT_NE(window.capture(), nullptr);
}

}  // namespace
}  // namespace brunmoor::platform
