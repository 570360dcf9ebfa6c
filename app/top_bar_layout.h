#pragma once
// The top bar's geometry and labels, free of any window: the button
// rectangles in design units (1080 x 56, y down), the click-to-action rule,
// and what each button shows for a given application state.

#include <array>
#include <string>

#include "ui/ui_rect.h"

namespace brunmoor::app {

enum class TopBarAction : int {
    PlayStop = 0,
    Stem1 = 1,
    Stem2 = 2,
    Stem3 = 3,
    Stem4 = 4,
    Stem5 = 5,
    Stem6 = 6,
    LoadAudio = 7,
    BlindTest = 8,
    OptionX = 9,
    OptionY = 10,
    RevealAb = 11,
    LiveInput = 12,
    RecordWav = 13,
    ExportWav = 14,
};

namespace topbar {

inline constexpr float kDesignWidth = 1080.0f;
inline constexpr float kDesignHeight = 56.0f;
// The bar never scales its hit test below this, however narrow the window.
inline constexpr float kMinHitScale = 0.5f;

inline constexpr ui::UiRect kPlayStop{10, 7, 66, 26};
inline constexpr std::array<ui::UiRect, 6> kStems{{
    {80, 7, 56, 26},
    {139, 7, 56, 26},
    {198, 7, 58, 26},
    {259, 7, 52, 26},
    {314, 7, 52, 26},
    {369, 7, 54, 26},
}};
inline constexpr ui::UiRect kLoadAudio{426, 7, 68, 26};
inline constexpr ui::UiRect kLiveInput{498, 7, 74, 26};
inline constexpr ui::UiRect kRecordWav{576, 7, 86, 26};
inline constexpr ui::UiRect kExportWav{665, 7, 92, 26};
inline constexpr ui::UiRect kBlindTest{763, 7, 84, 26};
inline constexpr ui::UiRect kOptionX{850, 7, 52, 26};
inline constexpr ui::UiRect kOptionY{905, 7, 52, 26};
inline constexpr ui::UiRect kRevealAb{960, 7, 108, 26};
// Where the status line is drawn.
inline constexpr ui::UiRect kStatusLine{14, 36, 1052, 17};

struct Button {
    TopBarAction action;
    ui::UiRect rect;
};

// Hit-test and drawing order: play, the stems, load, live, REC, export,
// blind, then the three option buttons (drawn as one group).
inline constexpr std::array<Button, 15> kButtons{{
    {TopBarAction::PlayStop, kPlayStop},
    {TopBarAction::Stem1, kStems[0]},
    {TopBarAction::Stem2, kStems[1]},
    {TopBarAction::Stem3, kStems[2]},
    {TopBarAction::Stem4, kStems[3]},
    {TopBarAction::Stem5, kStems[4]},
    {TopBarAction::Stem6, kStems[5]},
    {TopBarAction::LoadAudio, kLoadAudio},
    {TopBarAction::LiveInput, kLiveInput},
    {TopBarAction::RecordWav, kRecordWav},
    {TopBarAction::ExportWav, kExportWav},
    {TopBarAction::BlindTest, kBlindTest},
    {TopBarAction::OptionX, kOptionX},
    {TopBarAction::OptionY, kOptionY},
    {TopBarAction::RevealAb, kRevealAb},
}};
// The first of kButtons that belongs to the blind-test option group.
inline constexpr std::size_t kFirstOptionButton = 12;

// The action code of the first button containing (x, y) in design units,
// all four edges included; -1 when none does.
int hitTestAction(float x, float y) noexcept;

// The factor between the bar's width in points and its design width, as the
// click handling uses it (never below 0.5).
float hitScaleForWidth(float viewWidth) noexcept;

}  // namespace topbar

// What the application tells the bar.
struct TopBarState {
    bool isPlaying = true;
    bool isLiveInput = false;
    bool isRecording = false;
    bool blindActive = false;
    double recordingSec = 0.0;
    int activeStemIdx = 0;  // 0..5 a built-in stem, 6 a loaded file
    bool listeningY = true;
    std::string customFileTitle;
};

struct Rgb {
    double r;
    double g;
    double b;
};

// One button as drawn: its label, whether it is lit, and its accent colour.
struct BarButtonLook {
    TopBarAction action;
    ui::UiRect rect;
    std::string label;
    bool active;
    Rgb accent;
};

// "⏹ mm:ss" of the whole seconds of max(seconds, 0).
std::string recordingLabel(double seconds);

// Every button in drawing order (the order of topbar::kButtons).
std::array<BarButtonLook, 15> barButtonLooks(const TopBarState& state);

}  // namespace brunmoor::app
