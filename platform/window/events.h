#pragma once
// Input events as plain values. The X11 and headless windows fill them from
// the desktop; tests and scripts build them directly and hand them to an
// EventRouter (view.h). Positions are in points with y growing downward.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brunmoor::platform {

struct PointF {
    float x = 0.0f;
    float y = 0.0f;
};

// x, y, width, height with y down, in the coordinates of the parent view.
struct RectF {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    // Half-open on the far edges, so neighbouring views never both claim a point.
    bool contains(PointF p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
};

enum class MouseButton : std::uint8_t { Left, Right };

// The desktop's Shift, Alt and Control keys under the names the editor uses:
// Option is Alt, Command is Control.
struct Modifiers {
    bool shift = false;
    bool option = false;
    bool command = false;

    bool operator==(const Modifiers&) const = default;
};

// Press, drag and release of either button, and pointer moves and exits.
struct MouseEvent {
    MouseButton button = MouseButton::Left;
    PointF position;        // in the receiving view (filled in by the router)
    PointF windowPosition;  // in the window's content, i.e. the root view's parent
    PointF screenPosition;  // on the screen, y down
    int clickCount = 1;    // 1 single, 2 double, ... (0 for moves and exits)
    Modifiers modifiers;
    PointF delta;           // pointer travel since the previous event; y positive downward
    double timeSeconds = 0.0;
};

// A scroll. With `precise` unset, a wheel notch is one line (deltaY ±1);
// with it set, smooth deltas in points. Positive deltaY: wheel turned away
// from the user (content scrolls toward its top). The desktop reports no
// phases, so none are carried.
struct WheelEvent {
    PointF position;
    PointF windowPosition;
    float deltaX = 0.0f;
    float deltaY = 0.0f;
    bool precise = false;
    Modifiers modifiers;
    double timeSeconds = 0.0;
};

// Absurd deltas from a misbehaving device or script are held to this many
// lines (or points for precise deltas) per event.
inline constexpr float kMaxWheelDelta = 1000.0f;

// A touchpad pinch: magnification is the relative change (0.1 = 10 % larger).
struct PinchEvent {
    PointF position;
    PointF windowPosition;
    float magnification = 0.0f;
    Modifiers modifiers;
    double timeSeconds = 0.0;
};

// Key codes as the editor knows them. Keys without a code of their own carry
// kKeyNone and reach the receiver through their text only.
namespace keycode {
inline constexpr std::uint16_t kA = 0;
inline constexpr std::uint16_t kZ = 6;
inline constexpr std::uint16_t kQ = 12;
inline constexpr std::uint16_t kX = 7;
inline constexpr std::uint16_t kC = 8;
inline constexpr std::uint16_t kV = 9;
inline constexpr std::uint16_t kReturn = 36;
inline constexpr std::uint16_t kTab = 48;
inline constexpr std::uint16_t kBackspace = 51;
inline constexpr std::uint16_t kEscape = 53;
inline constexpr std::uint16_t kEnter = 76;  // keypad Enter
inline constexpr std::uint16_t kHome = 115;
inline constexpr std::uint16_t kPageUp = 116;
inline constexpr std::uint16_t kDelete = 117;  // forward delete
inline constexpr std::uint16_t kEnd = 119;
inline constexpr std::uint16_t kPageDown = 121;
inline constexpr std::uint16_t kLeft = 123;
inline constexpr std::uint16_t kRight = 124;
inline constexpr std::uint16_t kDown = 125;
inline constexpr std::uint16_t kUp = 126;
inline constexpr std::uint16_t kNone = 0xFFFF;
}  // namespace keycode

// A key press. `text` holds what the key typed (UTF-8, from the input
// method), empty for keys that type nothing.
struct KeyEvent {
    std::uint16_t keyCode = keycode::kNone;
    std::string text;
    Modifiers modifiers;
    bool isRepeat = false;
    double timeSeconds = 0.0;
};

// What a key or the input method typed, as a KeyEvent carries it: each
// invalid UTF-8 sequence becomes U+FFFD, control characters (C0, DEL, C1) are
// dropped, since the keys that have them travel as key codes.
std::string typedText(std::string_view bytes);

// Files dragged over a window. While the drag hovers, only whether it
// carries files is known; the paths come with the drop.
struct FileDragEvent {
    PointF position;
    PointF windowPosition;
};
struct FileDropEvent {
    PointF position;
    PointF windowPosition;
    std::vector<std::string> paths;  // absolute local paths, at least one
};

// Counts clicks as the desktop does not: a press of the same button within
// kDoubleClickSeconds and kDoubleClickPixels of the previous one continues
// the series (2 for a double click, 3 for a triple ...), anything else
// starts a new series at 1.
class ClickCounter {
public:
    static constexpr double kDoubleClickSeconds = 0.4;
    static constexpr float kDoubleClickPixels = 4.0f;

    int press(MouseButton button, PointF screenPosition, double timeSeconds);
    void reset() { count_ = 0; }

private:
    int count_ = 0;
    MouseButton button_ = MouseButton::Left;
    PointF position_;
    double time_ = 0.0;
};

}  // namespace brunmoor::platform
