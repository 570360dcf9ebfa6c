// Redrawing only what changed: the damage a frame collects from the views,
// how its rectangles merge, and that a window draws and shows just those
// pixels while the picture stays what a whole redraw would give.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/image.h"
#include "platform/window/damage.h"
#include "platform/window/headless_window.h"

namespace brunmoor::platform {
namespace {

// Checks damage tracking in two layers: DamageRegion as plain rectangle arithmetic, then a
// headless window that turns view changes into partial redraws. The window tests start from a
// Scene already drawn once with its counters at zero, change or hide views or ask for display, and
// render through capture or renderIfNeeded. They then read draw counts, shown rectangles, frame
// counts or single pixels to see how far the redraw reached.
TEST(DamageRegion, RectanglesRoundOutToWholePixelsClipToTheWindowAndMergeWhereTheyMeet) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<RectF> added;
        std::vector<PixelRect> pieces;
    };
    // The first case spans x 10.5 to 15.5 and y 20.25 to 21.75, so it takes columns 10 to 15 and
    // rows 20 and 21. In the last case the third rectangle spans x 5 to 35, meets both earlier
    // pieces, and all three become one box from 0 to 40.
    const std::vector<Case> cases = {
        {"fractional edges take the pixels they touch", {{10.5f, 20.25f, 5.0f, 1.5f}}, {{10, 20, 6, 2}}},
        {"clipped to the window", {{-5, 90, 20, 40}}, {{0, 90, 15, 10}}},
        {"outside the window: nothing", {{200, 10, 5, 5}}, {}},
        {"empty or non-finite: nothing", {{1, 1, 0, 5}, {kNaN, 1, 4, 4}, {1, 1, 4, -2}}, {}},
        {"apart: kept apart", {{0, 0, 10, 10}, {50, 50, 10, 10}}, {{0, 0, 10, 10}, {50, 50, 10, 10}}},
        {"overlapping: one box", {{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 15, 15}}},
        {"a merge that reaches a third piece takes it too",
         {{0, 0, 10, 10}, {30, 0, 10, 10}, {5, 0, 30, 5}},
         {{0, 0, 40, 10}}},
    };
    for (const Case& c : cases) {
        DamageRegion region(100, 100);
        for (const RectF& r : c.added) region.add(r);
        // Vectors are compared element by element, so the order of the pieces counts as well as
        // their shapes.
        EXPECT_EQ(region.pieces(), c.pieces) << c.what;
    }
}

TEST(DamageRegion, ManyPiecesBecomeTheirBoundingBox) {
    DamageRegion region(200, 200);
    // The loop adds one piece more than kMaxPieces. They are 5 wide and start 20 apart, so none
    // meet and only the limit can join them; the last one ends at kMaxPieces * 20 + 5.
    for (int i = 0; i <= static_cast<int>(DamageRegion::kMaxPieces); ++i) region.add({float(i * 20), 0, 5, 5});
    ASSERT_EQ(region.pieces().size(), 1u);
    EXPECT_EQ(region.pieces().front(), (PixelRect{0, 0, int(DamageRegion::kMaxPieces) * 20 + 5, 5}));
    region.addAll();
    EXPECT_TRUE(region.coversAll());
}

// Fills its bounds with its colour and counts its draws.
class SwatchView : public View {
public:
    SwatchView(RectF frame, Color color) : View("SwatchView"), color(color) { setFrame(frame); }
    void draw(Canvas& canvas) override {
        ++draws;
        // Drawing uses the view's own coordinates, so the fill starts at 0, 0 wherever the frame
        // lies.
        canvas.fillRect({0, 0, frame().w, frame().h}, color);
    }
    Color color;
    int draws = 0;
};

// Rows are stored one after another: in a 200 wide image, pixel 101, 55 is at index 55 * 200 + 101
// = 11101. The coordinates must lie inside the image.
std::uint32_t pixelAt(const Image& image, int x, int y) {
    return image.pixels()[std::size_t(y) * std::size_t(image.width()) + std::size_t(x)];
}

constexpr std::uint32_t kBlue = 0xFF0000FFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;

// A blue root with a red and a green swatch, drawn once.
struct Scene {
    HeadlessWindow window{200, 100};
    SwatchView root{{0, 0, 200, 100}, {0, 0, 1, 1}};
    // The root owns both swatches; red and green are only references into it and have to be
    // declared after it.
    SwatchView& red = root.addSubview(std::make_unique<SwatchView>(RectF{10, 10, 20, 20}, Color{1, 0, 0, 1}));
    SwatchView& green = root.addSubview(std::make_unique<SwatchView>(RectF{100.5f, 50, 30, 20}, Color{0, 1, 0, 1}));

