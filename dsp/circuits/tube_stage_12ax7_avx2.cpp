// TubeStage12AX7's solver with fused multiply-adds; only called where
// cpuHasAvx2Fma() holds. ScalarFmaOps and LaneFmaOps are types of their own,
// so these instantiations never stand in for the baseline ones.
#include "dsp/circuits/circuit_fma_solvers.h"
#include "dsp/circuits/tube_stage_12ax7_solver.h"

namespace brunmoor::dsp::circuit {

double triodeSampleFma(TubeStage12AX7* stage, double vin) noexcept {
    TubeStage12AX7* self[1] = {stage};
    return TubeStage12AX7::processLanes<ScalarFmaOps>(self, vin);
}

lanes::V triodeLanesFma(TubeStage12AX7* const* stages, lanes::V vin) noexcept {
    return TubeStage12AX7::processLanes<LaneFmaOps>(stages, vin);
}

}  // namespace brunmoor::dsp::circuit
