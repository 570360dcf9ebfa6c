#pragma once
// Where a pointer on the visualiser canvas lands in the resonator tank: the
// tank picture fills the canvas's left 57.5 %, and positions are normalised
// to it (x from the left edge, y from the top edge).

#include <algorithm>
#include <cmath>

namespace brunmoor::ui::canvas_gesture {

inline constexpr double kTankWidthShare = 0.575;
// Presses further right than this (in tank widths) are on the meters.
inline constexpr double kTankPressLimit = 1.02;
inline constexpr double kEdgeMin = 0.02, kEdgeMax = 0.98;
inline constexpr double kPickupMin = 0.05, kPickupMax = 0.95;
inline constexpr double kPluckStrength = 2.2;

enum class Gesture : int { None = 0, PluckAndBow = 1, FingerDamp = 2, LeftPickup = 3, RightPickup = 4 };

struct TankPoint {
    double rawX = 0.0;  // unclamped, in tank widths
    double x = 0.5;     // clamped to 0.02..0.98
    double y = 0.5;
};

// A point in the canvas view (y down) of the given size. Non-finite input
// lands in the middle rather than reaching the audio mailboxes.
inline TankPoint tankPoint(double px, double py, double width, double height) {
    TankPoint t;
    const double rx = px / std::max(kTankWidthShare * width, 1.0);
    const double ry = py / std::max(height, 1.0);
    t.rawX = std::isfinite(rx) ? rx : 0.5;
    t.x = std::clamp(std::isfinite(rx) ? rx : 0.5, kEdgeMin, kEdgeMax);
    t.y = std::clamp(std::isfinite(ry) ? ry : 0.5, kEdgeMin, kEdgeMax);
    return t;
}

// The pickup position a tank point stands for (the pickups' drawn area is
// inset from the tank's edges).
struct PickupPoint {
    double x;
    double y;
};
inline PickupPoint pickupPoint(const TankPoint& t) {
    return {std::clamp((t.x - 0.045) / 0.91, kPickupMin, kPickupMax),
            std::clamp((t.y - 0.065) / 0.87, kPickupMin, kPickupMax)};
}

// Which pickup a press at p grabs: the nearer one, the left on a tie.
inline Gesture nearerPickup(PickupPoint p, double xl, double yl, double xr, double yr) {
    const double dl = std::hypot(p.x - xl, p.y - yl);
    const double dr = std::hypot(p.x - xr, p.y - yr);
    return dr < dl ? Gesture::RightPickup : Gesture::LeftPickup;
}

}  // namespace brunmoor::ui::canvas_gesture
