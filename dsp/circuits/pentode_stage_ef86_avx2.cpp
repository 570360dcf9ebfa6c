// PentodeStageEF86's solver with fused multiply-adds; only called where
// cpuHasAvx2Fma() holds. ScalarFmaOps and LaneFmaOps are types of their own,
// so these instantiations never stand in for the baseline ones.
#include "dsp/circuits/circuit_fma_solvers.h"
#include "dsp/circuits/pentode_stage_ef86_solver.h"

namespace brunmoor::dsp::circuit {

double pentodeSampleFma(PentodeStageEF86* stage, double vin) noexcept {
    PentodeStageEF86* self[1] = {stage};
    return PentodeStageEF86::processLanes<ScalarFmaOps>(self, vin);
}

lanes::V pentodeLanesFma(PentodeStageEF86* const* stages, lanes::V vin) noexcept {
    return PentodeStageEF86::processLanes<LaneFmaOps>(stages, vin);
}

}  // namespace brunmoor::dsp::circuit
