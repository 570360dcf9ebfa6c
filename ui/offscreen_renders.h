#pragma once
// The editor drawn without a window: the 2x panel PNG with a fresh visualiser
// picture, the user manual's screenshots and the live composite of the editor
// with its visible overlays (the application's window capture). All are
// methods of the root view (root_editor_view.h, implemented in
// offscreen_renders.cpp); this header holds what they share with callers.
// Main thread only.

#include <string>

#include "platform/window/events.h"

namespace brunmoor::platform {
class Canvas;
}

namespace brunmoor::ui {

// The 2x panel picture.
inline constexpr int kScreenshotWidth = 2160;
inline constexpr int kScreenshotHeight = 1440;

// The manual's screenshots, in the order they are written.
inline constexpr const char* kManualBaseFileName = "01_console_base.png";
inline constexpr const char* kManualHelpFileName = "03_help_and_popover.png";
inline constexpr const char* kManualSaveDrawerFileName = "04_preset_save_drawer.png";

// What a text field shows, read from its public state.
struct TextFieldContent {
    bool visible = false;
    platform::RectF frame;  // in the coordinates of the canvas it is drawn into
    std::string value;
    std::string placeholder;
};

// The field as the composite shows it in place of the live field: a dark
// rounded box, the value in semibold white or, when empty, the placeholder
// in dim regular text, left aligned with 6 x scale points of inset.
void drawTextFieldContent(platform::Canvas& canvas, const TextFieldContent& field, float scale);

}  // namespace brunmoor::ui