    // The first capture uses up the damage of the initial full draw. Zeroing the counters
    // afterwards lets a test count only the draws its own change causes.
    Scene() {
        window.setContentView(&root);
        window.capture();
        root.draws = red.draws = green.draws = 0;
    }
    // The picture after a whole redraw of the same tree.
    std::shared_ptr<const Image> wholeRedraw() {
        root.setNeedsDisplay();
        return window.capture();
    }
};

TEST(WindowDamage, AChangedViewIsTheOnlyOneDrawnAndShownOverWhatLiesBelowIt) {
    Scene s;
    s.green.color = {1, 1, 1, 1};
    s.green.setNeedsDisplay();
    const auto image = s.window.capture();
    EXPECT_EQ(s.green.draws, 1);
    EXPECT_EQ(s.root.draws, 1) << "the view below is drawn inside the changed pixels";
    EXPECT_EQ(s.red.draws, 0) << "a view outside the changed pixels is skipped";
    // The green frame spans x 100.5 to 130.5, which rounds out to 100 to 131, hence 31 pixels for
    // a width of 30.
    EXPECT_EQ(s.window.lastShownRects(), (std::vector<PixelRect>{{100, 50, 31, 20}}));
    EXPECT_EQ(pixelAt(*image, 101, 55), kWhite);
    EXPECT_EQ(pixelAt(*image, 15, 15), kRed);
    EXPECT_EQ(pixelAt(*image, 150, 90), kBlue);
    const auto whole = s.wholeRedraw();
    EXPECT_TRUE(std::equal(image->pixels().begin(), image->pixels().end(), whole->pixels().begin()));
}

TEST(WindowDamage, MovingOrHidingAViewRedrawsWhereItWasAndWhereItIs) {
    Scene s;
    s.red.setFrame({40, 10, 20, 20});
    auto image = s.window.capture();
    EXPECT_EQ(s.green.draws, 0);
    EXPECT_EQ(pixelAt(*image, 15, 15), kBlue) << "its old place shows the root again";
    EXPECT_EQ(pixelAt(*image, 45, 15), kRed);
    // The old place ends at x 30 and the new one starts at 40, so the two rectangles stay
    // separate.
    EXPECT_EQ(s.window.lastShownRects(), (std::vector<PixelRect>{{10, 10, 20, 20}, {40, 10, 20, 20}}));

    s.green.setHidden(true);
    image = s.window.capture();
    EXPECT_EQ(pixelAt(*image, 110, 55), kBlue);
    EXPECT_EQ(s.window.lastShownRects(), (std::vector<PixelRect>{{100, 50, 31, 20}}));
    s.green.setHidden(false);
    image = s.window.capture();
    EXPECT_EQ(pixelAt(*image, 110, 55), kGreen);
}

TEST(WindowDamage, PartOfAViewRedrawsOnlyThatPart) {
    Scene s;
    // Setting the colour alone asks for no redraw. The whole root is now white, but only the 10 by
    // 10 part requested below may show it.
    s.root.color = {1, 1, 1, 1};
    s.root.setNeedsDisplayInRect({150, 5, 10, 10});
    const auto image = s.window.capture();
    EXPECT_EQ(s.red.draws, 0);
    EXPECT_EQ(s.green.draws, 0);
    EXPECT_EQ(pixelAt(*image, 155, 10), kWhite);
    EXPECT_EQ(pixelAt(*image, 165, 10), kBlue) << "outside the part the old picture stays";
    EXPECT_EQ(s.window.lastShownRects(), (std::vector<PixelRect>{{150, 5, 10, 10}}));
}

TEST(WindowDamage, FramesThatChangeNothingDrawAndShowNothing) {
    Scene s;
    const std::uint64_t shown = s.window.framesShown();
    for (int i = 0; i < 20; ++i) s.window.renderIfNeeded();
    EXPECT_EQ(s.window.framesShown(), shown);
    EXPECT_EQ(s.root.draws + s.red.draws + s.green.draws, 0);

    // A view that asks while hidden shows nothing until it shows again.
    s.green.setHidden(true);
    s.window.renderIfNeeded();
    s.green.setNeedsDisplay();
    s.window.renderIfNeeded();
    // The one extra frame comes from hiding the view, which uncovers the root; the request made
    // while hidden adds none.
    EXPECT_EQ(s.window.framesShown(), shown + 1);
}

TEST(WindowDamage, ALargeChangeIsOneWholeFrame) {
    Scene s;
    // This is 18525 of the window's 20000 pixels, enough for the window to give up on the part and
    // show the full 200 by 100.
    s.root.setNeedsDisplayInRect({0, 0, 195, 95});
    s.window.renderIfNeeded();
    EXPECT_EQ(s.window.lastShownRects(), (std::vector<PixelRect>{{0, 0, 200, 100}}));
    EXPECT_EQ(s.red.draws, 1);
    EXPECT_EQ(s.green.draws, 1);
}

}  // namespace
}  // namespace brunmoor::platform
