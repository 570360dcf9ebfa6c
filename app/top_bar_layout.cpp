/*
 * Tells which top bar button a point hits and how the 15 buttons look in a given state. Both read
 * topbar::kButtons, so hit areas and drawn positions come from one table.
 */
#include "app/top_bar_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brunmoor::app {

namespace topbar {

int hitTestAction(float x, float y) noexcept {
    // The first match wins, so table order settles any overlap.
    for (const Button& button : kButtons) {
        if (button.rect.contains(x, y)) {
            return static_cast<int>(button.action);
        }
    }
    return -1;
}

float hitScaleForWidth(float viewWidth) noexcept {
    const float s = viewWidth / kDesignWidth;
    // A NaN width falls to the floor as well.
    return s >= kMinHitScale ? s : kMinHitScale;
}

}  // namespace topbar

std::string recordingLabel(double seconds) {
    // Infinity and NaN count as 0. Fractions are cut, not rounded: 75.9 s shows 01:15. At the cap
    // of 35,999 s the minutes take three digits, 599:59.
    const double clamped = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    // Ten hours and more would widen the label; a take never lasts that long.
    const long whole = static_cast<long>(std::min(clamped, 35999.0));
    char text[32];
    std::snprintf(text, sizeof text, "\u23F9 %02ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::array<BarButtonLook, 15> barButtonLooks(const TopBarState& s) {
    constexpr Rgb kStemAccent{0.28, 0.84, 1.0};
    constexpr Rgb kOptionAccent{0.32, 0.88, 0.98};
    static constexpr const char* kStemLabels[6] = {"🎤 Vocal", "🥁 Drums", "🎸 Guitar",
                                                    "🎹 Keys",  "🎸 Bass",  "🎚 2-Bus"};
    std::array<BarButtonLook, 15> looks{};
    std::size_t i = 0;
    // Each call takes the next entry of kButtons, so the calls below must follow that table's
    // order and number exactly 15 to fill looks.
    auto add = [&](std::string label, bool active, Rgb accent) {
        const topbar::Button& b = topbar::kButtons[i];
        looks[i] = {b.action, b.rect, std::move(label), active, accent};
        ++i;
    };
    // Live input unlights the play, stem and file buttons; the label still says STOP while
    // playing.
    add(s.isPlaying ? "⏹ STOP" : "▶ PLAY", s.isPlaying && !s.isLiveInput, {0.25, 0.92, 0.58});
    for (int k = 0; k < 6; ++k) {
        add(kStemLabels[k], s.activeStemIdx == k && !s.isLiveInput, kStemAccent);
    }
    add(s.customFileTitle.empty() ? "📂 Load..." : s.customFileTitle, s.activeStemIdx == 6 && !s.isLiveInput,
        {0.95, 0.68, 0.24});
    add(s.isLiveInput ? "🎙 LIVE ON" : "🎙 Live In", s.isLiveInput, {1.0, 0.52, 0.22});
    add(s.isRecording ? recordingLabel(s.recordingSec) : "⏺ REC WAV", s.isRecording, {1.0, 0.26, 0.3});
    add("💾 Export WAV", false, {0.26, 0.94, 0.76});
    add(s.blindActive ? "🎲 Blind ON" : "🎲 Blind A/B", s.blindActive, {0.78, 0.56, 1.0});
    // With the blind test off neither option lights; with it on exactly one does.
    add("Opt X", s.blindActive && !s.listeningY, kOptionAccent);
    add("Opt Y", s.blindActive && s.listeningY, kOptionAccent);
    add("👁 Reveal X/Y", false, {0.35, 0.92, 0.65});
    return looks;
}

}  // namespace brunmoor::app
