#include "platform/window/events.h"

#include <cmath>

namespace brunmoor::platform {

int ClickCounter::press(MouseButton button, PointF screenPosition, double timeSeconds) {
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

}  // namespace brunmoor::platform
