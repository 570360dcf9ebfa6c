/*
 * Keeps the picture in a plain vector that resize() replaces and attaches as the back buffer, and
 * grants a pointer lock only while focused.
 */
#include "platform/window/headless_window.h"

#include <algorithm>

#include "platform/graphics/image.h"

namespace brunmoor::platform {

// Starting from 0 by 0 makes the first resize() differ from every clamped size, so it builds the
// buffer.
HeadlessWindow::HeadlessWindow(int width, int height) : width_(0), height_(0) { resize(width, height); }

HeadlessWindow::~HeadlessWindow() { setContentView(nullptr); }

void HeadlessWindow::resize(int width, int height) {
    width = std::clamp(width, 1, Image::kMaxSide);
    height = std::clamp(height, 1, Image::kMaxSide);
    if (width == width_ && height == height_) {
        return;
    }
    // assign() may move the storage, so the old pointer has to be detached first.
    detachBackBuffer();
    width_ = width;
    height_ = height;
    pixels_.assign(std::size_t(width) * std::size_t(height), 0u);
    attachBackBuffer(pixels_.data(), width, height, width * 4);
}

void HeadlessWindow::setFocused(bool focused) {
    focused_ = focused;
    if (!focused) {
        locked_ = false;
        if (router()) {
            router()->focusLost();
        }
    }
}

bool HeadlessWindow::lockPointer() {
    locked_ = focused_;
    return locked_;
}

}  // namespace brunmoor::platform
