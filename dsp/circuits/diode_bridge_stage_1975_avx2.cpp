// DiodeBridgeStage1975's solver with fused multiply-adds; only called where
// cpuHasAvx2Fma() holds. ScalarFmaOps and LaneFmaOps are types of their own,
// so these instantiations never stand in for the baseline ones.
#include "dsp/circuits/circuit_fma_solvers.h"
#include "dsp/circuits/diode_bridge_stage_1975_solver.h"

namespace brunmoor::dsp::circuit {

double diodeBridgeSampleFma(DiodeBridgeStage1975* stage, double x) noexcept {
    DiodeBridgeStage1975* self[1] = {stage};
    return DiodeBridgeStage1975::processLanes<ScalarFmaOps>(self, x);
}

lanes::V diodeBridgeLanesFma(DiodeBridgeStage1975* const* stages, lanes::V x) noexcept {
    return DiodeBridgeStage1975::processLanes<LaneFmaOps>(stages, x);
}

}  // namespace brunmoor::dsp::circuit
