// JilesAthertonCore's solver with fused multiply-adds; only called where
// cpuHasAvx2Fma() holds. ScalarFmaOps and LaneFmaOps are types of their own,
// so these instantiations never stand in for the baseline ones.
#include "dsp/circuits/circuit_fma_solvers.h"
#include "dsp/circuits/jiles_atherton_core_solver.h"

namespace brunmoor::dsp::circuit {

double coreSampleFma(JilesAthertonCore* core, double H) noexcept {
    JilesAthertonCore* self[1] = {core};
    return JilesAthertonCore::processLanes<ScalarFmaOps>(self, H);
}

lanes::V coreLanesFma(JilesAthertonCore* const* cores, lanes::V H) noexcept {
    return JilesAthertonCore::processLanes<LaneFmaOps>(cores, H);
}

}  // namespace brunmoor::dsp::circuit
