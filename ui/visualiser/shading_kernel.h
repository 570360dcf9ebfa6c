/*
 * Computes the colours of visualiser pixels, a run of one row at a time. prepareRecord turns a raw
 * record into constants for the frame, and shadeZone hands the run to the painter of its vertical
 * strip: tank, meters, scope or a bezel between them. The painters start from a base colour and
 * build up light through small helpers, asking anyOf whether a costly term reaches some lane.
 * Colours stay unclamped until they are packed. The prepared record and the segment list must be
 * filled beforehand and are only read while shading.
 */
#pragma once
// The visualiser's pixel function, written once over a number type V: plain
// float for the reference (shading_numbers.h), 8-lane types for the tiled
// renderer. A call shades pixels of one row (uv.y is shared), so everything
// that depends only on y is computed once as float; per-pixel choices on x
// become lane masks. Coordinates: uv 0..1 over the canvas, y down; fwx and fwy
// are the uv steps of one pixel.
//
// The AVX2 row kernel includes this header too. Its plain (non-template)
// functions are forced inline: an out-of-line copy compiled there could be the
// one the linker keeps for every caller, and would not run on a processor
// without AVX2.

#include <cstdint>
#include <initializer_list>

#include "ui/visualiser/gpu_uniforms.h"
#include "ui/visualiser/shading_numbers.h"

