#pragma once
// The circuit solvers instantiated for the fused multiply-add policies
// (ScalarFmaOps, LaneFmaOps), each defined in its stage's *_avx2.cpp. Call
// them only where cpuHasAvx2Fma() holds (CircuitSimdPath::Fma).

#include "dsp/circuits/circuit_lanes.h"

namespace brunmoor::dsp {

class DiodeBridgeStage1975;
class JilesAthertonCore;
class PentodeStageEF86;
class TubeStage12AX7;

namespace circuit {

double pentodeSampleFma(PentodeStageEF86* stage, double vin) noexcept;
lanes::V pentodeLanesFma(PentodeStageEF86* const* stages, lanes::V vin) noexcept;
double triodeSampleFma(TubeStage12AX7* stage, double vin) noexcept;
lanes::V triodeLanesFma(TubeStage12AX7* const* stages, lanes::V vin) noexcept;
double diodeBridgeSampleFma(DiodeBridgeStage1975* stage, double x) noexcept;
lanes::V diodeBridgeLanesFma(DiodeBridgeStage1975* const* stages, lanes::V x) noexcept;
double coreSampleFma(JilesAthertonCore* core, double H) noexcept;
lanes::V coreLanesFma(JilesAthertonCore* const* cores, lanes::V H) noexcept;

}  // namespace circuit
}  // namespace brunmoor::dsp
