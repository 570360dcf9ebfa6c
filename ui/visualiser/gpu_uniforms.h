#pragma once
// The visualiser's uniform record: everything the per-pixel function reads,
// filled once per frame from the telemetry, three parameters, the clock and
// the peak holds. 3,184 bytes of 4-byte little-endian fields, each at the next
// 4-byte offset; the pixel function and the CPU side share this one layout.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace brunmoor::ui {

inline constexpr int kVisualiserGridEntries = 256;
inline constexpr int kVisualiserBandCount = 4;
inline constexpr int kVisualiserHistoryLength = 128;

struct GPUUniforms {
    float waveGrid256[kVisualiserGridEntries];
    float bandEnergy[kVisualiserBandCount];  // 0..1 levels
    float bhH[kVisualiserHistoryLength];      // B-H loop, oldest first
    float bhB[kVisualiserHistoryLength];
    float modEnv[kVisualiserHistoryLength];   // envelope trace, 0..1
    float modLfo[kVisualiserHistoryLength];   // LFO trace, -1..1
    float pickL_x, pickL_y, pickR_x, pickR_y;
    float sagVolts;
    float envNow;
    float lfoNow;   // carried for completeness; the picture does not read it
    float timeSec;  // seconds since the editor was created
    std::int32_t topology;      // 2 plate, 1 spring, anything else the circuit core
    std::int32_t driveCircuit;  // 0 pentode, 1 dual triode, anything else the diode bridge
    std::int32_t frozen;        // nonzero while the tank is frozen
    std::int32_t pad1;
    float inDbL, inDbR, outDbL, outDbR;
    float inHoldL, inHoldR, outHoldL, outHoldR;
    float autoGainDb;
    float padF1, padF2, padF3;
};

// The CPU side hands this record to the pixel function as it is.
using GPUUniformsV1CPU = GPUUniforms;

inline constexpr std::size_t kGpuUniformsBytes = 3184;

static_assert(std::is_standard_layout_v<GPUUniforms> && std::is_trivially_copyable_v<GPUUniforms>);
static_assert(sizeof(GPUUniformsV1CPU) == kGpuUniformsBytes);
static_assert(offsetof(GPUUniforms, waveGrid256) == 0);
static_assert(offsetof(GPUUniforms, bandEnergy) == 1024);
static_assert(offsetof(GPUUniforms, bhH) == 1040);
static_assert(offsetof(GPUUniforms, bhB) == 1552);
static_assert(offsetof(GPUUniforms, modEnv) == 2064);
static_assert(offsetof(GPUUniforms, modLfo) == 2576);
static_assert(offsetof(GPUUniforms, pickL_x) == 3088);
static_assert(offsetof(GPUUniforms, pickL_y) == 3092);
static_assert(offsetof(GPUUniforms, pickR_x) == 3096);
static_assert(offsetof(GPUUniforms, pickR_y) == 3100);
static_assert(offsetof(GPUUniforms, sagVolts) == 3104);
static_assert(offsetof(GPUUniforms, envNow) == 3108);
static_assert(offsetof(GPUUniforms, lfoNow) == 3112);
static_assert(offsetof(GPUUniforms, timeSec) == 3116);
static_assert(offsetof(GPUUniforms, topology) == 3120);
static_assert(offsetof(GPUUniforms, driveCircuit) == 3124);
static_assert(offsetof(GPUUniforms, frozen) == 3128);
static_assert(offsetof(GPUUniforms, pad1) == 3132);
static_assert(offsetof(GPUUniforms, inDbL) == 3136);
static_assert(offsetof(GPUUniforms, inDbR) == 3140);
static_assert(offsetof(GPUUniforms, outDbL) == 3144);
static_assert(offsetof(GPUUniforms, outDbR) == 3148);
static_assert(offsetof(GPUUniforms, inHoldL) == 3152);
static_assert(offsetof(GPUUniforms, inHoldR) == 3156);
static_assert(offsetof(GPUUniforms, outHoldL) == 3160);
static_assert(offsetof(GPUUniforms, outHoldR) == 3164);
static_assert(offsetof(GPUUniforms, autoGainDb) == 3168);
static_assert(offsetof(GPUUniforms, padF1) == 3172);
static_assert(offsetof(GPUUniforms, padF2) == 3176);
static_assert(offsetof(GPUUniforms, padF3) == 3180);

}  // namespace brunmoor::ui