namespace brunmoor::ui::shading {

// A colour shared by all lanes of a call; Col holds one colour per lane.
struct Rgb {
    float r, g, b;
};

template <class V>
struct Col {
    V r, g, b;
};

enum class TankMode { Plate, Spring, CircuitCore };
enum class CircuitKind { Pentode, DualTriode, DiodeBridge };
enum class Zone { Tank, Bezel1, Meters, Bezel2, Scope };
inline constexpr int kZoneCount = 5;

inline constexpr int kLoopPoints = kVisualiserHistoryLength;
inline constexpr int kLoopSegments = kLoopPoints - 1;

// The record after cleaning, with everything that is the same for every
// pixel of the frame worked out once.
struct PreparedRecord {
    GPUUniforms u;  // finite, every float within +-kRecordLimit
    bool frozen;
    TankMode tank;
    CircuitKind circuit;
    Rgb background;
    Rgb accent;
    Rgb plateWarm;          // the plate's colour for w >= 0
    Rgb springGlow[2];      // coils 0-1, coils 2-3
    Rgb steel;
    float sag, heat;
    // Used only inside a sine in shadeCircuitCore, where leaving out whole turns changes nothing.
    float ringPhase;        // 3.2 timeSec reduced to one turn
    float meterLevel[4];    // 0..1 on the meter scale, channel order of MeterChannel
    float meterHold[4];
    bool meterLit[4];       // level above 0.005 on the scale (-53.7 dB)
    bool holdShown[4];      // hold above 0.02 on the scale (-52.8 dB)
    float loudnessPos;      // 0..1, 0.5 is 0 LU
    Rgb loudnessColour;
    float lightWarm[3], lightCool[3];
    float pickupReach;  // pickup distance beyond which its terms vanish
    float springSwing;  // largest |waveGrid256|
    float springReach;  // wire distance beyond which a coil's glow is below 1e-5
    // B-H polyline: segment i runs from (segAx, segAy) by (segDx, segDy);
    // segInvLen2 is 0 for a zero-length segment, which then counts as its start.
    float segAx[kLoopSegments], segAy[kLoopSegments], segDx[kLoopSegments], segDy[kLoopSegments],
        segInvLen2[kLoopSegments];
    // Centre of the bright dot in shadeLoopScope, in the same coordinates as the segments.
    float newestX, newestY;
};

// Larger magnitudes in a record are clamped: nothing on screen needs them, and
// the fast maths of the vector types stay within their accurate range.
inline constexpr float kRecordLimit = 1000.0f;

void prepareRecord(const GPUUniforms& in, PreparedRecord& out) noexcept;

// The B-H segments a group of pixels must consider.
struct SegmentList {
    // One byte per index, so kLoopSegments must not exceed 256.
    std::uint8_t index[kLoopSegments];
    int count;
};
void allSegments(SegmentList& list) noexcept;

// Zone boundaries by uv.x, lower-inclusive.
inline constexpr float kZoneStart[kZoneCount] = {0.0f, 0.575f, 0.581f, 0.721f, 0.727f};
// The last test falls through to the scope. On a canvas 1000 pixels wide, pixel 574 has its centre
// at 0.5745 and is tank, while pixel 575 at 0.5755 is the first bezel.
[[gnu::always_inline]] inline Zone zoneAt(float uvx) {
    if (uvx < kZoneStart[1]) return Zone::Tank;
    if (uvx < kZoneStart[2]) return Zone::Bezel1;
    if (uvx < kZoneStart[3]) return Zone::Meters;
    if (uvx < kZoneStart[4]) return Zone::Bezel2;
    return Zone::Scope;
}

// The scope's B-H square in uv: x from the scope pane's left edge over three
// quarters of it, y over the upper part; the tiled renderer culls segments
// with these.
inline constexpr float kScopeLeft = 0.727f, kScopeWidth = 0.273f;
inline constexpr float kScopeUpperEnd = 0.568f;
// Both axes of the B-H square run from -1.275 to 1.275, that is 2.55 * 0.5 either side of the
// centre.
inline constexpr float kLoopScale = 2.55f;

// ---------------------------------------------------------------- helpers

template <class V>
inline V clampV(V x, float lo, float hi) {
    // The maximum comes first, with x as first operand, so a NaN lane of the vector types becomes
    // lo and can go on to serve as a table index.
    return vmin(vmax(x, V(lo)), V(hi));
}

template <class V>
inline V fract(V x) {
    // floor rounds down, so negative input still gives a positive fraction: -0.25 gives 0.75.
    return x - vfloor(x);
}

// Smooth step from a to b (falls when a > b).
template <class V>
inline V S(float a, float b, V x) {
    // a and b must differ, or inv is infinite. S(0.033, 0.028, d) falls: inv is -200, so d =
    // 0.0305 gives t = 0.5 and a result of 0.5, and d at or below 0.028 gives 1.
    const float inv = 1.0f / (b - a);
    const V t = clampV<V>((x - V(a)) * V(inv), 0.0f, 1.0f);
    return t * t * (V(3.0f) - V(2.0f) * t);
}

template <class V>
inline V mixV(V a, V b, V t) {
    return a + (b - a) * t;
}

template <class V>
inline Col<V> splat(const Rgb& k) {
    return {V(k.r), V(k.g), V(k.b)};
}

template <class V>
inline void add(Col<V>& c, const Rgb& k, V w) {
    c.r = c.r + V(k.r) * w;
    c.g = c.g + V(k.g) * w;
    c.b = c.b + V(k.b) * w;
}

// decltype(V() < V()) is the mask type that belongs to V: bool for float, Mask8 for the lanes.
template <class V>
inline void addMasked(Col<V>& c, const Rgb& k, V w, decltype(V() < V()) m) {
    // The weight is selected rather than the sum, so whatever w holds outside the mask is dropped
    // and those lanes gain nothing.
    add(c, k, sel(m, w, V(0.0f)));
}

template <class V>
inline void blendTowards(Col<V>& c, const Rgb& k, V t) {
    c.r = mixV(c.r, V(k.r), t);
    c.g = mixV(c.g, V(k.g), t);
    c.b = mixV(c.b, V(k.b), t);
}

template <class V>
inline Col<V> select(decltype(V() < V()) m, const Col<V>& a, const Col<V>& b) {
    return {sel(m, a.r, b.r), sel(m, a.g, b.g), sel(m, a.b, b.b)};
}

template <class V>
inline V pow22(V x) {
    // Six multiplications instead of a general power, as 16 + 4 + 2 = 22.
    const V x2 = x * x, x4 = x2 * x2, x8 = x4 * x4, x16 = x8 * x8;
    return x16 * x4 * x2;
}

template <class V>
inline V pow26(V x) {
    // Here the exponents add up as 16 + 8 + 2 = 26.
    const V x2 = x * x, x4 = x2 * x2, x8 = x4 * x4, x16 = x8 * x8;
    return x16 * x8 * x2;
}

// Grid of n x m cells whose lines stay about one pixel wide: fx and fy are
// the per-pixel steps of x and y.
template <class V>
inline V grid(float n, float m, V x, float y, float fx, float fy) {
    // The expression in vabs is 0 where n * x is whole, so it measures the distance to the nearest
    // line in cells. Dividing by n * fx turns that into pixels: a line is 1 at its centre and 0
    // from one pixel away.
    const V dx = vabs(fract(V(n) * x - V(0.5f)) - V(0.5f)) * V(1.0f / (n * fx));
    const float dy = vabs(fract(m * y - 0.5f) - 0.5f) / (m * fy);
    return V(1.0f) - vmin(vmin(dx, V(dy)), V(1.0f));
}

template <class V>
inline Col<V> sheen(V uvx, float uvy, float weight) {
    // s is constant along slanting lines, which makes the two reflections diagonal. At the top
    // edge the first is centred on uvx = 0.34 / 0.85 = 0.4; at uvy = 0.3 it has moved left to
    // about 0.206.
    const V s = V(0.85f) * uvx + V(0.55f * uvy);
    const V a = s - V(0.34f), b = s - V(0.42f);
    // Each reflection is left out where it is below 1e-12 for every pixel.
    V w(0.0f);
    if (anyOf(vabs(a) < V(0.75f))) w = w + V(0.035f) * vexp(V(-55.0f) * a * a);
    if (anyOf(vabs(b) < V(0.42f))) w = w + V(0.022f) * vexp(V(-180.0f) * b * b);
    const V ww = w * V(weight);
    return {V(0.70f) * ww, V(0.86f) * ww, ww};
}

template <class V>
inline void addSheen(Col<V>& c, V uvx, float uvy, float weight) {
    const Col<V> s = sheen(uvx, uvy, weight);
    c.r = c.r + s.r;
    c.g = c.g + s.g;
    c.b = c.b + s.b;
}

// Signed distance to an axis-aligned box centred at the origin.
template <class V>
inline V boxDistance(V qx, float qy, float hx, float hy) {
    const V ax = vabs(qx) - V(hx);
    const float ay = vabs(qy) - hy;
    const V ox = vmax(ax, V(0.0f));
    const float oy = vmax(ay, 0.0f);
    // Outside the box the root is the distance to the nearest edge or corner and the second term
    // is 0. Inside, the root is 0 and the second term is minus the distance to the nearest edge:
    // the centre of a box with half sizes 0.018 and 0.042 gives -0.018.
    return vsqrt(ox * ox + V(oy * oy)) + vmin(vmax(ax, V(ay)), V(0.0f));
}

// Distance from (px, py) to the segment from a to b.
template <class V>
inline V segmentDistance(V px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    // With a and b equal, inv is 0, so h is 0 and the result is the distance to a, without a
    // division by zero.
    const float inv = len2 > 0.0f ? 1.0f / len2 : 0.0f;
    const V wx = px - V(ax);
    const float wy = py - ay;
    // h is the position of the nearest point along the segment. The clamp turns points beyond an
    // end into distances from that end.
    const V h = clampV<V>((wx * V(dx) + V(wy * dy)) * V(inv), 0.0f, 1.0f);
    const V ex = wx - V(dx) * h, ey = V(wy) - V(dy) * h;
    return vsqrt(ex * ex + ey * ey);
}

// ---------------------------------------------------------------- glyphs

enum class Glyph : std::uint32_t {
    I = 0xe2108e,
    N = 0x11ca671,
    L = 0x108421f,
    U = 0x118c62e,
    O = 0xe8c62e,
    T = 0x1f21084,
    R = 0x1e8fa51,
    B = 0x1e8fa3e,
    H = 0x118fe31,
    M = 0x11da631,
    D = 0x1e8c63e,
    Dash = 0x3800,
};

// Cell (gx, gy) of a glyph, 0..4 from the top left; bit 24 is the top-left cell.
[[gnu::always_inline]] inline bool glyphCellLit(Glyph g, int gx, int gy) {
    // Five bits a row, top row highest: cell (0, 0) shifts by 24 and cell (4, 4) by 0. Both
    // coordinates must already be in 0..4, which glyphCell and the clamp in glyphRow ensure.
    return ((static_cast<std::uint32_t>(g) >> ((4 - gy) * 5 + (4 - gx))) & 1u) != 0;
}

// A 0..4 cell from a position in the box: the box's right and bottom edges
// belong to the last cell.
[[gnu::always_inline]] inline int glyphCell(float pos) {
    const int c = static_cast<int>(pos * 5.0f);
    return c < 0 ? 0 : (c > 4 ? 4 : c);
}

// One label row: glyphs at the left edges, all `width` wide, over the y band
// y0..y1 (the caller has checked y lies in it). Summed masks, limited to 1.
template <class V>
inline V glyphRow(const Glyph* glyphs, const float* lefts, int count, float width, V x, float y, float y0, float y1) {
    const int gy = glyphCell((y - y0) / (y1 - y0));
    V sum(0.0f);
    for (int i = 0; i < count; ++i) {
        const V pos = (x - V(lefts[i])) * V(1.0f / width);
        const auto inside = both(pos >= V(0.0f), pos <= V(1.0f));
        if (!anyOf(inside)) continue;
        // The glyph row gy is the same for all lanes, so just five bits are in play. Comparing gx
        // with the half-way values picks one per lane without a table read.
        const V gx = clampV<V>(vfloor(pos * V(5.0f)), 0.0f, 4.0f);
        const auto bit = [&](int column) { return glyphCellLit(glyphs[i], column, gy) ? 1.0f : 0.0f; };
        const V lit = sel(gx < V(0.5f), V(bit(0)),
                          sel(gx < V(1.5f), V(bit(1)),
                              sel(gx < V(2.5f), V(bit(2)), sel(gx < V(3.5f), V(bit(3)), V(bit(4))))));
        sum = sum + sel(inside, lit, V(0.0f));
    }
    return vmin(sum, V(1.0f));
}

// ---------------------------------------------------------------- bezels

template <class V>
inline Col<V> shadeBezel(V uvx, float centre) {
    Col<V> c = splat<V>({0.06f, 0.08f, 0.11f});
    // A bezel is 0.006 wide with its highlight in the middle; at its edges, 0.003 away, the
    // highlight has dropped to exp(-2.7), about 0.067.
    add(c, {0.28f, 0.34f, 0.44f}, vexp(V(-900.0f) * vabs(uvx - V(centre))));
    return c;
}

// ---------------------------------------------------------------- tank window

// The plate's 16 x 16 wave field at (px, py), smoothly interpolated: the
// bilinear blend of the four neighbours with smooth-step weights. The two
// rows are blended first (py is the same for the whole call), leaving two
// lookups per pixel.
template <class V>
inline V waveAt(const float* field, V px, float py) {
    // Sixteen rows have fifteen gaps, so py = 0.5 gives 7.5: rows 7 and 8 at half weight each. The
    // clamp matters because shadePlate also asks for points 0.02 beyond the plate, which then
    // repeat the edge.
    const float gy = vmin(vmax(py, 0.0f), 1.0f) * 15.0f;
    const float iy = vfloor(gy);
    const float fy = gy - iy;
    const float sy = fy * fy * (3.0f - 2.0f * fy);
    const int r0 = static_cast<int>(iy);
    // At py = 1 the upper row is already 15, and the next one must not run past the field.
    const int r1 = r0 + 1 > 15 ? 15 : r0 + 1;
    alignas(32) float row[16];
    for (int i = 0; i < 16; ++i) row[i] = field[r0 * 16 + i] + (field[r1 * 16 + i] - field[r0 * 16 + i]) * sy;
    const V gx = clampV<V>(px, 0.0f, 1.0f) * V(15.0f);
    const V ix = vfloor(gx);
    const V fx = gx - ix;
    const V sx = fx * fx * (V(3.0f) - V(2.0f) * fx);
    const V ix1 = vmin(ix + V(1.0f), V(15.0f));
    return mixV(lookup16(row, ix), lookup16(row, ix1), sx);
}

// Distance to a pickup in plate coordinates, x scaled by 1.86.
template <class V>
inline V pickupDistance(V px, float py, float pickX, float pickY, V& scaledDx, float& dy) {
    // The two offsets go back to the caller because crossHair needs the axes separately, not just
    // the distance.
    scaledDx = V(1.86f) * (px - V(pickX));
    dy = py - pickY;
    return vsqrt(scaledDx * scaledDx + V(dy * dy));
}

// Full strength where the offset on either axis is under 0.0005 and gone at 0.0030. The second
// step fades the arms out between distances 0.03 and 0.16.
template <class V>
inline V crossHair(V d, V scaledDx, float dy) {
    return V(0.35f) * S(0.0030f, 0.0005f, vmin(vabs(scaledDx), V(vabs(dy)))) * S(0.16f, 0.03f, d);
}

// Painted from the bottom up. The dark disc must come first, since blending covers what lies
// beneath; the collar ring at 0.029, the core with its ring at radius pulse, and the hot centre
// are then added on top.
template <class V>
inline void shadePuck(Col<V>& c, V d, float pulse, const Rgb& collar, const Rgb& core, const Rgb& hot) {
    blendTowards(c, {0.04f, 0.05f, 0.07f}, S(0.033f, 0.028f, d));
    add(c, collar, S(0.0055f, 0.0012f, vabs(d - V(0.029f))));
    add(c, core, S(0.017f, 0.004f, d) + V(0.42f) * vexp(V(-115.0f) * vabs(d - V(pulse))));
    add(c, hot, S(0.006f, 0.001f, d));
}

template <class V>
inline void shadePlate(const PreparedRecord& P, Col<V>& c, V tx, float ty) {
    constexpr float kMarginX = 0.040f, kMarginY = 0.060f;
    // ty is shared by the call, so a row in the upper or lower margin ends it at once. The side
    // margins differ from lane to lane and need the mask.
    if (ty < kMarginY || ty >= 1.0f - kMarginY) return;
    const auto inside = both(tx >= V(kMarginX), tx < V(1.0f - kMarginX));
    if (!anyOf(inside)) return;
    const float* field = P.u.waveGrid256;
    // Lanes in the side margins get px outside 0..1. They are calculated along with the rest and
    // dropped by the select at the end.
    const V px = (tx - V(kMarginX)) * V(1.0f / (1.0f - 2.0f * kMarginX));
    const float py = (ty - kMarginY) / (1.0f - 2.0f * kMarginY);

    const V w = waveAt(field, px, py);
    const V wx = waveAt(field, px + V(0.02f), py) - waveAt(field, px - V(0.02f), py);
    const V wy = waveAt(field, px, py + 0.02f) - waveAt(field, px, py - 0.02f);
    // The differences across 0.04 of the plate stand for the slope, and the normal leans against
    // it. On a flat field nx and ny are 0 and nz comes out as 1.
    V nx = V(-2.8f) * wx, ny = V(-2.8f) * wy;
    // The constant 0.32 * 0.32 keeps the root above zero, so the division holds on a flat field as
    // well.
    const V invLen = V(1.0f) / vsqrt(nx * nx + ny * ny + V(0.32f * 0.32f));
    nx = nx * invLen;
    ny = ny * invLen;
    const V nz = V(0.32f) * invLen;
    // The maximum with 0 must come before the power: 22 and 26 are even, so a negative product,
    // light from behind, would otherwise turn into a highlight.
    const V warm = pow22(vmax(nx * V(P.lightWarm[0]) + ny * V(P.lightWarm[1]) + nz * V(P.lightWarm[2]), V(0.0f)));
    const V cool = pow26(vmax(nx * V(P.lightCool[0]) + ny * V(P.lightCool[1]) + nz * V(P.lightCool[2]), V(0.0f)));

    // Fine lines across py, bent a little by a slower sine in px. The next step adds a soft cone
    // of light around (0.38, 0.35).
    V s = V(0.018f) * vsin(V(460.0f * py) + V(1.6f) * vsin(V(28.0f) * px));
    const V qx = (px - V(0.38f)) * V(1.2f);
    const float qy = (py - 0.35f) * 0.9f;
    s = s + vmax(V(0.0f), V(0.030f) * (V(1.0f) - vsqrt(qx * qx + V(qy * qy))));
    Col<V> p = {V(P.steel.r) + s, V(P.steel.g) + s, V(P.steel.b) + s};

    const V aw = vabs(w);
    // Reaches full strength at |w| = 1 / 1.62, about 0.617.
    const V a = clampV<V>(V(1.62f) * aw, 0.0f, 1.0f);
    const auto positive = w >= V(0.0f);
    const Col<V> waveCol =
        select<V>(positive, splat<V>(P.plateWarm), splat<V>({0.22f, 0.84f, 1.00f}));
    // Lines appear where 4.2 * w is a whole number plus a half, so at w = 0.119, 0.357 and so on,
    // 0.238 apart. w = 0 has none.
    const V contour = S(0.038f, 0.0f, vabs(fract(V(4.2f) * w) - V(0.5f)));
    // Marks where the wave crosses zero. The exponential picks |w| near 0, and the slope factor
    // keeps a field at rest dark, since w is 0 all over it.
    const V nodal = vexp(V(-34.0f) * aw) * clampV<V>(V(9.0f) * (vabs(wx) + vabs(wy)), 0.0f, 1.0f);
    const V waveW = V(0.62f) * a + V(0.34f) * contour * a;
    p.r = p.r + waveCol.r * waveW;
    p.g = p.g + waveCol.g * waveW;
    p.b = p.b + waveCol.b * waveW;
    const V lit = V(0.20f) + a;
    add(p, {1.00f, 0.88f, 0.68f}, V(0.28f) * warm * lit + V(0.18f) * nodal);
    add(p, {0.62f, 0.92f, 1.00f}, V(0.24f) * cool * lit);
    add(p, {1.00f, 0.86f, 0.55f}, V(0.38f * P.u.bandEnergy[3]) * a);

    // Distance to the nearest plate edge. The plate fades to black over the last 0.016, and the
    // thin rim is added afterwards so that it is not dimmed.
    const V e = vmin(vmin(px, V(1.0f) - px), V(vmin(py, 1.0f - py)));
    const V edge = S(0.0f, 0.016f, e);
    p.r = p.r * edge;
    p.g = p.g * edge;
    p.b = p.b * edge;
    add(p, {0.48f, 0.56f, 0.68f}, V(0.45f) * S(0.008f, 0.002f, vabs(e - V(0.005f))));

    const GPUUniforms& u = P.u;
    V sdxL, sdxR;
    float dyL, dyR;
    const V dL = pickupDistance(px, py, u.pickL_x, u.pickL_y, sdxL, dyL);
    const V dR = pickupDistance(px, py, u.pickR_x, u.pickR_y, sdxR, dyR);
    // Beyond P.pickupReach every pickup term is 0 or below 1e-6.
    const bool nearL = anyOf(dL < V(P.pickupReach)), nearR = anyOf(dR < V(P.pickupReach));
    // Both cross hairs come before both pucks, so the dark disc of a puck covers any arm that runs
    // beneath it.
    if (nearL) add(p, {1.00f, 0.72f, 0.24f}, crossHair(dL, sdxL, dyL));
    if (nearR) add(p, {0.28f, 0.90f, 1.00f}, crossHair(dR, sdxR, dyR));
    // Radius of the ring around the pucks: 0.036 at envNow = 0 and 0.048 at envNow = 1.
    const float pulse = 0.036f + 0.012f * u.envNow;
    if (nearL) shadePuck(p, dL, pulse, {0.92f, 0.68f, 0.34f}, {1.00f, 0.76f, 0.24f}, {1.00f, 0.98f, 0.92f});
    if (nearR) shadePuck(p, dR, pulse, {0.66f, 0.84f, 0.98f}, {0.26f, 0.90f, 1.00f}, {0.94f, 0.99f, 1.00f});
    c = select<V>(inside, p, c);
}

template <class V>
inline void shadeSpring(const PreparedRecord& P, Col<V>& c, V tx, float ty) {
    constexpr float kHeight[4] = {0.20f, 0.40f, 0.60f, 0.80f};
    // The signs alternate, so neighbouring coils swing in opposite directions from the same wave.
    constexpr float kScale[4] = {0.105f, -0.088f, 0.088f, -0.105f};
    const V xs = clampV<V>((tx - V(0.075f)) * V(1.0f / 0.85f), 0.0f, 1.0f);
    // The 256 values that the plate reads as a 16 x 16 field serve here as one line along the
    // coil, without interpolation. The clamp of xs keeps the index within 0..255.
    const V index = vmin(V(255.0f), vfloor(V(255.0f) * xs));
    const V wave = gather(P.u.waveGrid256, index);
    const auto wire = both(tx >= V(0.07f), tx <= V(0.93f));
    const bool anyWire = anyOf(wire);
    const V glowLevel = V(0.24f) + V(0.55f) * vabs(wave) + V(0.35f * P.u.bandEnergy[2]);
    for (int k = 0; k < 4; ++k) {
        const Rgb metal = k < 2 ? Rgb{0.86f, 0.62f, 0.36f} : Rgb{0.56f, 0.78f, 0.96f};
        const Rgb& glowTint = P.springGlow[k < 2 ? 0 : 1];
        // Rows farther from the coil than its largest swing plus P.springReach
        // get nothing from its wire (below 1e-5).
        const bool nearWire = vabs(ty - kHeight[k]) < P.springSwing * vabs(kScale[k]) + 0.046f + P.springReach;
        if (anyWire && nearWire) {
            const V delta = wave * V(kScale[k]);
            // Coil 0 makes about 232 / 6.283 = 37 turns over its length and coil 3, with 286,
            // about 45.5. The small delta term shifts the turns along as the coil swings.
            const V phi = xs * V(232.0f + 18.0f * static_cast<float>(k)) + V(26.0f) * delta;
            V sinPhi, cosPhi;
            vsincos(phi, sinPhi, cosPhi);
            const V y = V(kHeight[k]) + delta + V(0.046f) * sinPhi;
            // The cosine runs a quarter turn from the sine that sets the height, so z acts as
            // depth: 1 at the front of a turn, 0 at the back. It brightens the metal, and its
            // fifth power limits the white glint to the front.
            const V z = V(0.5f) + V(0.5f) * cosPhi;
            const V dist = vabs(V(ty) - y);
            addMasked<V>(c, metal, S(0.0105f, 0.0018f, dist) * (V(0.35f) + V(0.85f) * z), wire);
            addMasked<V>(c, glowTint, vexp(V(-82.0f) * dist) * glowLevel, wire);
            const V z2 = z * z;
            addMasked<V>(c, {1.0f, 0.98f, 0.95f}, V(0.48f) * S(0.0045f, 0.0008f, dist) * z2 * z2 * z, wire);
        }
        // The blocks' terms are exactly 0 once the box distance reaches 0.0045.
        const float qy = ty - kHeight[k];
        if (vabs(qy) >= 0.042f + 0.0045f) continue;
        const V qxL = tx - V(0.048f), qxR = tx - V(0.952f);
        if (!anyOf(either(vabs(qxL) < V(0.018f + 0.0045f), vabs(qxR) < V(0.018f + 0.0045f)))) continue;
        // The blocks at both ends share one distance, so a single blend and a single outline draw
        // the pair.
        const V sd = vmin(boxDistance(qxL, qy, 0.018f, 0.042f), boxDistance(qxR, qy, 0.018f, 0.042f));
        blendTowards(c, {0.14f, 0.17f, 0.22f}, S(0.004f, 0.001f, sd));
        add(c, glowTint, V(0.75f) * S(0.0045f, 0.001f, vabs(sd)));
    }
}

template <class V>
inline void shadeCircuitCore(const PreparedRecord& P, Col<V>& c, V tx, float ty) {
    // Stretches x so that cx spans -0.91 to 0.91 while cy spans -0.5 to 0.5; the radii below are
    // measured in this space.
    const V cx = (tx - V(0.5f)) * V(1.82f);
    const float cy = ty - 0.5f;
    const V r = vsqrt(cx * cx + V(cy * cy));
    const float heat = P.heat;
    // A glowing ring at radius 0.43. The ripple depends on 44 * r minus the phase, so it travels
    // outwards as the phase grows.
    add(c, P.accent,
        vexp(V(-24.0f) * vabs(r - V(0.43f))) *
            (V(0.22f) + V(0.25f) * (V(0.5f) + V(0.5f) * vsin(V(44.0f) * r - V(P.ringPhase))) * V(heat)));
    switch (P.circuit) {
        case CircuitKind::Pentode: {
            const V glass = V(0.09f) * S(0.39f, 0.37f, r);
            const V anode = V(0.72f) * vexp(V(-30.0f) * vabs(r - V(0.31f)));
            // The sine of 24 times the angle gives 24 bright spokes round the ring. The factor
            // must be whole: atan2 jumps from pi to -pi, and only then does the pattern meet there
            // without a seam.
            const V suppressor = vexp(V(-36.0f) * vabs(r - V(0.23f))) *
                                 (V(0.38f) + V(0.28f) * vsin(V(24.0f) * vatan2(V(cy), cx)));
            const V screen = vexp(V(-38.0f) * vabs(r - V(0.15f))) * V(0.58f + 0.92f * P.sag);
            const V cathode = vexp(V(-12.5f) * r) * V(heat);
            add(c, {0.20f, 0.58f, 0.90f}, glass);
            add(c, {0.28f, 0.86f, 1.00f}, anode + V(0.55f) * suppressor);
            add(c, {1.00f, 0.56f, 0.16f}, screen + cathode);
            add(c, {1.00f, 0.94f, 0.80f}, V(0.65f) * S(0.045f, 0.008f, r));
            break;
        }
        case CircuitKind::DualTriode: {
            for (float centre : {-0.32f, 0.32f}) {
                const V ox = cx - V(centre);
                const V rr = vsqrt(ox * ox + V(cy * cy));
                const V plate = V(0.65f) * vexp(V(-28.0f) * vabs(rr - V(0.22f)));
                V s, co;
                // Eighteen dashes round the ring, again a whole number so that they close. Only
                // the cosine is used.
                vsincos(V(18.0f) * vatan2(V(cy), ox), s, co);
                const V gridDash = vexp(V(-40.0f) * vabs(rr - V(0.13f))) * (V(0.5f) + V(0.5f) * co);
                const V fx = V(1.35f) * ox;
                const float fy = 0.78f * cy;
                const V filament = vexp(V(-13.5f) * vsqrt(fx * fx + V(fy * fy))) * V(heat);
                add(c, {0.62f, 0.74f, 0.88f}, plate);
                add(c, {1.00f, 0.72f, 0.28f}, V(0.58f) * gridDash);
                add(c, {1.00f, 0.46f, 0.10f}, filament);
                add(c, {1.00f, 0.92f, 0.72f}, V(0.55f) * S(0.032f, 0.006f, rr));
            }
            break;
        }
        case CircuitKind::DiodeBridge: {
            // The first corner is repeated at the end, so segments i to i + 1 close the diamond
            // without wrapping the index.
            constexpr float kCorner[5][2] = {{0.0f, -0.30f}, {0.32f, 0.0f}, {0.0f, 0.30f}, {-0.32f, 0.0f}, {0.0f, -0.30f}};
            V e = segmentDistance(cx, cy, kCorner[0][0], kCorner[0][1], kCorner[1][0], kCorner[1][1]);
            V m(1e30f);
            for (int i = 1; i < 4; ++i)
                e = vmin(e, segmentDistance(cx, cy, kCorner[i][0], kCorner[i][1], kCorner[i + 1][0], kCorner[i + 1][1]));
            for (int i = 0; i < 4; ++i) {
                const V dx = cx - V(kCorner[i][0]);
                const float dy = cy - kCorner[i][1];
                // Keeps the distance to the nearest corner for the four dots; the fifth point is a
                // repeat and is left out.
                m = vmin(m, vsqrt(dx * dx + V(dy * dy)));
            }
            add(c, {0.24f, 0.98f, 0.60f}, V(0.70f) * vexp(V(-28.0f) * e) * V(heat) + V(0.95f) * S(0.011f, 0.0025f, e));
            add(c, {0.75f, 1.00f, 0.88f}, S(0.034f, 0.008f, m));
            break;
        }
    }
}

template <class V>
inline Col<V> shadeTank(const PreparedRecord& P, V uvx, float uvy, float fwx, float fwy) {
    const V tx = uvx * V(1.0f / 0.575f);
    const float ty = uvy;
    // The pixel step is stretched like tx, or the grid lines would no longer be about one pixel
    // wide.
    const float tfx = fwx / 0.575f;
    Col<V> c = splat<V>(P.background);
    add(c, {0.014f, 0.020f, 0.030f}, grid(24.0f, 14.0f, tx, ty, tfx, fwy));
    add(c, {0.028f, 0.040f, 0.058f}, grid(6.0f, 4.0f, tx, ty, tfx, fwy));
    switch (P.tank) {
        case TankMode::Plate: shadePlate(P, c, tx, ty); break;
        case TankMode::Spring: shadeSpring(P, c, tx, ty); break;
        case TankMode::CircuitCore: shadeCircuitCore(P, c, tx, ty); break;
    }
    const V dx = tx - V(0.5f);
    const float dy = ty - 0.5f;
    // Darkens towards the corners: there dx and dy are 0.5, so the factor is 1 - 0.16 * 0.5 =
    // 0.92. The sheen comes afterwards and is not dimmed.
    const V vignette = V(1.0f) - V(0.16f) * (dx * dx + V(dy * dy));
    c.r = c.r * vignette;
    c.g = c.g * vignette;
    c.b = c.b * vignette;
    addSheen(c, uvx, uvy, 1.0f);
    return c;
}

// ---------------------------------------------------------------- meter deck

[[gnu::always_inline]] inline Rgb lerpRgb(const Rgb& a, const Rgb& b, float t) {
    return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The meter colour at segment centre n: four bands, each over its own range.
[[gnu::always_inline]] inline Rgb meterGradient(float n) {
    // The limits 0.60, 0.80 and 0.90 are -18, -6 and 0 dB on the meter scale.
    if (n < 0.60f) return lerpRgb({0.08f, 0.62f, 0.72f}, {0.20f, 0.94f, 0.68f}, n / 0.60f);
    if (n < 0.80f) return lerpRgb({0.20f, 0.94f, 0.68f}, {1.00f, 0.78f, 0.24f}, (n - 0.60f) / 0.20f);
    if (n < 0.90f) return lerpRgb({1.00f, 0.78f, 0.24f}, {1.00f, 0.50f, 0.16f}, (n - 0.80f) / 0.10f);
    // The earlier bands meet in colour, but here green steps from 0.50 down to 0.42, so the change
    // at 0 dB is visible.
    return lerpRgb({1.00f, 0.42f, 0.18f}, {1.00f, 0.20f, 0.22f}, (n - 0.90f) / 0.10f);
}

// A level in dB on the meter scale: 0 at -54 dB, 1 at +6 dB.
inline float meterPosition(float db) { return vmin(vmax((db + 54.0f) / 60.0f, 0.0f), 1.0f); }

// What a meter row needs from y alone, worked out once and shared by the columns.
struct MeterRow {
    float h;  // level position of the row
    int j;    // segment index
    float g;  // segment mask
    float n;  // segment centre
};

inline MeterRow meterRow(float my) {
    MeterRow r;
    // my = 0.090 is the top of the scale, h = 1, and my = 0.915 the bottom, h = 0.
    r.h = 1.0f - (my - 0.090f) / 0.825f;
    const float s = 48.0f * r.h;
    const float fl = vfloor(s);
    // The 48 segments cover 1.25 dB each. At h = 1 the floor is 48, which the clamp brings back to
    // the last segment. my = 0.5 gives h = 0.503, s = 24.15, so j = 24 and n = 24.5 / 48 = 0.510.
    r.j = static_cast<int>(vmin(vmax(fl, 0.0f), 47.0f));
    const float f = s - fl;
    // Full from 0.18 to 0.82 of a segment and 0 within 0.06 of its ends, which leaves a dark gap
    // between neighbours.
    r.g = S(0.06f, 0.18f, f) * S(0.94f, 0.82f, f);
    r.n = (static_cast<float>(r.j) + 0.5f) / 48.0f;
    return r;
}

// Left and right edges of the bars in mx, in channel order. The space between the second and third
// holds the scale ticks and the loudness bar.
inline constexpr float kMeterColumn[4][2] = {{0.075f, 0.185f}, {0.205f, 0.315f}, {0.675f, 0.785f}, {0.805f, 0.915f}};

template <class V>
inline Col<V> shadeMeters(const PreparedRecord& P, V uvx, float uvy) {
    const V mx = (uvx - V(0.581f)) * V(1.0f / 0.140f);
    const float my = uvy;
    Col<V> c = splat<V>({0.014f, 0.018f, 0.026f});
    if (my >= 0.030f && my <= 0.066f) {
        static constexpr Glyph kGlyphs[7] = {Glyph::I, Glyph::N, Glyph::L, Glyph::U, Glyph::O, Glyph::U, Glyph::T};
        static constexpr float kLefts[7] = {0.115f, 0.205f, 0.420f, 0.510f, 0.675f, 0.760f, 0.845f};
        add(c, {0.75f, 0.86f, 0.98f}, V(0.88f) * glyphRow(kGlyphs, kLefts, 7, 0.068f, mx, my, 0.030f, 0.066f));
    }
    if (my >= 0.938f && my <= 0.972f) {
        static constexpr Glyph kGlyphs[4] = {Glyph::L, Glyph::R, Glyph::L, Glyph::R};
        static constexpr float kLefts[4] = {0.098f, 0.228f, 0.698f, 0.828f};
        add(c, {0.58f, 0.72f, 0.86f}, V(0.82f) * glyphRow(kGlyphs, kLefts, 4, 0.064f, mx, my, 0.938f, 0.972f));
    }
    if (my >= 0.090f && my <= 0.915f) {
        const MeterRow row = meterRow(my);
        static constexpr float kTickDb[7] = {6.0f, 0.0f, -6.0f, -12.0f, -24.0f, -36.0f, -48.0f};
        float tick = 0.0f;
        for (float db : kTickDb)
            tick += (db == 0.0f ? 1.8f : 1.0f) * S(0.0045f, 0.0008f, vabs(row.h - meterPosition(db)));
        if (tick > 0.0f) addMasked<V>(c, {0.24f, 0.32f, 0.42f}, V(tick), both(mx > V(0.34f), mx < V(0.66f)));

        const Rgb C = meterGradient(row.n);
        const float gRow = row.g;
        for (int col = 0; col < 4; ++col) {
            const float lo = kMeterColumn[col][0], hi = kMeterColumn[col][1];
            const auto in = both(mx >= V(lo), mx < V(hi));
            if (!anyOf(in)) continue;
            const V across = (mx - V(lo)) * V(1.0f / (hi - lo));
            // Shades a bar like a tube: 0.72 at its edges and 1.08 in the middle.
            const V lens = V(0.72f) + V(0.36f) * vsin(V(3.14159265f) * across);
            const float v = P.meterLevel[col], k = P.meterHold[col];
            // The test uses the segment's centre, so segments light up whole: v = 0.5 lights
            // segment 23, centre 0.4896, but not 24, centre 0.5104.
            if (row.n <= v && P.meterLit[col]) {
                // Brightness rises from 0.78 at the foot to about 1.06 at the level. The lower
                // limit of 0.08 keeps the divisor away from 0.
                addMasked<V>(c, C, V(gRow * (0.78f + 0.28f * row.n / vmax(0.08f, v))) * lens, in);
                if (vabs(row.n - v) < 0.025f) addMasked<V>(c, {0.95f, 0.98f, 1.00f}, V(0.35f * gRow), in);
            } else {
                addMasked<V>(c, C, V(0.065f * gRow) * lens, in);
            }
            // Floor and clamp match those in meterRow, so a hold of 1 lands on segment 47.
            const int holdIndex = static_cast<int>(vmin(vmax(vfloor(48.0f * k), 0.0f), 47.0f));
            if (row.j == holdIndex && P.holdShown[col]) {
                const float w = 1.15f * gRow;
                const Rgb hold = {(0.65f * C.r + 0.55f) * w, (0.65f * C.g + 0.55f) * w, (0.65f * C.b + 0.52f) * w};
                // The brighter of the two colours wins; adding them would overdrive a marker that
                // sits on a lit segment.
                c.r = sel(in, vmax(c.r, V(hold.r)), c.r);
                c.g = sel(in, vmax(c.g, V(hold.g)), c.g);
                c.b = sel(in, vmax(c.b, V(hold.b)), c.b);
            }
        }

        constexpr float kLoLo = 0.435f, kLoHi = 0.565f;
        const auto in = both(mx >= V(kLoLo), mx < V(kLoHi));
        if (anyOf(in)) {
            const V across = (mx - V(kLoLo)) * V(1.0f / (kLoHi - kLoLo));
            const V lens = V(0.72f) + V(0.36f) * vsin(V(3.14159265f) * across);
            const float a = P.loudnessPos;
            // The bar grows from the middle towards a, up or down. The margin 0.012 is more than
            // half a segment (0.0104), so at a = 0.5 segments 23 and 24 are still lit.
            const bool lit = row.n >= vmin(0.5f, a) - 0.012f && row.n <= vmax(0.5f, a) + 0.012f;
            if (lit)
                addMasked<V>(c, P.loudnessColour, V(0.95f * gRow) * lens, in);
            else
                addMasked<V>(c, {0.10f, 0.16f, 0.22f}, V(0.20f * gRow) * lens, in);
            addMasked<V>(c, {0.95f, 0.82f, 0.42f}, V(S(0.006f, 0.001f, vabs(row.h - 0.5f))), in);
        }
    }
    addSheen(c, uvx, uvy, 0.85f);
    return c;
}

// ---------------------------------------------------------------- scope pane

template <class V>
inline V loopDistance(const PreparedRecord& P, const SegmentList& segs, V px, float py) {
    // Compares squared distances and takes a single root at the end. An empty list leaves about
    // 1e15, far outside the reach of the curve's glow.
    V best(1e30f);
    for (int k = 0; k < segs.count; ++k) {
        const int i = segs.index[k];
        const V wx = px - V(P.segAx[i]);
        const float wy = py - P.segAy[i];
        const V h = clampV<V>((wx * V(P.segDx[i]) + V(wy * P.segDy[i])) * V(P.segInvLen2[i]), 0.0f, 1.0f);
        const V ex = wx - V(P.segDx[i]) * h, ey = V(wy) - V(P.segDy[i]) * h;
        best = vmin(best, ex * ex + ey * ey);
    }
    return vsqrt(best);
}

template <class V>
inline Col<V> shadeLoopScope(const PreparedRecord& P, const SegmentList& segs, V ux, float l) {
    const V bx = ux * V(1.0f / 0.75f);
    const float by = l;
    const V px = V(kLoopScale) * (bx - V(0.5f));
    // Turned round relative to px because y runs down the screen: positive values lie above the
    // centre.
    const float py = kLoopScale * (0.5f - by);
    Col<V> s = splat<V>({0.0f, 0.0f, 0.0f});
    // The smaller of |px| and |py| is near 0 on either axis, so one step draws both.
    add(s, {0.06f, 0.10f, 0.15f}, S(0.026f, 0.004f, vmin(vabs(px), V(vabs(py)))));
    const V radius = vsqrt(px * px + V(py * py));
    add(s, {0.04f, 0.07f, 0.11f}, S(0.022f, 0.004f, vabs(radius - V(0.55f))));
    add(s, {0.04f, 0.07f, 0.11f}, S(0.022f, 0.004f, vabs(radius - V(1.05f))));
    if (by >= 0.055f && by <= 0.125f) {
        static constexpr Glyph kGlyphs[3] = {Glyph::B, Glyph::Dash, Glyph::H};
        static constexpr float kLefts[3] = {0.050f, 0.126f, 0.202f};
        add(s, {0.66f, 0.80f, 0.94f}, V(0.78f) * glyphRow(kGlyphs, kLefts, 3, 0.068f, bx, by, 0.055f, 0.125f));
    }
    const V d = loopDistance(P, segs, px, py);
    add(s, P.accent, V(0.48f) * vexp(V(-19.0f) * d) + V(0.95f) * S(0.034f, 0.006f, d));
    add(s, {1.0f, 0.97f, 0.90f}, V(0.55f) * S(0.012f, 0.002f, d));
    const V ex = px - V(P.newestX);
    const float ey = py - P.newestY;
    const V e = vsqrt(ex * ex + V(ey * ey));
    add(s, {1.0f, 0.88f, 0.55f}, S(0.065f, 0.012f, e) + V(0.45f) * vexp(V(-18.0f) * e));
    return s;
}

template <class V>
inline void shadeShimmer(const PreparedRecord& P, Col<V>& c, V ux, float l) {
    if (l < 0.08f || l > 0.92f) return;
    // The four bars fill ux from 0.77 to 0.98; the limits on fr leave a gap on both sides of each.
    const V xs = (ux - V(0.77f)) * V(1.0f / 0.21f);
    const V x4 = V(4.0f) * xs;
    const V cell = vfloor(x4);
    const V fr = x4 - cell;
    const auto in = both(both(xs >= V(0.0f), xs <= V(1.0f)), both(fr > V(0.14f), fr < V(0.86f)));
    if (!anyOf(in)) return;
    // cell is negative left of the bars and 4 at xs = 1. gather reads all lanes, masked or not, so
    // the index must be clamped first.
    const V band = clampV<V>(cell, 0.0f, 3.0f);
    const float yp = 1.0f - (l - 0.08f) / 0.84f;
    const float f = fract(24.0f * yp);
    const float mask = S(0.08f, 0.22f, f) * S(0.92f, 0.78f, f);
    // The lower limit 0.04 keeps the foot of a bar lit for a silent band.
    const V level = clampV<V>(gather(P.u.bandEnergy, band), 0.04f, 1.0f);
    const V t = band * V(1.0f / 3.0f);
    const Col<V> colour = {mixV(V(0.22f), V(1.00f), t), mixV(V(0.82f), V(0.66f), t), mixV(V(1.00f), V(0.20f), t)};
    // A lit segment brightens from 0.65 at the foot to 1.05 at the level; one above the level
    // keeps a faint 0.08.
    const V lit = sel(V(yp) <= level, V(mask) * (V(0.65f) + V(0.40f * yp) / vmax(V(0.05f), level)), V(mask * 0.08f));
    const V w = sel(in, lit, V(0.0f));
    c.r = c.r + colour.r * w;
    c.g = c.g + colour.g * w;
    c.b = c.b + colour.b * w;
}

template <class V>
inline V traceAt(const float* trace, V q) {
    const V i0 = vfloor(q);
    const V i1 = vmin(V(127.0f), i0 + V(1.0f));
    // q = 12.25 blends three quarters of sample 12 with one quarter of sample 13.
    return mixV(gather(trace, i0), gather(trace, i1), q - i0);
}

template <class V>
inline void shadeTraces(const PreparedRecord& P, Col<V>& c, V ux, float uy, float fwx, float fwy) {
    const float y = (uy - 0.588f) / 0.412f;
    // The pixel steps are scaled to the pane like ux and y, as grid expects.
    add(c, {0.015f, 0.022f, 0.034f}, grid(8.0f, 4.0f, ux, y, fwx / kScopeWidth, fwy / 0.412f));
    add(c, {0.07f, 0.10f, 0.14f}, V(S(0.016f, 0.002f, vabs(y - 0.5f))));
    if (y >= 0.055f && y <= 0.155f) {
        static constexpr Glyph kGlyphs[3] = {Glyph::M, Glyph::O, Glyph::D};
        static constexpr float kLefts[3] = {0.032f, 0.092f, 0.152f};
        add(c, {0.66f, 0.80f, 0.94f}, V(0.78f) * glyphRow(kGlyphs, kLefts, 3, 0.050f, ux, y, 0.055f, 0.155f));
    }
    const V q = clampV<V>(V(126.0f) * ux, 0.0f, 126.0f);
    const V env = clampV<V>(traceAt(P.u.modEnv, q), 0.0f, 1.0f);
    // An envelope of 0 sits at y = 0.88 and 1 at 0.12. The other trace swings about the middle,
    // with +1 at 0.12 and -1 at 0.88.
    const V ye = V(0.88f) - V(0.76f) * env;
    const V lfo = clampV<V>(traceAt(P.u.modLfo, q), -1.0f, 1.0f);
    const V yo = V(0.50f) - V(0.38f) * lfo;
    const V yy(y);

    const V F = V(1.0f) - (yy - ye) / vmax(V(0.02f), V(0.88f) - ye);
    addMasked<V>(c, {1.00f, 0.64f, 0.18f}, V(0.22f) * F * F, both(yy >= ye, yy < V(0.88f)));
    const V lfoFill = V(0.20f * vabs(y - 0.5f)) / vmax(V(0.02f), vabs(yo - V(0.5f)));
    // The curve may lie on either side of the middle; vmin and vmax put the two limits in order,
    // so the fill works for both signs.
    addMasked<V>(c, {0.22f, 0.88f, 1.00f}, lfoFill, both(yy >= vmin(V(0.5f), yo), yy < vmax(V(0.5f), yo)));

    const V de = vabs(yy - ye), dl = vabs(yy - yo);
    add(c, {1.00f, 0.68f, 0.22f}, V(0.95f) * S(0.028f, 0.005f, de) + V(0.32f) * vexp(V(-30.0f) * de));
    add(c, {0.26f, 0.90f, 1.00f}, V(0.92f) * S(0.026f, 0.005f, dl) + V(0.28f) * vexp(V(-30.0f) * dl));
}

template <class V>
inline Col<V> shadeScope(const PreparedRecord& P, const SegmentList& segs, V uvx, float uvy, float fwx, float fwy) {
    const V ux = (uvx - V(kScopeLeft)) * V(1.0f / kScopeWidth);
    const float uy = uvy;
    Col<V> c = splat<V>({0.014f, 0.019f, 0.028f});
    if (uy < kScopeUpperEnd) {
        const float l = uy / kScopeUpperEnd;
        const auto loopSide = ux < V(0.75f);
        if (anyOf(loopSide)) {
            const Col<V> s = shadeLoopScope(P, segs, ux, l);
            // The scope is calculated for all lanes as soon as one needs it; lanes in the right
            // quarter then add 0.
            c.r = c.r + sel(loopSide, s.r, V(0.0f));
            c.g = c.g + sel(loopSide, s.g, V(0.0f));
            c.b = c.b + sel(loopSide, s.b, V(0.0f));
        }
        shadeShimmer(P, c, ux, l);
        addSheen(c, uvx, uvy, 0.75f);
    } else if (uy < 0.584f) {
        c = splat<V>({0.06f, 0.08f, 0.11f});
        // A highlight along the divider's middle; at its edges, 0.008 away, it has dropped to
        // exp(-4), about 0.018.
        add(c, {0.24f, 0.30f, 0.40f}, V(vexp(-500.0f * vabs(uy - 0.576f))));
    } else {
        shadeTraces(P, c, ux, uy, fwx, fwy);
        addSheen(c, uvx, uvy, 0.75f);
    }
    return c;
}

// ---------------------------------------------------------------- one zone

template <class V>
inline Col<V> shadeZone(Zone z, const PreparedRecord& P, const SegmentList& segs, V uvx, float uvy, float fwx,
                        float fwy) {
    switch (z) {
        case Zone::Tank: return shadeTank(P, uvx, uvy, fwx, fwy);
        case Zone::Bezel1: return shadeBezel(uvx, 0.578f);
        case Zone::Meters: return shadeMeters(P, uvx, uvy);
        case Zone::Bezel2: return shadeBezel(uvx, 0.724f);
        case Zone::Scope: return shadeScope(P, segs, uvx, uvy, fwx, fwy);
    }
    // Reached only with a value outside the enumeration; the pixels are then black.
    return splat<V>({0.0f, 0.0f, 0.0f});
}

// 8-bit channel value, round to nearest; NaN is 0.
inline std::uint32_t channelByte(float v) {
    const float c = vmin(vmax(v, 0.0f), 1.0f);
    // The cast truncates, so the added 0.5 does the rounding: 0.5 gives 128 and 1.0 gives 255.5,
    // hence 255.
    return static_cast<std::uint32_t>(c * 255.0f + 0.5f);
}

// An opaque ARGB32 pixel (bytes B, G, R, A in memory on little-endian).
inline std::uint32_t packArgb(float r, float g, float b) {
    return 0xff000000u | (channelByte(r) << 16) | (channelByte(g) << 8) | channelByte(b);
}

}  // namespace brunmoor::ui::shading
