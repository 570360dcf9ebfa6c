#pragma once
// Read access for tests to the engine's declick, pre-delay and freeze state
// and its telemetry slots, which no owner reads.

#include "dsp/brunmoor_engine.h"

namespace brunmoor::dsp {

class EngineInspector {
public:
    explicit EngineInspector(const BrunmoorEngine& engine) : e_(engine) {}

    int declickLengthSamples() const { return e_.stitchLenSamples_; }
    bool declickPending() const { return e_.stitchPending_; }
    int declickRemaining() const { return e_.stitchRemaining_; }
    double preDelayCrossfadeIncrement() const { return e_.preXfadeInc_; }
    bool preDelayCrossfadeRunning() const { return e_.preXfadePhase_ < 1.0; }
    double preDelayTapSamples() const { return e_.preTapASmp_; }
    double preDelayFadeTargetSamples() const { return e_.preTapBSmp_; }
    bool toneFilter2xActive() const { return e_.useModeAPost2x_; }
    float lastSampleL() const { return e_.lastSampleL_; }
    float lastSampleR() const { return e_.lastSampleR_; }
    const OnePoleSmoother& freezeGate() const { return e_.smFreezeGate_; }

    // Publication counter; the published slot is its value AND 1.
    unsigned publishedTelemetryIndex() const {
        return e_.publishedTelemetryIdx_.load(std::memory_order_acquire);
    }
    // A telemetry slot as it stands, without the check against a concurrent
    // publication that copyPublishedTelemetry makes: only for a thread that
    // also runs the audio calls.
    const MetalVisualTelemetry& telemetrySlot(int slot) const { return e_.publishedTelemetry_[slot & 1]; }

private:
    const BrunmoorEngine& e_;
};

inline EngineInspector inspect(const BrunmoorEngine& engine) { return EngineInspector(engine); }

}  // namespace brunmoor::dsp
