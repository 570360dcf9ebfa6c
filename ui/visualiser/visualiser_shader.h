#pragma once
// The visualiser's picture, one pixel at a time: the reference every faster
// renderer is held to. uv runs 0..1 across the canvas with y down; fw is the
// uv size of one pixel (1 / width, 1 / height).

#include <cstdint>

#include "ui/visualiser/gpu_uniforms.h"

namespace brunmoor::ui {

struct VisualiserRgb {
    float r, g, b;
};

struct VisualiserUv {
    float x, y;
};

// Colour of the pixel centred at uv, before 8-bit rounding. Any record gives
// finite values (non-finite fields count as 0).
VisualiserRgb shade(const GPUUniforms& record, VisualiserUv uv, VisualiserUv fw) noexcept;

// The same, rounded to 8 bits per channel and packed as an opaque ARGB32 pixel.
std::uint32_t shadeArgb(const GPUUniforms& record, VisualiserUv uv, VisualiserUv fw) noexcept;

// Reference picture of width x height pixels (row stride = width) at pixel
// centres. Slow: for tests and checks.
void shadeReferencePicture(const GPUUniforms& record, int width, int height, std::uint32_t* argb) noexcept;

}  // namespace brunmoor::ui
