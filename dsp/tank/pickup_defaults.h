#pragma once
// Default tank pickup positions and their range (normalised tank
// coordinates), shared by the tank and the stored parameter records.

namespace brunmoor::dsp {

inline constexpr double kDefaultPickXL = 0.68;
inline constexpr double kDefaultPickYL = 0.34;
inline constexpr double kDefaultPickXR = 0.32;
inline constexpr double kDefaultPickYR = 0.71;
inline constexpr double kPickupMin = 0.05;
inline constexpr double kPickupMax = 0.95;

}  // namespace brunmoor::dsp
