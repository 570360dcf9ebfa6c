/*
 * Runs the clipper's solver for a single stage and steps the feedback oscillator. processSample
 * wraps the stage in a one-element array for processLanes, here or in the fused build, and either
 * form advances the same node history. The oscillator has its own state and shares only reset with
 * the node.
 */
#include "dsp/circuits/diode_bridge_stage_1975.h"

#include "dsp/circuits/circuit_fma_solvers.h"
#include "dsp/circuits/diode_bridge_stage_1975_solver.h"

#include <cmath>

namespace brunmoor::dsp {

using circuit::allFinite;
using circuit::clampOr;

double DiodeBridgeStage1975::current(double v) noexcept {
    // The rate of 0 enters only the residual slope, which is dropped here.
    return evalNode<circuit::ScalarOps>(v, 0.0).i;
}

double DiodeBridgeStage1975::charge(double v) noexcept {
    return evalNode<circuit::ScalarOps>(v, 0.0).q;
}

double DiodeBridgeStage1975::processSample(double x) noexcept {
    if (simdPath_ == CircuitSimdPath::Fma) return circuit::diodeBridgeSampleFma(this, x);
    DiodeBridgeStage1975* self[1] = {this};
    return processLanes<circuit::ScalarOps>(self, x);
}

template double DiodeBridgeStage1975::processLanes<circuit::ScalarOps>(DiodeBridgeStage1975* const*, double) noexcept;
template circuit::LaneOps::V DiodeBridgeStage1975::processLanes<circuit::LaneOps>(DiodeBridgeStage1975* const*,
                                                                                  circuit::LaneOps::V) noexcept;

double DiodeBridgeStage1975::stepChaosFeedback(double x, double amount, double dt) noexcept {
    // The negated test also sends a NaN amount down this fading branch.
    if (!(amount > 0.05)) {
        chaosX_ *= 0.995;
        chaosV_ *= 0.995;
        return x;
    }
    const double d = clampOr(x * amount, -2.5, 2.5, 0.0);
    double X = chaosX_, V = chaosV_;
    // Semi-implicit Euler: X below moves with the V just updated. Undriven, the wells lie at
    // +-sqrt(0.65 / 1.15), about 0.75.
    V = V + dt * (182548.20300254878 * (0.65 * X - 1.15 * X * X * X + 0.85 * d) - 162.35750833752053 * V);
    V = clampOr(V, -18.0, 18.0, 0.0);
    X = clampOr(X + dt * V, -1.8, 1.8, 0.0);
    chaosX_ = X;
    chaosV_ = V;
    // Depth grows from 0 at the threshold, so crossing it causes no jump, to 0.4 at amount 1.3.
    const double g = clampOr(0.32 * (amount - 0.05), 0.0, 0.4, 0.0);
    return x * (1.0 + g * X) + 0.18 * g * padeTanh(1.7 * X);
}

bool DiodeBridgeStage1975::sanitizeState() noexcept {
    if (allFinite(vd_, vd_prev2_, vin_prev_, q_prev_, id_prev_, chaosX_, chaosV_)) return false;
    reset();
    return true;
}

}  // namespace brunmoor::dsp
