#pragma once
// One row of tiled pixels with a vector number type V of 8 lanes: the glue
// between the tile loop and the pixel function. Included only by the
// instruction-set files, after their number type, which also provides
// storeArgb(colour, 8 pixels): packArgb for every lane.

#include <cstdint>

#include "ui/visualiser/shading_kernel.h"

namespace brunmoor::ui::shading {

struct RowSpan {
    std::uint32_t* row;  // the row's first pixel
    int width, height;   // canvas size
    int y;               // row index
    int x0, x1;          // pixels x0..x1-1 of the row
};

inline constexpr int kLanes = 8;

template <class V>
inline void shadeRowLanes(const PreparedRecord& P, const SegmentList& segs, const RowSpan& s) {
    const float width = static_cast<float>(s.width);
    const float uvy = (static_cast<float>(s.y) + 0.5f) / static_cast<float>(s.height);
    const float fwx = 1.0f / width, fwy = 1.0f / static_cast<float>(s.height);
    alignas(32) static constexpr float kIota[kLanes] = {0, 1, 2, 3, 4, 5, 6, 7};
    const V iota = V::load(kIota);
    alignas(32) std::uint32_t packed[kLanes];
    for (int x = s.x0; x < s.x1; x += kLanes) {
        const int count = s.x1 - x < kLanes ? s.x1 - x : kLanes;
        const V uvx = (V(static_cast<float>(x)) + iota + V(0.5f)) / V(width);
        const auto uvAt = [&](int px) { return (static_cast<float>(px) + 0.5f) / width; };
        const Zone first = zoneAt(uvAt(x)), last = zoneAt(uvAt(x + count - 1));
        Col<V> c = shadeZone<V>(first, P, segs, uvx, uvy, fwx, fwy);
        // A span across a zone boundary: each later zone takes its own lanes.
        for (int z = static_cast<int>(first) + 1; z <= static_cast<int>(last); ++z) {
            const Col<V> cz = shadeZone<V>(static_cast<Zone>(z), P, segs, uvx, uvy, fwx, fwy);
            c = select<V>(uvx >= V(kZoneStart[z]), cz, c);
        }
        if (count == kLanes) {
            storeArgb(c, s.row + x);
        } else {
            storeArgb(c, packed);
            for (int i = 0; i < count; ++i) s.row[x + i] = packed[i];
        }
    }
}

void shadeRowSse2(const PreparedRecord& P, const SegmentList& segs, const RowSpan& s) noexcept;
void shadeRowAvx2(const PreparedRecord& P, const SegmentList& segs, const RowSpan& s) noexcept;

}  // namespace brunmoor::ui::shading
