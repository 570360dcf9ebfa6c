/*
 * Runs one oversampled sample of two drive channels through two-lane solvers, left in one lane and
 * right in the other. With a preamp, each input passes through its own channel's circuitInput, the
 * paired stage solver and circuitOutput; coreField, the paired core solver and outputFromCore
 * follow. Only the solvers are paired, and the steps around them stay scalar calls on each
 * channel. All state lives in the two channels, which are held by reference and must outlive the
 * pair.
 */
#include "dsp/circuits/stereo_drive_channel_pair.h"

#include "dsp/circuits/circuit_fma_solvers.h"
#include "dsp/circuits/circuit_lanes.h"

namespace brunmoor::dsp {

using circuit::LaneOps;

void StereoDriveChannelPair::coreSample(double hL, double hR, double& bL, double& bR) noexcept {
    JilesAthertonCore* cores[2] = {&l_.iron_.core_, &r_.iron_.core_};
    // One call solves both lanes, so one path has to serve both, and it is the left core's that is
    // read. The stage helpers below choose in the same way.
    const LaneOps::V b = cores[0]->simdPath() == CircuitSimdPath::Fma
                                ? circuit::coreLanesFma(cores, lanes::make(hL, hR))
                                : JilesAthertonCore::processLanes<LaneOps>(cores, lanes::make(hL, hR));
    bL = lanes::left(b);
    bR = lanes::right(b);
}

void StereoDriveChannelPair::pentodeSample(double eL, double eR, double& cL, double& cR) noexcept {
    PentodeStageEF86* stages[2] = {&l_.pentode_, &r_.pentode_};
    const LaneOps::V c = stages[0]->simdPath() == CircuitSimdPath::Fma
                                ? circuit::pentodeLanesFma(stages, lanes::make(eL, eR))
                                : PentodeStageEF86::processLanes<LaneOps>(stages, lanes::make(eL, eR));
    cL = lanes::left(c);
    cR = lanes::right(c);
}

void StereoDriveChannelPair::triodeSample(double eL, double eR, double& cL, double& cR) noexcept {
    TubeStage12AX7* stages[2] = {&l_.triode12ax7_, &r_.triode12ax7_};
    const LaneOps::V c = stages[0]->simdPath() == CircuitSimdPath::Fma
                                ? circuit::triodeLanesFma(stages, lanes::make(eL, eR))
                                : TubeStage12AX7::processLanes<LaneOps>(stages, lanes::make(eL, eR));
    cL = lanes::left(c);
    cR = lanes::right(c);
}

void StereoDriveChannelPair::diodeBridgeSample(double eL, double eR, double& cL, double& cR) noexcept {
    DiodeBridgeStage1975* stages[2] = {&l_.diodeBridge_, &r_.diodeBridge_};
    const LaneOps::V c = stages[0]->simdPath() == CircuitSimdPath::Fma
                                ? circuit::diodeBridgeLanesFma(stages, lanes::make(eL, eR))
                                : DiodeBridgeStage1975::processLanes<LaneOps>(stages, lanes::make(eL, eR));
    cL = lanes::left(c);
    cR = lanes::right(c);
}

void StereoDriveChannelPair::processOversampledSample(double xL, double xR, double hScale, double& yL,
                                                      double& yR) noexcept {
    const int circuit = l_.circuit_;
    // Both lanes run the same instructions, so pairing works only while the two channels use the
    // same circuit. Otherwise each channel takes its own scalar route.
    if (r_.circuit_ != circuit) {
        yL = l_.processOversampledSample(xL, hScale);
        yR = r_.processOversampledSample(xR, hScale);
        return;
    }
    double dL = 0.0, dR = 0.0;
    if (l_.hasPreamp()) {
        const double eL = l_.circuitInput(xL);
        const double eR = r_.circuitInput(xR);
        double cL, cR;
        // The last branch takes any preamp circuit other than the pentode and the triode, so a
        // further circuit needs its own test here or it would run as the diode bridge.
        if (circuit == kCircuitPentode)
            pentodeSample(eL, eR, cL, cR);
        else if (circuit == kCircuitTriode)
            triodeSample(eL, eR, cL, cR);
        else
            diodeBridgeSample(eL, eR, cL, cR);
        dL = l_.circuitOutput(cL);
        dR = r_.circuitOutput(cR);
    }
    const double hL = l_.coreField(dL, hScale);
    const double hR = r_.coreField(dR, hScale);
    double bL, bR;
    coreSample(hL, hR, bL, bR);
    yL = l_.outputFromCore(bL, hScale);
    yR = r_.outputFromCore(bR, hScale);
}

}  // namespace brunmoor::dsp
