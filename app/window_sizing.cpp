/*
 * Converts between window sizes and one scale shared by editor and bar. A user resize is reduced
 * to a scale, clamped and expanded to a full size; the layout step then splits the actual content
 * size between editor and bar.
 */
#include "app/window_sizing.h"

#include <cmath>
#include <cstdlib>

namespace brunmoor::app {

float clampWindowScale(float scale) noexcept {
    // The negated comparison also catches NaN, which fails every ordering test.
    if (!(scale >= kMinWindowScale)) {
        return kMinWindowScale;
    }
    return scale < kMaxWindowScale ? scale : kMaxWindowScale;
}

WindowSize windowSizeForScale(float s) noexcept {
    // Editor and bar are rounded separately to match the split in layoutForContent: at width 815
    // this gives 543 + 42 = 585, while rounding 776 s would give 586.
    return {static_cast<int>(std::lroundf(kDesignEditorWidth * s)),
            static_cast<int>(std::lroundf(kDesignEditorHeight * s) + std::lroundf(kDesignBarHeight * s))};
}

WindowSize correctedUserResize(int currentWidth, WindowSize proposed) noexcept {
    const float s0 = (currentWidth > 0 ? static_cast<float>(currentWidth) : float(kDesignEditorWidth)) /
                     float(kDesignEditorWidth);
    const float sW = static_cast<float>(proposed.width) / float(kDesignEditorWidth);
    const float sH = static_cast<float>(proposed.height) / float(kDesignWindowHeight);
    // From width 1080, a proposed 1100 x 970 gives 1.02 and 1.25; height moved more, so the result
    // is 1350 x 970.
    const float chosen = std::fabs(sW - s0) >= std::fabs(sH - s0) ? sW : sH;
    return windowSizeForScale(clampWindowScale(chosen));
}

ContentLayout layoutForContent(int width, int height) noexcept {
    constexpr int kMinContent = 100;
    if (width < kMinContent || height < kMinContent) {
        return {};
    }
    const float s = clampWindowScale(static_cast<float>(width) / float(kDesignEditorWidth));
    ContentLayout out;
    out.editorWidth = static_cast<int>(std::lroundf(kDesignEditorWidth * s));
    out.editorHeight = static_cast<int>(std::lroundf(kDesignEditorHeight * s));
    // The bar takes whatever height the editor leaves, so rounding opens no gap between them.
    out.barHeight = height - out.editorHeight;
    if (out.barHeight < 2) {
        out.barHeight = 1;
    }
    out.valid = true;
    return out;
}

}  // namespace brunmoor::app
