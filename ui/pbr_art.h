#pragma once
// The editor's pictures as embedded bytes. tools/orvalis_art draws them at
// build time and the build embeds what it wrote; decode them through
// ui/editor_art.h, which does it once per process.

#include <cstdint>
#include <span>

namespace brunmoor::ui::pbr {

// PNG, 1620 x 1080, 8-bit RGB: the panel backdrop at 1.5 x the design grid.
extern const std::span<const std::uint8_t> kChassisBackdropPng;
// 128 x 128 premultiplied R, G, B, A (512 bytes a row): the knob cap.
extern const std::span<const std::uint8_t> kKnobCapPremulRgba;
// 64 x 64 premultiplied R, G, B, A (256 bytes a row): the valve emblem.
extern const std::span<const std::uint8_t> kTubeEmblemPremulRgba;

inline constexpr int kChassisWidth = 1620;
inline constexpr int kChassisHeight = 1080;
inline constexpr int kKnobCapSide = 128;
inline constexpr int kTubeEmblemSide = 64;

}  // namespace brunmoor::ui::pbr
