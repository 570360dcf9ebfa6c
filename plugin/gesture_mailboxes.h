#pragma once
// Payloads of the editor and host gestures that travel to the audio thread
// without locks, and the packing of the one-shot gestures (spring crash,
// pluck) into a single 64-bit word each. A one-shot mailbox is taken with
// one atomic exchange, so the audio thread sees a whole gesture or none, and
// never the same gesture twice.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "dsp/tank/pickup_defaults.h"

namespace brunmoor::plugin {

// Requested pickup positions, normalised tank coordinates 0.05..0.95.
struct PickupPositions {
    float xL = static_cast<float>(dsp::kDefaultPickXL);
    float yL = static_cast<float>(dsp::kDefaultPickYL);
    float xR = static_cast<float>(dsp::kDefaultPickXR);
    float yR = static_cast<float>(dsp::kDefaultPickYR);
};

struct CrashGesture {
    float strength = 1.0f;
};

struct PluckGesture {
    float x = 0.5f;
    float y = 0.5f;
    float velocity = 2.0f;
};

struct BowGesture {
    bool active = false;
    float x = 0.5f;
    float y = 0.5f;
};

struct FingerDampGesture {
    bool active = false;
    float x = 0.5f;
    float y = 0.5f;
};

// Everything one drain took from the mailboxes, already sanitised; an empty
// entry means that mailbox had nothing pending.
struct PendingGestures {
    std::optional<double> tempoBpm;
    std::optional<PickupPositions> pickups;
    std::optional<CrashGesture> crash;
    std::optional<PluckGesture> pluck;
    std::optional<BowGesture> bow;
    std::optional<FingerDampGesture> fingerDamp;
};

namespace gesture {

inline constexpr float kPickupMin = static_cast<float>(dsp::kPickupMin);
inline constexpr float kPickupMax = static_cast<float>(dsp::kPickupMax);
inline constexpr float kCoordMin = 0.02f;  // writers' limit for canvas gestures
inline constexpr float kCoordMax = 0.98f;
inline constexpr float kRailCrashStrength = 1.1f;    // rising edge of the crash parameter
inline constexpr float kEditorCrashStrength = 1.15f;  // the editor's crash button
inline constexpr double kMinTempoBpm = 20.0;
inline constexpr double kMaxTempoBpm = 360.0;

// Clamps to lo..hi; a non-finite value becomes `fallback`.
inline float clampOr(double v, float lo, float hi, float fallback) {
    return std::isfinite(v) ? static_cast<float>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)))
                            : fallback;
}

inline PickupPositions sanitizePickups(double xL, double yL, double xR, double yR) {
    const PickupPositions d;
    return {clampOr(xL, kPickupMin, kPickupMax, d.xL), clampOr(yL, kPickupMin, kPickupMax, d.yL),
            clampOr(xR, kPickupMin, kPickupMax, d.xR), clampOr(yR, kPickupMin, kPickupMax, d.yR)};
}

// A gesture coordinate: clamped to lo..hi, a non-finite one is the centre.
inline float sanitizeCoord(double v, float lo = kCoordMin, float hi = kCoordMax) { return clampOr(v, lo, hi, 0.5f); }

inline bool isValidTempo(double bpm) { return std::isfinite(bpm) && bpm >= kMinTempoBpm && bpm <= kMaxTempoBpm; }

// ---- one-shot packing. Word 0 means "nothing pending". ----

inline constexpr std::uint64_t kPendingBit = std::uint64_t{1} << 63;

// Crash: the marker bit and the strength's float bits.
inline std::uint64_t packCrash(float strength) {
    return kPendingBit | std::bit_cast<std::uint32_t>(strength);
}
inline std::optional<CrashGesture> unpackCrash(std::uint64_t word) {
    if (word == 0) return std::nullopt;
    return CrashGesture{std::bit_cast<float>(static_cast<std::uint32_t>(word))};
}

// Pluck: x and y as 15-bit fractions of 0..1 (steps of 3e-5, far finer than a
// pointer on the canvas), the marker bit, and the velocity's float bits.
inline constexpr double kCoordScale = 32767.0;
inline std::uint64_t packPluck(float x, float y, float velocity) {
    const auto code = [](float c) {
        return static_cast<std::uint64_t>(std::lround(std::clamp(static_cast<double>(c), 0.0, 1.0) * kCoordScale));
    };
    return kPendingBit | (code(x) << 47) | (code(y) << 32) | std::bit_cast<std::uint32_t>(velocity);
}
inline std::optional<PluckGesture> unpackPluck(std::uint64_t word) {
    if (word == 0) return std::nullopt;
    PluckGesture g;
    g.x = static_cast<float>(static_cast<double>((word >> 47) & 0x7FFF) / kCoordScale);
    g.y = static_cast<float>(static_cast<double>((word >> 32) & 0x7FFF) / kCoordScale);
    g.velocity = std::bit_cast<float>(static_cast<std::uint32_t>(word));
    return g;
}

}  // namespace gesture
}  // namespace brunmoor::plugin
