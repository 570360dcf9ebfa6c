#pragma once
// Solid-state clipper: an asymmetric diode pair with a voltage-dependent
// capacitance behind a series resistor, solved per sample. Also carries the
// double-well oscillator that modulates the reverb feedback.

#include "dsp/circuits/circuit_simd_path.h"

namespace brunmoor::dsp {

class DiodeBridgeStage1975 {
public:
    DiodeBridgeStage1975() noexcept { setRate(192000.0); }

    void setRate(double fs) noexcept {
        fs_ = fs;
        dt_ = 1.0 / fs;
    }
    // Zeroes the node and the oscillator.
    void reset() noexcept {
        vd_ = vd_prev2_ = vin_prev_ = q_prev_ = id_prev_ = 0.0;
        chaosX_ = chaosV_ = 0.0;
    }

    // One oversampled sample; returns 2.15 x the node voltage.
    double processSample(double x) noexcept;
    // Which compiled form of the solver runs; the fastest the processor has
    // unless set otherwise.
    void setSimdPath(CircuitSimdPath path) noexcept { simdPath_ = path; }
    CircuitSimdPath simdPath() const noexcept { return simdPath_; }
    // One sample of each stage in `stages` (Ops::kLanes of them), their inputs
    // in the lanes of `x`; processSample is the one-lane case.
    template <typename Ops>
    static typename Ops::V processLanes(DiodeBridgeStage1975* const* stages, typename Ops::V x) noexcept;
    // Modulates one host-rate feedback sample x with feedback amount `amount`.
    double stepChaosFeedback(double x, double amount, double dt) noexcept;

    bool sanitizeState() noexcept;

    double nodeVoltage() const noexcept { return vd_; }
    double chaosPosition() const noexcept { return chaosX_; }
    double chaosVelocity() const noexcept { return chaosV_; }

    // Diode-plus-shunt current and charge at node voltage v.
    static double current(double v) noexcept;
    static double charge(double v) noexcept;

    static constexpr double kInputScale = 0.22;
    static constexpr double kOutputGain = 2.15;
    static constexpr double kNodeLimit = 3.5;
    // Series conductance of the input resistor (2.2 kOhm), e^20 where the
    // exponential turns quadratic, reciprocal diode slopes and capacitance
    // knee, and the shunt conductance (15 kOhm).
    static constexpr double kGs = 1.0 / 2200.0;
    static constexpr double kE20 = 485165195.4097903;
    static constexpr double kInvSlopeF = 1.0 / 0.34, kInvSlopeR = 1.0 / 0.38, kInvKnee = 1.0 / 0.85;
    static constexpr double kShunt = 1.0 / 15000.0;
    // Newton's method on the node: residual tolerance and update cap.
    static constexpr double kTolerance = 1e-11;
    static constexpr int kMaxUpdates = 4;
    // An update below this (volts) is the last one.
    static constexpr double kAcceptStep = 1e-3;

private:
    double fs_ = 192000.0, dt_ = 1.0 / 192000.0;
    double vd_ = 0.0;
    double vd_prev2_ = 0.0;
    double vin_prev_ = 0.0;
    double q_prev_ = 0.0;
    double id_prev_ = 0.0;
    double chaosX_ = 0.0, chaosV_ = 0.0;
    CircuitSimdPath simdPath_ = bestCircuitSimdPath();
};

}  // namespace brunmoor::dsp
