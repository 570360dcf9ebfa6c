/*
 * Tests the top bar on two levels. Plain functions map a point to an action code and a state to
 * labels and lit flags; these are compared with tables. The real view is then placed in a headless
 * window, where tests set its state, read back pixels, or send mouse events through the window's
 * router and collect what the callbacks report. The layout is designed for a width of 1080, and
 * other widths scale from that.
 */
#include "app/top_bar_layout.h"
#include "app/top_bar_view.h"
#include "platform/graphics/image.h"
#include "platform/window/headless_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace brunmoor::app;

namespace {

TEST(TopBarLayout, ClicksMapToActionsWithInclusiveEdgesAndDeadGaps) {
    struct Case {
        float x, y;
        int code;
    };
    // The first button covers x 10 to 76 and y 7 to 33, edges included, so (76, 33) hits it while
    // (77, 20) falls in the gap and gives -1. Codes do not run left to right: 12 to 14 lie between
    // 7 and 8.
    const Case cases[] = {
        {10, 7, 0},     {76, 33, 0},    {77, 20, -1},   {80, 20, 1},    {136, 20, 1},   {137, 20, -1},
        {139, 7, 2},    {256, 33, 3},   {259, 7, 4},    {366, 20, 5},   {423, 20, 6},   {460, 20, 7},
        {498, 20, 12},  {662, 33, 13},  {665, 7, 14},   {800, 20, 8},   {850, 20, 9},   {957, 20, 10},
        {1068, 33, 11}, {1069, 20, -1}, {500, 6.9f, -1}, {500, 33.1f, -1}, {500, 45, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(topbar::hitTestAction(c.x, c.y), c.code) << c.x << ", " << c.y;
    }
}

TEST(TopBarLayout, TheHitScaleFollowsTheWidthButNeverFallsBelowOneHalf) {
    EXPECT_FLOAT_EQ(topbar::hitScaleForWidth(1080.0f), 1.0f);
    EXPECT_FLOAT_EQ(topbar::hitScaleForWidth(2160.0f), 2.0f);
    EXPECT_FLOAT_EQ(topbar::hitScaleForWidth(540.0f), 0.5f);
    // 400 / 1080 is 0.37, so the floor applies; a NaN width ends there as well.
    EXPECT_FLOAT_EQ(topbar::hitScaleForWidth(400.0f), 0.5f);
    EXPECT_FLOAT_EQ(topbar::hitScaleForWidth(0.0f / 0.0f), 0.5f);
}

TEST(TopBarLayout, TheRecordButtonShowsWholeMinutesAndSeconds) {
    EXPECT_EQ(recordingLabel(0.0), "⏹ 00:00");
    // Seconds are cut, not rounded: 65.9 is 1 min 5 s, and 599.99 must not show 10:00.
    EXPECT_EQ(recordingLabel(65.9), "⏹ 01:05");
    EXPECT_EQ(recordingLabel(599.99), "⏹ 09:59");
    // Negative and NaN times count as zero.
    EXPECT_EQ(recordingLabel(-3.0), "⏹ 00:00");
    EXPECT_EQ(recordingLabel(0.0 / 0.0), "⏹ 00:00");
}

// Labels and lit flags both keep the order of barButtonLooks, so one index means the same button
// in each list.
std::vector<std::string> labels(const TopBarState& s) {
    std::vector<std::string> out;
    for (const BarButtonLook& look : barButtonLooks(s)) {
        out.push_back(look.label);
    }
    return out;
}

std::vector<bool> lit(const TopBarState& s) {
    std::vector<bool> out;
    for (const BarButtonLook& look : barButtonLooks(s)) {
        out.push_back(look.active);
    }
    return out;
}

TEST(TopBarLayout, LabelsAndLitButtonsFollowTheState) {
    TopBarState idle;
    // Index 0 is the transport, 1 to 6 the stems and 7 the load button; stem i is therefore found
    // at i + 1.
    EXPECT_EQ(labels(idle), (std::vector<std::string>{"⏹ STOP", "🎤 Vocal", "🥁 Drums", "🎸 Guitar", "🎹 Keys",
                                                      "🎸 Bass", "🎚 2-Bus", "📂 Load...", "🎙 Live In", "⏺ REC WAV",
                                                      "💾 Export WAV", "🎲 Blind A/B", "Opt X", "Opt Y",
                                                      "👁 Reveal X/Y"}));
    EXPECT_EQ(lit(idle), (std::vector<bool>{true, true, false, false, false, false, false, false, false, false, false,
                                            false, false, false, false}));

    TopBarState busy;
    busy.isPlaying = true;
    busy.isLiveInput = true;
    busy.isRecording = true;
    busy.recordingSec = 125.0;
    busy.blindActive = true;
    busy.listeningY = false;
    // Stem 6 stands for the loaded file, at index 7.
    busy.activeStemIdx = 6;
    busy.customFileTitle = "🎵 Take 3";
    const auto busyLabels = labels(busy);
    EXPECT_EQ(busyLabels[0], "⏹ STOP");
    EXPECT_EQ(busyLabels[7], "🎵 Take 3");
    EXPECT_EQ(busyLabels[8], "🎙 LIVE ON");
    EXPECT_EQ(busyLabels[9], "⏹ 02:05");
    EXPECT_EQ(busyLabels[11], "🎲 Blind ON");
    // Live input: play, stems and load are dark even though a file is active
    // and the source plays; option X is heard.
    EXPECT_EQ(lit(busy), (std::vector<bool>{false, false, false, false, false, false, false, false, true, true,
                                            false, true, true, false, false}));

    TopBarState paused;
    paused.isPlaying = false;
    paused.activeStemIdx = 6;
    paused.blindActive = true;
    paused.listeningY = true;
    EXPECT_EQ(labels(paused)[0], "▶ PLAY");
    // No title is set here, so the load button keeps its default label, yet stem 6 still lights
    // it. Of the two options only Y is lit, since it is the one heard.
    EXPECT_EQ(labels(paused)[7], "📂 Load...");
    EXPECT_EQ(lit(paused), (std::vector<bool>{false, false, false, false, false, false, false, true, false, false,
                                              false, true, false, true, false}));
}

class TopBarViewTest : public ::testing::Test {
protected:
    // At 1080 points the scale is 1, so window points equal layout points.
    TopBarViewTest() : window_(1080, 56) {
        bar_.setFrame({0, 0, 1080, 56});
        window_.setContentView(&bar_);
    }
    // Takes the bar out of the window before either is destroyed.
    ~TopBarViewTest() override { window_.setContentView(nullptr); }

    std::uint32_t pixelAt(int x, int y) {
        // Tests change the state field directly, so a redraw is requested before each capture.
        bar_.setNeedsDisplay();
        const auto image = window_.capture();
        return image->pixels()[std::size_t(y) * std::size_t(image->width()) + std::size_t(x)];
    }
    static int green(std::uint32_t argb) { return int((argb >> 8) & 0xFF); }

    void press(float x, float y, brunmoor::platform::MouseButton button = brunmoor::platform::MouseButton::Left) {
        brunmoor::platform::MouseEvent e;
        e.button = button;
        e.windowPosition = {x, y};
        window_.router()->mouseDown(e);
        window_.router()->mouseUp(e);
    }

    // Declared before the window, so it is destroyed after it.
    OrvalisBlindEvaluatorBar bar_;
    brunmoor::platform::HeadlessWindow window_;
};

TEST_F(TopBarViewTest, TheViewTreeNamesTheBar) {
    EXPECT_EQ(bar_.className(), "OrvalisBlindEvaluatorBar");
}

TEST_F(TopBarViewTest, TheOptionGroupIsFadedWhileTheBlindTestIsOff) {
    // Inside the fills, away from corners and labels.
    const int exportX = 668, optionX = 853, optionY = 908, y = 11;
    bar_.state.blindActive = false;
    const int background = green(pixelAt(5, 3));
    const int darkButton = green(pixelAt(exportX, y));
    const int fadedX = green(pixelAt(optionX, y));
    // Fading blends the fill with the background, so its green value lies between the two.
    EXPECT_GT(darkButton, background);
    EXPECT_GT(fadedX, background);
    EXPECT_LT(fadedX, darkButton);

    bar_.state.blindActive = true;
    bar_.state.listeningY = true;
    EXPECT_EQ(green(pixelAt(optionX, y)), darkButton);  // full alpha, not heard
    EXPECT_GT(green(pixelAt(optionY, y)), darkButton);  // lit: 0.3 of its accent
}

TEST_F(TopBarViewTest, OnlyALeftPressReportsAnActionAndTheScaleHasAFloor) {
    std::vector<int> codes;
    bar_.onAction = [&](int code) { codes.push_back(code); };
    press(40, 20);
    press(40, 20, brunmoor::platform::MouseButton::Right);
    press(77, 20);
    // 540 points wide: scale 0.5, so (40, 10) is design (80, 20), the first stem.
    window_.resize(540, 28);
    bar_.setFrame({0, 0, 540, 28});
    press(40, 10);
    // 400 points wide: the hit test still divides by 0.5.
    window_.resize(400, 21);
    bar_.setFrame({0, 0, 400, 21});
    press(40, 10);
    // The full-size bar gives 0, the two smaller ones give 1. The right press and the press in the
    // gap report nothing, not even -1.
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 1}));
}

TEST_F(TopBarViewTest, ADropHandsOnTheFirstFileOnly) {
    std::vector<std::string> seen;
    // Without a handler the drop is refused.
    EXPECT_FALSE(bar_.performFileDrop({{}, {}, {"/tmp/a.wav", "/tmp/b.wav"}}));  // no block yet
    bar_.onDropAudioURL = [&](const std::string& path) {
        seen.push_back(path);
        return true;
    };
    EXPECT_TRUE(bar_.performFileDrop({{}, {}, {"/tmp/a.wav", "/tmp/b.wav"}}));
    EXPECT_EQ(seen, (std::vector<std::string>{"/tmp/a.wav"}));
}

}  // namespace
