#pragma once
// The editor's three pictures (panel backdrop, knob cap, valve emblem),
// decoded once per process and shared read-only by every editor. A picture
// that cannot be decoded is null: the panel then paints a plain fill, or
// leaves the cap or emblem out.

#include <memory>

#include "platform/graphics/image.h"

namespace brunmoor::ui {

struct EditorArt {
    std::shared_ptr<const platform::Image> chassis;     // 1620 x 1080, drawn over the 1080 x 720 panel
    std::shared_ptr<const platform::Image> knobCap;     // 128 x 128
    std::shared_ptr<const platform::Image> tubeEmblem;  // 64 x 64
};

// Thread-safe first use; the pictures live until the process ends.
const EditorArt& sharedEditorArt();

}  // namespace brunmoor::ui
