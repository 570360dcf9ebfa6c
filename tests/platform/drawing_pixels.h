/*
 * Reads drawn pixels back from a Cairo canvas, flushing pending drawing before each look at the
 * memory, and finds the inclusive box around pixels whose alpha, the top byte of each 32-bit word,
 * passes a threshold.
 */
#pragma once
// Reading drawn pixels back in tests.

#include <algorithm>
#include <cstdint>

#include "platform/graphics/cairo_canvas.h"

namespace brunmoor::platform::testing {

inline std::uint32_t pixelAt(CairoCanvas& canvas, int x, int y) {
    canvas.flush();
    // The stride counts bytes and may exceed width * 4, so the row is found on a byte pointer
    // before the cast. Nothing checks x and y; callers keep them inside the canvas.
    const auto* row = reinterpret_cast<const unsigned char*>(canvas.pixels()) + y * canvas.strideBytes();
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

inline int alphaAt(CairoCanvas& canvas, int x, int y) { return static_cast<int>(pixelAt(canvas, x, y) >> 24); }

struct InkBox {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; x1 < x0 when there is no ink
    bool empty() const { return x1 < x0; }
    int width() const { return empty() ? 0 : x1 - x0 + 1; }
    int height() const { return empty() ? 0 : y1 - y0 + 1; }
};

// Bounds of the pixels whose alpha exceeds the threshold within the region.
inline InkBox inkBounds(CairoCanvas& canvas, int rx, int ry, int rw, int rh, int threshold = 24) {
    canvas.flush();
    // Starts inside out, so the first ink pixel sets all four edges.
    InkBox box{rx + rw, ry + rh, -1, -1};
    for (int y = std::max(ry, 0); y < std::min(ry + rh, canvas.height()); ++y)
        for (int x = std::max(rx, 0); x < std::min(rx + rw, canvas.width()); ++x)
            if (alphaAt(canvas, x, y) > threshold) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x);
                box.y1 = std::max(box.y1, y);
            }
    if (box.x1 < 0) return {};
    return box;
}

inline InkBox inkBounds(CairoCanvas& canvas) { return inkBounds(canvas, 0, 0, canvas.width(), canvas.height()); }

}  // namespace brunmoor::platform::testing
