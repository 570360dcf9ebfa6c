#pragma once
// The standalone window's size rules: the window keeps the editor's aspect
// (a 1080 x 720 editor under a 56-unit bar, both scaled alike, 0.75..2).

namespace brunmoor::app {

inline constexpr int kDesignEditorWidth = 1080;
inline constexpr int kDesignEditorHeight = 720;
inline constexpr int kDesignBarHeight = 56;
inline constexpr int kDesignWindowHeight = kDesignEditorHeight + kDesignBarHeight;  // 776
inline constexpr float kMinWindowScale = 0.75f;
inline constexpr float kMaxWindowScale = 2.0f;

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// Clamped to 0.75..2 (NaN: 0.75).
float clampWindowScale(float scale) noexcept;

// Content size for an editor scale: (1080 s, 720 s + 56 s), each rounded.
WindowSize windowSizeForScale(float scale) noexcept;

// The size the window takes when the user proposes `proposed` while the
// content is `currentWidth` wide: the axis that moved more picks the scale
// (a tie goes to the width), clamped, and the aspect restored.
WindowSize correctedUserResize(int currentWidth, WindowSize proposed) noexcept;

struct ContentLayout {
    int editorWidth = 0;
    int editorHeight = 0;
    int barHeight = 0;
    bool valid = false;  // false: content below 100 in a dimension, leave as is
};

// Editor and bar for a content size the window has now.
ContentLayout layoutForContent(int width, int height) noexcept;

}  // namespace brunmoor::app
