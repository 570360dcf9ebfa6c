#pragma once
// Hit tables of the panel's clickable controls outside the knobs: the toolbar
// along the top edge, the routing-mode and circuit rows, the pre-delay sync
// button, the modulation selectors and the corner resize grip. All in design
// units, edges included; the drawing, the click handling and the hover help
// read the same tables. Pure data and lookups, no interaction.

#include <array>
#include <cstdint>
#include <optional>

#include "ui/ui_rect.h"

namespace brunmoor::ui {

namespace toolbar {
// Every toolbar button spans y 10..38.
inline constexpr float kTop = 10.0f;
inline constexpr float kHeight = 28.0f;

inline constexpr UiRect kUndo{198, kTop, 26, kHeight};
inline constexpr UiRect kRedo{226, kTop, 26, kHeight};
inline constexpr UiRect kAbToggle{254, kTop, 26, kHeight};
inline constexpr UiRect kAbCopy{282, kTop, 26, kHeight};
inline constexpr UiRect kPresetPrev{311, kTop, 21, kHeight};
inline constexpr UiRect kPresetFav{334, kTop, 24, kHeight};
inline constexpr UiRect kPresetMenu{360, kTop, 160, kHeight};
inline constexpr UiRect kPresetNext{522, kTop, 21, kHeight};
inline constexpr UiRect kPresetSave{545, kTop, 27, kHeight};
inline constexpr UiRect kMixLock{576, kTop, 49, kHeight};
inline constexpr UiRect kSpringCrash{628, kTop, 62, kHeight};
inline constexpr UiRect kMagFreeze{693, kTop, 64, kHeight};
inline constexpr UiRect kAutoGain{760, kTop, 44, kHeight};
inline constexpr UiRect kZeroLat{807, kTop, 46, kHeight};
inline constexpr UiRect kBypass{856, kTop, 39, kHeight};
inline constexpr UiRect kZoomMenu{898, kTop, 53, kHeight};
inline constexpr UiRect kLangMenu{954, kTop, 68, kHeight};
inline constexpr UiRect kHelpMenu{1025, kTop, 35, kHeight};

// Buttons in hit-test order (left to right).
enum class Button : int {
    Undo,
    Redo,
    AbToggle,
    AbCopy,
    PresetPrev,
    PresetFav,
    PresetMenu,
    PresetNext,
    PresetSave,
    MixLock,
    SpringCrash,
    MagFreeze,
    AutoGain,
    ZeroLat,
    Bypass,
    ZoomMenu,
    LangMenu,
    HelpMenu,
};
inline constexpr int kButtonCount = 18;

inline constexpr std::array<UiRect, kButtonCount> kButtonRects = {
    kUndo,     kRedo,        kAbToggle,  kAbCopy,   kPresetPrev, kPresetFav,
    kPresetMenu, kPresetNext, kPresetSave, kMixLock, kSpringCrash, kMagFreeze,
    kAutoGain, kZeroLat,     kBypass,    kZoomMenu, kLangMenu,   kHelpMenu,
};

constexpr const UiRect& rectOf(Button b) { return kButtonRects[static_cast<std::size_t>(b)]; }

// True when y lies in the toolbar row (10..38).
constexpr bool inRow(float y) { return y >= kTop && y <= kTop + kHeight; }

// The button under a design-unit point; nothing between buttons or off the row.
std::optional<Button> buttonAt(float x, float y);
}  // namespace toolbar

// The selectors whose i-th cell sets the plain value i of a parameter.
enum class Selector : int { RoutingMode, Circuit, EnvTarget, LfoShape, LfoTarget };

struct SelectorCells {
    std::uint32_t paramId;
    std::array<UiRect, 6> cells;  // cell i sets value i
    int cellCount;
};

namespace selector_cells {
// Routing-mode row: y 50..80, x 18..186, 188..356, 358..526.
inline constexpr SelectorCells kRoutingMode{
    0, {{{18, 50, 168, 30}, {188, 50, 168, 30}, {358, 50, 168, 30}}}, 3};
// Circuit row: the drawn buttons 546..714, 717..885, 888..1056.
inline constexpr SelectorCells kCircuit{
    1, {{{546, 50, 168, 30}, {717, 50, 168, 30}, {888, 50, 168, 30}}}, 3};
// Envelope targets: two rows of three, 72 x 27.
inline constexpr SelectorCells kEnvTarget{18,
                                          {{{298, 604, 72, 27},
                                            {374, 604, 72, 27},
                                            {450, 604, 72, 27},
                                            {298, 637, 72, 27},
                                            {374, 637, 72, 27},
                                            {450, 637, 72, 27}}},
                                          6};
// LFO shapes: one row of five, 59 x 24.
inline constexpr SelectorCells kLfoShape{20,
                                         {{{738, 574, 59, 24},
                                           {801, 574, 59, 24},
                                           {864, 574, 59, 24},
                                           {927, 574, 59, 24},
                                           {990, 574, 59, 24}}},
                                         5};
// LFO targets: two rows of three, 101 x 27.
inline constexpr SelectorCells kLfoTarget{22,
                                          {{{738, 606, 101, 27},
                                            {843, 606, 101, 27},
                                            {948, 606, 101, 27},
                                            {738, 638, 101, 27},
                                            {843, 638, 101, 27},
                                            {948, 638, 101, 27}}},
                                          6};
}  // namespace selector_cells

const SelectorCells& selectorCells(Selector s);

// A selector cell under a point: which selector, its parameter and the value
// the cell stands for.
struct SelectorHit {
    Selector selector;
    std::uint32_t paramId;
    int value;
};

// Tests the selectors in click order (routing mode, circuit, envelope
// targets, LFO shapes, LFO targets); the first cell containing the point wins.
std::optional<SelectorHit> selectorAt(float x, float y);

// The pre-delay sync button (parameter 24; each click steps the division).
inline constexpr UiRect kPreDelaySyncButton{416, 574, 108, 22};
inline constexpr std::uint32_t kPreDelaySyncParamId = 24;
inline constexpr int kPreDelaySyncDivisions = 9;

// The corner resize grip.
inline constexpr UiRect kResizeGrip{1054, 694, 26, 26};

}  // namespace brunmoor::ui
