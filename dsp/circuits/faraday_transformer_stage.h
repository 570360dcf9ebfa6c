#pragma once
// Output transformer: pre-core shelf, saturating hysteresis core, gain
// normalisation and the inverse shelf, so the stage is transparent until the
// core saturates.

#include "dsp/circuits/jiles_atherton_core.h"
#include "dsp/circuits/magnetic_core_alloy.h"

namespace brunmoor::dsp {

class FaradayTransformerStage {
public:
    FaradayTransformerStage() noexcept { configureAlloy(spec_); }

    void setRate(double fs) noexcept { fs_ = fs; }
    // Loads an alloy: core constants, shelf coefficients and the gain
    // normalisation, which it returns. Keeps M (clamped) and the filter states.
    double configureAlloy(const MagneticCoreAlloySpec& spec) noexcept;
    // Zeroes the core's M, previous field and B-H point and both shelf states.
    void reset() noexcept;

    double processSample(double y, double hScale) noexcept {
        return outputFromCore(coreSample(coreField(y, hScale)), hScale);
    }
    // processSample in three steps: the field from the pre-core shelf, the
    // core's flux for that field, and the output from the flux.
    double coreField(double y, double hScale) noexcept;
    double coreSample(double H) noexcept { return core_.processSample(H); }
    void setSimdPath(CircuitSimdPath path) noexcept { core_.setSimdPath(path); }
    double outputFromCore(double B, double hScale) noexcept;

    bool sanitizeState() noexcept;

    const MagneticCoreAlloySpec& spec() const noexcept { return spec_; }
    const JilesAthertonCore& core() const noexcept { return core_; }
    double invLinGain() const noexcept { return invLinGain_; }

private:
    friend class StereoDriveChannelPair;

    double fs_ = 192000.0;
    MagneticCoreAlloySpec spec_{};
    JilesAthertonCore core_{};
    double p_b0_ = 1.0, p_b1_ = 0.0, p_a1_ = 0.0;
    double q_b0_ = 1.0, q_b1_ = 0.0, q_a1_ = 0.0;
    double pz1_ = 0.0, qz1_ = 0.0;
    double invLinGain_ = 1.0;
};

}  // namespace brunmoor::dsp
