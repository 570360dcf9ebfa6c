#pragma once
// Per-oversampled-sample kernel of the reverb path: the mid signal through the
// left drive channel, with this sample's drive gain and iron amount.

#include "dsp/circuits/multi_topology_drive_channel.h"

namespace brunmoor::dsp {

struct TankDriveKernel {
    MultiTopologyDriveChannel& drive;
    const double& driveGain;
    const double& hScale;

    double operator()(double x) const { return drive.processOversampledSample(x * driveGain, hScale); }
};

}  // namespace brunmoor::dsp
