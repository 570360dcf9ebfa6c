#pragma once
// The two channels of the pure-circuit path run side by side: the same
// oversampled sample of the left and the right drive channel computed at
// once, each channel's values in one lane of an SSE2 register. Each
// channel's result and state are bit for bit those of its own
// processOversampledSample; the pair only saves time, since the circuits'
// solvers are chains of divisions and square roots that two lanes share.

#include "dsp/circuits/multi_topology_drive_channel.h"

namespace brunmoor::dsp {

class StereoDriveChannelPair {
public:
    StereoDriveChannelPair(MultiTopologyDriveChannel& left, MultiTopologyDriveChannel& right) noexcept
        : l_(left), r_(right) {}

    // One oversampled sample of each channel, as left.processOversampledSample(xL, hScale)
    // and right.processOversampledSample(xR, hScale).
    void processOversampledSample(double xL, double xR, double hScale, double& yL, double& yR) noexcept;

private:
    // The stages of both channels, each as its scalar processSample.
    void pentodeSample(double eL, double eR, double& cL, double& cR) noexcept;
    void triodeSample(double eL, double eR, double& cL, double& cR) noexcept;
    void diodeBridgeSample(double eL, double eR, double& cL, double& cR) noexcept;
    void coreSample(double hL, double hR, double& bL, double& bR) noexcept;

    MultiTopologyDriveChannel& l_;
    MultiTopologyDriveChannel& r_;
};

}  // namespace brunmoor::dsp
