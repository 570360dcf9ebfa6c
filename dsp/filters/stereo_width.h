#pragma once
// Stereo width of the wet pair. Narrowing scales the side signal; widening
// adds side signal above 135 Hz only, so the low end stays centred.

#include "dsp/filters/clean_tpt_one_pole.h"

#include <cmath>

namespace brunmoor::dsp {

inline constexpr double kWidthSideHighPassHz = 135.0;
// Widths within this distance of 1 leave the pair untouched.
inline constexpr double kWidthUnityTolerance = 1e-4;

// sideHp must have been given its coefficient for kWidthSideHighPassHz (updateCutoff); its
// state advances only while widening.
inline void applyStereoWidth(double& left, double& right, double width, CleanTptOnePole& sideHp) {
    if (std::abs(width - 1.0) <= kWidthUnityTolerance) {
        return;
    }
    const double mid = 0.5 * (left + right);
    double side = 0.5 * (left - right);
    if (width > 1.0) {
        side += (width - 1.0) * sideHp.processHighPass(side);
    } else {
        side *= width;
    }
    left = mid + side;
    right = mid - side;
}

}  // namespace brunmoor::dsp
