#include "ui/visualiser/tile_renderer.h"

#include <algorithm>
#include <cmath>

#include "dsp/cpu_features.h"
#include "ui/visualiser/row_kernel.h"

namespace brunmoor::ui {

namespace {

// B-H segments that cannot be the nearest for any pixel of a tile are left
// out of its distance search, and so are segments farther than this: their
// largest term there, the loop's glow 0.48 exp(-19 d), stays below 6e-4, an
// eighth of an 8-bit step; the sharp terms end at 0.034.
constexpr float kLoopCullRadius = 0.36f;

int tileColumns(int width) { return (width + kVisualiserTileWidth - 1) / kVisualiserTileWidth; }

void cullLoopSegments(const shading::PreparedRecord& P, const VisualiserTarget& t, int x0, int x1, int y0, int y1,
                      shading::SegmentList& segs) {
    segs.count = 0;
    const float w = static_cast<float>(t.width), h = static_cast<float>(t.height);
    const float uvxLo = (static_cast<float>(x0) + 0.5f) / w, uvxHi = (static_cast<float>(x1) - 0.5f) / w;
    const float uvyLo = (static_cast<float>(y0) + 0.5f) / h, uvyHi = (static_cast<float>(y1) - 0.5f) / h;
    if (uvxHi < shading::kScopeLeft || uvyLo >= shading::kScopeUpperEnd) return;
    // The scope point is increasing in uv.x and decreasing in uv.y.
    const auto px = [](float uvx) {
        return shading::kLoopScale * ((uvx - shading::kScopeLeft) / shading::kScopeWidth / 0.75f - 0.5f);
    };
    const auto py = [](float uvy) { return shading::kLoopScale * (0.5f - uvy / shading::kScopeUpperEnd); };
    const float boxXLo = px(uvxLo), boxXHi = px(uvxHi), boxYLo = py(uvyHi), boxYHi = py(uvyLo);
    // No pixel of the tile is farther from the loop than the tile's centre is
    // plus half its diagonal, so a segment beyond that is nobody's nearest.
    const float cx = 0.5f * (boxXLo + boxXHi), cy = 0.5f * (boxYLo + boxYHi);
    const float halfDiagonal = 0.5f * std::hypot(boxXHi - boxXLo, boxYHi - boxYLo);
    float nearest2 = 1e30f;
    for (int i = 0; i < shading::kLoopSegments; ++i) {
        const float wx = cx - P.segAx[i], wy = cy - P.segAy[i];
        const float h = std::clamp((wx * P.segDx[i] + wy * P.segDy[i]) * P.segInvLen2[i], 0.0f, 1.0f);
        const float ex = wx - P.segDx[i] * h, ey = wy - P.segDy[i] * h;
        nearest2 = std::min(nearest2, ex * ex + ey * ey);
    }
    const float reach = std::min(std::sqrt(nearest2) + halfDiagonal, kLoopCullRadius) + 1e-3f;
    const float xLo = boxXLo - reach, xHi = boxXHi + reach;
    const float yLo = boxYLo - reach, yHi = boxYHi + reach;
    for (int i = 0; i < shading::kLoopSegments; ++i) {
        const float ax = P.segAx[i], bx = ax + P.segDx[i];
        const float ay = P.segAy[i], by = ay + P.segDy[i];
        if (std::max(ax, bx) < xLo || std::min(ax, bx) > xHi) continue;
        if (std::max(ay, by) < yLo || std::min(ay, by) > yHi) continue;
        segs.index[segs.count++] = static_cast<std::uint8_t>(i);
    }
}

}  // namespace

VisualiserIsa bestVisualiserIsa() noexcept {
    static const VisualiserIsa best = dsp::cpuHasAvx2Fma() ? VisualiserIsa::Avx2Fma : VisualiserIsa::Sse2;
    return best;
}

int visualiserTileCount(int width, int height) noexcept {
    if (width <= 0 || height <= 0) return 0;
    return tileColumns(width) * ((height + kVisualiserTileHeight - 1) / kVisualiserTileHeight);
}

void renderVisualiserTile(const shading::PreparedRecord& P, const VisualiserTarget& t, int tile,
                          VisualiserIsa isa) noexcept {
    if (tile < 0 || tile >= visualiserTileCount(t.width, t.height)) return;
    const int columns = tileColumns(t.width);
    const int x0 = (tile % columns) * kVisualiserTileWidth;
    const int y0 = (tile / columns) * kVisualiserTileHeight;
    const int x1 = std::min(t.width, x0 + kVisualiserTileWidth);
    const int y1 = std::min(t.height, y0 + kVisualiserTileHeight);
    shading::SegmentList segs;
    cullLoopSegments(P, t, x0, x1, y0, y1, segs);
    const bool avx2 = isa == VisualiserIsa::Avx2Fma && bestVisualiserIsa() == VisualiserIsa::Avx2Fma;
    for (int y = y0; y < y1; ++y) {
        const shading::RowSpan span = {t.pixels + static_cast<std::ptrdiff_t>(y) * t.width, t.width, t.height, y,
                                       x0, x1};
        if (avx2)
            shading::shadeRowAvx2(P, segs, span);
        else
            shading::shadeRowSse2(P, segs, span);
    }
}

void renderVisualiserPicture(const GPUUniforms& record, const VisualiserTarget& target, VisualiserIsa isa) noexcept {
    shading::PreparedRecord prepared;
    shading::prepareRecord(record, prepared);
    const int tiles = visualiserTileCount(target.width, target.height);
    for (int i = 0; i < tiles; ++i) renderVisualiserTile(prepared, target, i, isa);
}

}  // namespace brunmoor::ui
