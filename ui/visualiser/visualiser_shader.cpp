/*
 * Derives everything the shading kernel needs from a raw record, and shades pixels one at a time
 * in scalar code. prepareRecord must run before any shading: it cleans the fields and works out
 * colours, meter positions, reaches and loop segments once per picture. The single-pixel and
 * whole-picture functions then pass the prepared record and the full segment list to the kernel.
 */
#include "ui/visualiser/visualiser_shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "ui/visualiser/shading_numbers.h"
// shading_numbers.h first: the kernel's templates find the scalar maths there.
#include "ui/visualiser/shading_kernel.h"

namespace brunmoor::ui {

namespace shading {

namespace {

constexpr float kMeterLitFloorDb = -53.7f;
constexpr float kMeterHoldFloorDb = -52.8f;

// Infinities become 0, not the limit. NaN has to be caught first, because clamp would let it
// through.
float cleanField(float v) {
    if (!std::isfinite(v)) return 0.0f;
    if (std::fabs(v) < 1e-30f) return 0.0f;  // keeps denormals out of the lanes
    return std::clamp(v, -kRecordLimit, kRecordLimit);
}

// The vector must not be zero, as its length is a divisor.
void normalise3(float x, float y, float z, float (&out)[3]) {
    const float inv = 1.0f / std::sqrt(x * x + y * y + z * z);
    out[0] = x * inv;
    out[1] = y * inv;
    out[2] = z * inv;
}

}  // namespace

void prepareRecord(const GPUUniforms& in, PreparedRecord& P) noexcept {
    // Clean the record as raw 4-byte words: every float field, not the four ints.
    constexpr std::size_t kWords = sizeof(GPUUniforms) / 4;
    // The integers are skipped as one block, so they must stay together between topology and
    // inDbL. Read as a float, the integer 1 is a denormal near 1.4e-45, which cleanField would
    // turn into 0.
    constexpr std::size_t kFirstInt = offsetof(GPUUniforms, topology) / 4;
    constexpr std::size_t kAfterInts = offsetof(GPUUniforms, inDbL) / 4;
    constexpr std::size_t kTimeWord = offsetof(GPUUniforms, timeSec) / 4;
    float words[kWords];
    std::memcpy(words, &in, sizeof in);
    for (std::size_t i = 0; i < kWords; ++i) {
        if (i >= kFirstInt && i < kAfterInts) continue;
        // The clock is left out so that kRecordLimit does not cut it; it gets its own finite check
        // below.
        if (i == kTimeWord) continue;
        words[i] = cleanField(words[i]);
    }
    std::memcpy(&P.u, words, sizeof in);
    GPUUniforms& u = P.u;
    const double time = std::isfinite(in.timeSec) ? static_cast<double>(in.timeSec) : 0.0;
    u.timeSec = static_cast<float>(time);

    P.frozen = u.frozen != 0;
    // Values outside the named ones are still drawn: any other topology is the circuit core, and
    // any other circuit is the diode bridge.
    P.tank = u.topology == 2 ? TankMode::Plate : (u.topology == 1 ? TankMode::Spring : TankMode::CircuitCore);
    P.circuit = u.driveCircuit == 0 ? CircuitKind::Pentode
                                    : (u.driveCircuit == 1 ? CircuitKind::DualTriode : CircuitKind::DiodeBridge);
    const Rgb ice = {0.45f, 0.94f, 1.00f};
    P.background = P.frozen ? Rgb{0.016f, 0.036f, 0.060f} : Rgb{0.015f, 0.020f, 0.030f};
    if (P.frozen)
        P.accent = ice;
    else if (P.circuit == CircuitKind::Pentode)
        P.accent = {0.26f, 0.88f, 1.00f};
    else if (P.circuit == CircuitKind::DualTriode)
        P.accent = {1.00f, 0.64f, 0.22f};
    else
        P.accent = {0.24f, 0.96f, 0.60f};
    P.plateWarm = P.frozen ? Rgb{0.55f, 0.96f, 1.00f} : Rgb{1.00f, 0.62f, 0.20f};
    P.springGlow[0] = P.frozen ? ice : Rgb{1.00f, 0.58f, 0.18f};
    P.springGlow[1] = P.frozen ? ice : Rgb{0.24f, 0.86f, 1.00f};
    P.steel = P.frozen ? Rgb{0.055f, 0.105f, 0.158f} : Rgb{0.058f, 0.070f, 0.090f};

    // 245 V or more gives 0 and 219 V or less gives 1. At 232 V the sag is 0.5, and with an
    // envelope of 0.2 the heat is 0.48 + 0.39 + 0.084 = 0.954.
    P.sag = std::clamp((245.0f - u.sagVolts) / 26.0f, 0.0f, 1.0f);
    P.heat = std::clamp(0.48f + 0.78f * P.sag + 0.42f * u.envNow, 0.0f, 1.45f);
    // The rings move by 3.2 rad per second; reducing the phase in double keeps
    // it exact however long the editor has been open.
    P.ringPhase = static_cast<float>(std::fmod(3.2 * time, 2.0 * std::numbers::pi));

    // Both arrays run input left, input right, output left, output right, and the prepared meter
    // arrays keep that order.
    const float levels[4] = {u.inDbL, u.inDbR, u.outDbL, u.outDbR};
    const float holds[4] = {u.inHoldL, u.inHoldR, u.outHoldL, u.outHoldR};
    for (int i = 0; i < 4; ++i) {
        P.meterLevel[i] = meterPosition(levels[i]);
        P.meterHold[i] = meterPosition(holds[i]);
        // The thresholds 0.005 and 0.02 of the meter scale, compared in dB so
        // that -53.7 and -52.8 dB themselves fall below them despite rounding.
        P.meterLit[i] = levels[i] > kMeterLitFloorDb;
        P.holdShown[i] = holds[i] > kMeterHoldFloorDb;
    }
    // No gain sits in the middle and the scale ends at 12 dB either way: +6 dB gives 0.75.
    P.loudnessPos = std::clamp(0.5f + u.autoGainDb / 24.0f, 0.0f, 1.0f);
    P.loudnessColour = u.autoGainDb >= 0.0f ? Rgb{0.26f, 0.94f, 0.72f} : Rgb{0.32f, 0.84f, 1.00f};
    // The pucks' pulse ring 0.42 exp(-115 |d - pulse|) is below 1e-6 beyond 0.12
    // from the pulse; the cross-hair ends at 0.16.
    P.pickupReach = std::max(0.16f, 0.036f + 0.012f * u.envNow + 0.12f);
    // The largest absolute value in the wave grid, used to bound the glow below.
    P.springSwing = 0.0f;
    for (float w : u.waveGrid256) P.springSwing = std::max(P.springSwing, std::fabs(w));
    const float glowMax = 0.24f + 0.55f * P.springSwing + 0.35f * std::fabs(u.bandEnergy[2]);
    // Solves glowMax * exp(-82 d) = 1e-5 for d. Any glowMax up to 1 gives about 0.140, and 2 gives
    // about 0.149.
    P.springReach = std::max(0.02f, std::log(std::max(1.0f, glowMax) * 1e5f) / 82.0f);
    normalise3(-0.45f, -0.48f, 0.75f, P.lightWarm);
    normalise3(0.52f, 0.35f, 0.78f, P.lightCool);

    // Each segment keeps its start, its direction and the inverse of its squared length, so
    // projecting a point on it needs no division. From (0, 0) to (0.3, 0.4) the squared length is
    // 0.25 and the stored inverse 4.
    for (int i = 0; i < kLoopSegments; ++i) {
        const float ax = u.bhH[i], ay = u.bhB[i];
        const float dx = u.bhH[i + 1] - ax, dy = u.bhB[i + 1] - ay;
        const float len2 = dx * dx + dy * dy;
        P.segAx[i] = ax;
        P.segAy[i] = ay;
        P.segDx[i] = dx;
        P.segDy[i] = dy;
        // A zero-length segment (a loop at rest) is its start point.
        P.segInvLen2[i] = len2 > 1e-30f ? 1.0f / len2 : 0.0f;
    }
    P.newestX = u.bhH[kLoopPoints - 1];
    P.newestY = u.bhB[kLoopPoints - 1];
}

// Leaves no segment out, so the distance search covers the whole loop. The indices are single
// bytes, which limits the loop to 256 segments.
void allSegments(SegmentList& list) noexcept {
    for (int i = 0; i < kLoopSegments; ++i) list.index[i] = static_cast<std::uint8_t>(i);
    list.count = kLoopSegments;
}

}  // namespace shading

namespace {

VisualiserRgb shadePrepared(const shading::PreparedRecord& P, const shading::SegmentList& segs, VisualiserUv uv,
                            VisualiserUv fw) {
    // The zone depends on the horizontal position alone; fw is the size of one pixel in uv units.
    const auto c = shading::shadeZone<float>(shading::zoneAt(uv.x), P, segs, uv.x, uv.y, fw.x, fw.y);
    return {c.r, c.g, c.b};
}

}  // namespace

// Prepares the whole record for a single pixel. For many pixels of one record,
// shadeReferencePicture does that work only once.
VisualiserRgb shade(const GPUUniforms& record, VisualiserUv uv, VisualiserUv fw) noexcept {
    // The prepared record lives on the stack, so its size is bounded here.
    static_assert(sizeof(shading::PreparedRecord) < 16384);
    shading::PreparedRecord P;
    shading::prepareRecord(record, P);
    shading::SegmentList segs;
    shading::allSegments(segs);
    return shadePrepared(P, segs, uv, fw);
}

std::uint32_t shadeArgb(const GPUUniforms& record, VisualiserUv uv, VisualiserUv fw) noexcept {
    const VisualiserRgb c = shade(record, uv, fw);
    return shading::packArgb(c.r, c.g, c.b);
}

// argb must hold width x height pixels; an empty size writes nothing.
void shadeReferencePicture(const GPUUniforms& record, int width, int height, std::uint32_t* argb) noexcept {
    if (width <= 0 || height <= 0) return;
    shading::PreparedRecord P;
    shading::prepareRecord(record, P);
    shading::SegmentList segs;
    shading::allSegments(segs);
    const VisualiserUv fw = {1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)};
    for (int y = 0; y < height; ++y) {
        // Samples lie at pixel centres: with a height of 4 the rows fall at 0.125, 0.375, 0.625
        // and 0.875.
        const float uvy = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
        for (int x = 0; x < width; ++x) {
            const float uvx = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
            const VisualiserRgb c = shadePrepared(P, segs, {uvx, uvy}, fw);
            // Widened before multiplying, so the index of a large picture cannot overflow an int.
            argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                shading::packArgb(c.r, c.g, c.b);
        }
    }
}

}  // namespace brunmoor::ui
