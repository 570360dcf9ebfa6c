#pragma once
// The visualiser's picture in tiles, 8 pixels at a time: AVX2 + FMA when the
// processor has them, SSE2 otherwise. Tiles are independent, so any number of
// threads may render distinct tiles of one picture at once, and the bytes do
// not depend on how many do.

#include <cstdint>

#include "ui/visualiser/gpu_uniforms.h"
#include "ui/visualiser/shading_kernel.h"

namespace brunmoor::ui {

enum class VisualiserIsa { Sse2, Avx2Fma };

// AVX2 + FMA when the processor runs them, else SSE2.
VisualiserIsa bestVisualiserIsa() noexcept;

// Small square tiles keep the B-H loop's distance search short.
inline constexpr int kVisualiserTileWidth = 16;
inline constexpr int kVisualiserTileHeight = 16;

// An ARGB32 picture being written: width x height pixels, rows `width` apart.
struct VisualiserTarget {
    std::uint32_t* pixels;
    int width;
    int height;
};

// Number of tiles of a picture (0 for an empty size).
int visualiserTileCount(int width, int height) noexcept;

// Renders tile `tile` (0 .. count-1) of the prepared record. A request for
// AVX2 on a processor without it runs SSE2.
void renderVisualiserTile(const shading::PreparedRecord& record, const VisualiserTarget& target, int tile,
                          VisualiserIsa isa) noexcept;

// The whole picture on the calling thread.
void renderVisualiserPicture(const GPUUniforms& record, const VisualiserTarget& target, VisualiserIsa isa) noexcept;

}  // namespace brunmoor::ui
