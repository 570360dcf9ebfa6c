#pragma once
// The arithmetic of knob drags and scroll-wheel edits, kept apart from the
// view so each rule reads (and tests) on its own.

#include <algorithm>
#include <cmath>
#include <string>

namespace brunmoor::ui::knob_input {

// Design units of upward travel that sweep a knob's whole range; fine mode
// needs ten times as much.
inline constexpr double kFullRangeTravel = 175.0;
inline constexpr double kFineTravelFactor = 0.1;
// Below this zoom the travel is counted as at 0.5, so a tiny editor does not
// make knobs twitchy.
inline constexpr double kMinTravelScale = 0.5;

// Upward design-unit travel of one drag event whose pointer moved deltaY
// points (positive downward) at the given zoom.
inline double dragTravelUp(double deltaY, double scale, bool fine) {
    if (!std::isfinite(deltaY)) return 0.0;
    const double s = std::isfinite(scale) ? std::max(scale, kMinTravelScale) : 1.0;
    return -(deltaY / s) * (fine ? kFineTravelFactor : 1.0);
}

// The normalised value after `accumulatedUp` units of travel from `startNorm`.
// The travel is not clamped, only the result: travel past an end has to be
// retraced before the value moves again.
inline double dragNorm(double startNorm, double accumulatedUp) {
    return std::clamp(startNorm + accumulatedUp / kFullRangeTravel, 0.0, 1.0);
}

// Scroll steps in normalised units. Smooth (trackpad) deltas grow faster
// than linearly so a quick flick covers ground; a wheel notch is a fixed step.
inline constexpr double kPreciseLinear = 0.00055;
inline constexpr double kPreciseSquare = 0.000035;
inline constexpr double kPreciseSquareCap = 400.0;
inline constexpr double kPreciseFineFactor = 0.15;
inline constexpr double kWheelStep = 0.012;
inline constexpr double kWheelFineStep = 0.0015;

inline double scrollStep(double delta, bool precise, bool fine) {
    if (!std::isfinite(delta)) return 0.0;
    if (!precise) return delta * (fine ? kWheelFineStep : kWheelStep);
    const double mag = std::abs(delta) * kPreciseLinear + std::min(delta * delta, kPreciseSquareCap) * kPreciseSquare;
    return std::copysign(mag, delta) * (fine ? kPreciseFineFactor : 1.0);
}

// Steps this close to the current value change nothing.
inline constexpr double kScrollDeadband = 1e-6;
// A scroll edit group: a new one starts when this long has passed since the
// open one started; an open one closes this long after its last step.
inline constexpr double kScrollGroupSeconds = 0.65;

// The guide bar during a drag: "<title>: <value>  <fine tag or hint>".
inline std::string dragGuideText(const char* title, const char* valueText, const char* tail) {
    std::string s = title ? title : "";
    s += ": ";
    s += valueText ? valueText : "";
    s += "  ";
    s += tail ? tail : "";
    return s;
}

}  // namespace brunmoor::ui::knob_input
