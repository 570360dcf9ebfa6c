#pragma once
// One channel of the saturation stage, run at the oversampled rate: input
// low-pass, one of three preamp circuits, output transformer, restorer
// filters and a DC blocker.

#include "dsp/brunmoor_params.h"
#include "dsp/circuits/diode_bridge_stage_1975.h"
#include "dsp/circuits/faraday_transformer_stage.h"
#include "dsp/circuits/magnetic_core_alloy.h"
#include "dsp/circuits/pentode_stage_ef86.h"
#include "dsp/circuits/post_core_linear_restorers.h"
#include "dsp/circuits/tube_stage_12ax7.h"

namespace brunmoor::dsp {

// Core alloy of each circuit: 0 nickel, 1 grain-oriented silicon steel, 2 MnZn ferrite.
inline constexpr MagneticCoreAlloySpec kCoreAlloyPresets[3] = {
    {285000.0, 118.0, 1.2e-4, 105.0, 0.52, 128.0, 22.0},
    {415000.0, 178.0, 1.65e-4, 255.0, 0.24, 165.0, 19.0},
    {310000.0, 132.0, 1.35e-4, 145.0, 0.40, 195.0, 21.0},
};

class MultiTopologyDriveChannel {
public:
    // Topology-preserving one-pole, used here as a low-pass.
    struct OnePoleLowPass {
        double fs_ = 48000.0, piOverFs_ = 0.0, maxFc_ = 0.0, cachedCutoff_ = -1.0, G_ = 0.5, s_ = 0.0;

        void setup(double fs, double cutoffHz) noexcept;
        double process(double x) noexcept {
            const double v = (x - s_) * G_;
            const double y = v + s_;
            s_ = y + v;
            return y;
        }
    };

    MultiTopologyDriveChannel() noexcept;

    // fs is the oversampled rate.
    void prepare(double fs) noexcept;
    // Selects the circuit (kCircuitPentode..kCircuitDiodeBridge) and loads its core alloy; any other value
    // silences the preamp and keeps the alloy. Clears no state.
    void selectCircuit(int circuit) noexcept;
    // Clears all audio state; coefficients, rate and circuit stay.
    void reset() noexcept;

    // One sample at the oversampled rate. x carries the drive gain; hScale
    // scales the signal into the core's field units.
    double processOversampledSample(double x, double hScale) noexcept;

    // Which compiled form of the circuit solvers runs (preamps and core); the
    // fastest the processor has unless set otherwise.
    void setSimdPath(CircuitSimdPath path) noexcept;

    // Called at the end of each block: any stage whose state has become
    // non-finite is cleared back to rest. Returns true when something was cleared.
    bool sanitizeState() noexcept;

    // The diode bridge's chaotic modulation of a host-rate feedback sample.
    double stepChaosFeedback(double x, double amount, double dt) noexcept {
        return diodeBridge_.stepChaosFeedback(x, amount, dt);
    }

    double rate() const noexcept { return osRate_; }
    int circuit() const noexcept { return circuit_; }
    // Circuit voltages read for the supply-sag display.
    double pentodeScreenVolts() const noexcept { return pentode_.screenVoltage(); }
    double triodeSupplyVolts() const noexcept { return triode12ax7_.supplyVoltage(); }
    double diodeBridgeVolts() const noexcept { return diodeBridge_.nodeVoltage(); }
    const PentodeStageEF86& pentode() const noexcept { return pentode_; }
    const TubeStage12AX7& triode() const noexcept { return triode12ax7_; }
    DiodeBridgeStage1975& diodeBridge() noexcept { return diodeBridge_; }
    const DiodeBridgeStage1975& diodeBridge() const noexcept { return diodeBridge_; }
    const FaradayTransformerStage& transformer() const noexcept { return iron_; }
    float lastNormH() const noexcept { return iron_.core().lastNormH(); }
    float lastNormB() const noexcept { return iron_.core().lastNormB(); }

    const OnePoleLowPass& inputLowPass() const noexcept { return inputGridLp_; }
    const OnePoleLowPass& interstageLowPass() const noexcept { return interstageLp1_; }
    const PostCoreLinearAirRestorer& airRestorer1() const noexcept { return airRest1_; }
    const PostCoreLinearAirRestorer& airRestorer2() const noexcept { return airRest2_; }
    const PostCoreLinearBassRestorer& bassRestorer() const noexcept { return bassRest_; }
    double outputDcAlpha() const noexcept { return outDcAlpha_; }
    void preEmphasis(double& b0, double& b1, double& a1) const noexcept {
        b0 = pentPreB0_; b1 = pentPreB1_; a1 = pentPreA1_;
    }
    void postEmphasis(double& b0, double& b1, double& a1) const noexcept {
        b0 = pentPostB0_; b1 = pentPostB1_; a1 = pentPostA1_;
    }

private:
    friend class StereoDriveChannelPair;

    // The pieces of processOversampledSample, in the order it runs them:
    // the circuit's input conditioning, the circuit itself, its output
    // conditioning, the field fed to the transformer core, the core, and
    // everything after the core.
    bool hasPreamp() const noexcept { return isCircuit(circuit_); }
    static bool isCircuit(int c) noexcept { return c >= kCircuitPentode && c <= kCircuitDiodeBridge; }
    double circuitInput(double x) noexcept;
    double circuitOutput(double c) noexcept;
    double coreField(double d, double hScale) noexcept;
    double outputFromCore(double B, double hScale) noexcept;

    double osRate_ = 192000.0;
    int circuit_ = kCircuitTriode;
    PentodeStageEF86 pentode_{};
    TubeStage12AX7 triode12ax7_{};
    DiodeBridgeStage1975 diodeBridge_{};
    OnePoleLowPass inputGridLp_{};
    OnePoleLowPass interstageLp1_{};
    FaradayTransformerStage iron_{};
    PostCoreLinearAirRestorer airRest1_{}, airRest2_{};
    PostCoreLinearAirRestorer airRestTriExtra_{};
    PostCoreLinearBassRestorer bassRest_{};
    double dcBlock12at7_ = 0.0, prev12at7_ = 0.0;
    double outDcAlpha_ = 0.9997, outDcState_ = 0.0, outDcPrev_ = 0.0;
    double pentPreB0_ = 1.0, pentPreB1_ = 0.0, pentPreA1_ = 0.0, pentPreZ1_ = 0.0;
    double pentPostB0_ = 1.0, pentPostB1_ = 0.0, pentPostA1_ = 0.0, pentPostZ1_ = 0.0;
    double triPreZ1_ = 0.0, triPostZ1_ = 0.0;
    // Coefficient of the triode branch's 45 ms DC blocker, set in prepare.
    double triDcR_ = 0.0;
};

}  // namespace brunmoor::dsp
