/*
 * Groups button presses into click series and filters typed bytes into text; the two share no
 * state.
 */
#include "platform/window/events.h"

#include <cmath>

#include "plugin/preset_names.h"

namespace brunmoor::platform {

int ClickCounter::press(MouseButton button, PointF screenPosition, double timeSeconds) {
    // Time and distance are measured from the previous press, not the first, and each axis is
    // checked separately. A timestamp that runs backwards starts a new series.
    const bool continues = count_ > 0 && button == button_ &&
                           timeSeconds - time_ >= 0.0 && timeSeconds - time_ <= kDoubleClickSeconds &&
                           std::fabs(screenPosition.x - position_.x) <= kDoubleClickPixels &&
                           std::fabs(screenPosition.y - position_.y) <= kDoubleClickPixels;
    count_ = continues ? count_ + 1 : 1;
    button_ = button;
    position_ = screenPosition;
    time_ = timeSeconds;
    return count_;
}

std::string typedText(std::string_view bytes) {
    std::string out;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const plugin::Utf8Step step = plugin::decodeUtf8At(bytes, pos);
        if (!step.valid) out += "\xEF\xBF\xBD";
        else if (step.codePoint >= 0x20 && !(step.codePoint >= 0x7F && step.codePoint <= 0x9F))
            out.append(bytes.substr(pos, step.length));
        // Invalid and dropped sequences advance too, so the loop relies on a nonzero step length.
        pos += step.length;
    }
    return out;
}

}  // namespace brunmoor::platform
