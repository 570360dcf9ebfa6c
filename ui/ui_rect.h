#pragma once
// A rectangle of the editor's 1080 x 720 design surface (y grows downward).

namespace brunmoor::ui {

struct UiRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    // Edges count as inside, so two cells sharing an edge both claim it and
    // the first one a table lists wins. A NaN coordinate is never inside.
    constexpr bool contains(float px, float py) const {
        return px >= x && px <= x + w && py >= y && py <= y + h;
    }

    constexpr bool operator==(const UiRect&) const = default;
};

}  // namespace brunmoor::ui
