#pragma once
// The snapshot the engine publishes for the editor (856 floats), and the
// double-buffered hand-over between the audio thread and the editor.
//
// Hand-over: two slots and a publication counter. The slot of counter value c
// is c AND 1. The writer fills the other slot and then stores c + 1 with
// release ordering. A reader loads the counter, copies that slot, and loads the
// counter again: when it has moved, the writer may have started rewriting the
// slot under the copy, so the reader tries again (a bounded number of times)
// and otherwise keeps the frame it already had. Every float of a slot is
// written and read as an atomic (release store, acquire load, plain moves on
// x86-64), so neither side ever waits and no torn frame is ever handed out.

#include <atomic>
#include <cstddef>
#include <type_traits>

#include "dsp/tank/pickup_defaults.h"

namespace brunmoor::dsp {

inline constexpr int kTelemetryFloatCount = 856;
inline constexpr int kTelemetryHistoryLength = 128;
inline constexpr int kTelemetryBandCount = 4;
inline constexpr int kTelemetryTargetCount = 6;
// Supply voltage shown when the circuit reports none.
inline constexpr float kTelemetryRestSupplyVolts = 238.0f;
// Peak fields before the first snapshot, and the floor of every meter.
inline constexpr float kTelemetryInitialPeakDb = -90.0f;
inline constexpr float kTelemetryFloorPeakDb = -100.0f;
// A reader gives up after this many copies that each raced a publication.
inline constexpr int kTelemetryReadAttempts = 4;

struct MetalVisualTelemetry {
    // waveGrid[8r + c] = waveGrid256[32r + 2c]: the coarse picture.
    float waveGrid[64] = {};
    // Spring: a line of 256 points; plate: a 16 x 16 surface, rows first. -1.5..1.5.
    float waveGrid256[256] = {};
    // Normalised energy of the tank's four bands, 0..1 (a level, not decibels).
    float bandEnergyDb[kTelemetryBandCount] = {};
    // Transformer core's normalised field and flux, oldest first.
    float bhLoopH[kTelemetryHistoryLength] = {};
    float bhLoopB[kTelemetryHistoryLength] = {};
    // Shaped envelope (0..1) and LFO output (-1..1), oldest first.
    float modTraceEnv[kTelemetryHistoryLength] = {};
    float modTraceLfo[kTelemetryHistoryLength] = {};
    // Net modulation per modulation target, -1..1.
    float targetNetMod[kTelemetryTargetCount] = {};
    float envValue = 0.0f;
    float lfoValue = 0.0f;
    float bPlusSagVolts = kTelemetryRestSupplyVolts;
    float autoGainDb = 0.0f;
    float inputPeakDb = kTelemetryInitialPeakDb;
    float outputPeakDb = kTelemetryInitialPeakDb;
    float inputPeakDbL = kTelemetryInitialPeakDb;
    float inputPeakDbR = kTelemetryInitialPeakDb;
    float outputPeakDbL = kTelemetryInitialPeakDb;
    float outputPeakDbR = kTelemetryInitialPeakDb;
    float pickXL = static_cast<float>(kDefaultPickXL);
    float pickYL = static_cast<float>(kDefaultPickYL);
    float pickXR = static_cast<float>(kDefaultPickXR);
    float pickYR = static_cast<float>(kDefaultPickYR);
};

static_assert(std::is_standard_layout_v<MetalVisualTelemetry>);
static_assert(std::is_trivially_copyable_v<MetalVisualTelemetry>);
static_assert(sizeof(MetalVisualTelemetry) == kTelemetryFloatCount * sizeof(float));
static_assert(offsetof(MetalVisualTelemetry, pickYR) == (kTelemetryFloatCount - 1) * sizeof(float));

// Calls f(a's field, b's field, float count) for every field, in layout order.
template <typename A, typename B, typename F>
void forEachTelemetryField(A& a, B& b, F&& f) {
    f(a.waveGrid, b.waveGrid, 64);
    f(a.waveGrid256, b.waveGrid256, 256);
    f(a.bandEnergyDb, b.bandEnergyDb, kTelemetryBandCount);
    f(a.bhLoopH, b.bhLoopH, kTelemetryHistoryLength);
    f(a.bhLoopB, b.bhLoopB, kTelemetryHistoryLength);
    f(a.modTraceEnv, b.modTraceEnv, kTelemetryHistoryLength);
    f(a.modTraceLfo, b.modTraceLfo, kTelemetryHistoryLength);
    f(a.targetNetMod, b.targetNetMod, kTelemetryTargetCount);
    f(&a.envValue, &b.envValue, 1);
    f(&a.lfoValue, &b.lfoValue, 1);
    f(&a.bPlusSagVolts, &b.bPlusSagVolts, 1);
    f(&a.autoGainDb, &b.autoGainDb, 1);
    f(&a.inputPeakDb, &b.inputPeakDb, 1);
    f(&a.outputPeakDb, &b.outputPeakDb, 1);
    f(&a.inputPeakDbL, &b.inputPeakDbL, 1);
    f(&a.inputPeakDbR, &b.inputPeakDbR, 1);
    f(&a.outputPeakDbL, &b.outputPeakDbL, 1);
    f(&a.outputPeakDbR, &b.outputPeakDbR, 1);
    f(&a.pickXL, &b.pickXL, 1);
    f(&a.pickYL, &b.pickYL, 1);
    f(&a.pickXR, &b.pickXR, 1);
    f(&a.pickYR, &b.pickYR, 1);
}

// Writer (one thread): copies frame into the slot the readers are not pointed
// at, then advances the counter with release ordering. A non-finite float of
// frame is published as 0; fields with another rest value are to be cleaned by
// the caller. No allocation, no lock, no wait.
void publishTelemetryFrame(MetalVisualTelemetry (&slots)[2], std::atomic<unsigned>& counter,
                           const MetalVisualTelemetry& frame) noexcept;

// Reader (any thread): copies the published slot into out and returns true.
// When every attempt raced a publication, out keeps its previous contents and
// the result is false. No allocation, no lock, no wait.
bool readPublishedTelemetry(const MetalVisualTelemetry (&slots)[2], const std::atomic<unsigned>& counter,
                            MetalVisualTelemetry& out) noexcept;

}  // namespace brunmoor::dsp
