#pragma once
// The editor's zoom: a 1080 x 720 design panel shown at 0.75x to 2x. Every
// size the editor takes and every scale it stores passes through here.

#include <cmath>
#include <optional>

namespace brunmoor::ui {

inline constexpr int kDesignWidth = 1080;
inline constexpr int kDesignHeight = 720;
inline constexpr float kMinUiScale = 0.75f;
inline constexpr float kMaxUiScale = 2.0f;
// A pinch that moves the scale by this much or less is ignored.
inline constexpr float kPinchDeadband = 0.004f;

// Half away from zero, the rounding every editor size uses.
inline int roundToInt(double v) { return static_cast<int>(std::round(v)); }

// A non-finite scale is 1; any other is kept within 0.75..2.
inline float sanitizeUiScale(float s) {
    if (!std::isfinite(s)) return 1.0f;
    return s < kMinUiScale ? kMinUiScale : (s > kMaxUiScale ? kMaxUiScale : s);
}

struct PixelSize {
    int width = kDesignWidth;
    int height = kDesignHeight;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The view's size in points at a (sanitised) scale.
inline PixelSize pixelSizeForScale(float s) {
    s = sanitizeUiScale(s);
    return {roundToInt(kDesignWidth * static_cast<double>(s)), roundToInt(kDesignHeight * static_cast<double>(s))};
}

// The scale for a size a host or window offers: the mean of both axes, so a
// size of another aspect ratio gets back the 3:2 size of that mean.
inline float scaleForLogicalSize(int width, int height) {
    const float s = (static_cast<float>(width) / static_cast<float>(kDesignWidth) +
                     static_cast<float>(height) / static_cast<float>(kDesignHeight)) /
                    2.0f;
    return sanitizeUiScale(s);
}

// The scale a trackpad pinch leads to, or nothing when the pinch is not
// finite or moves the scale by no more than the dead band.
inline std::optional<float> pinchTargetScale(float current, double magnification) {
    if (!std::isfinite(magnification)) return std::nullopt;
    const float target = sanitizeUiScale(static_cast<float>(current * (1.0 + magnification)));
    if (std::fabs(target - current) <= kPinchDeadband) return std::nullopt;
    return target;
}

}  // namespace brunmoor::ui
