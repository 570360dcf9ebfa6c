#pragma once
// A window with no display: the picture lives in memory and is drawn only
// when captured; time is a manual clock; nothing runs by itself. Tests and
// the headless script run deliver events through router().

#include <cstdint>
#include <vector>

#include "platform/window/window.h"

namespace brunmoor::platform {

class HeadlessWindow final : public Window {
public:
    HeadlessWindow(int width, int height);
    ~HeadlessWindow() override;

    bool isAlive() const override { return true; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    void resize(int width, int height) override;
    const Clock& clock() const override { return clock_; }
    ManualClock& manualClock() { return clock_; }

    // A headless run is not the active application unless a test says so.
    void setFocused(bool focused);

    void viewsNeedDisplay() override {}
    bool lockPointer() override;
    void unlockPointer() override { locked_ = false; }
    bool isPointerLocked() const override { return locked_; }
    bool isFocused() const override { return focused_; }

private:
    void present(const std::vector<PixelRect>&) override {}

    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
    ManualClock clock_;
    bool focused_ = false;
    bool locked_ = false;
};

}  // namespace brunmoor::platform
