#pragma once
// Per-oversampled-sample kernel of the pure-circuit path: drive channel, tone
// filter at the oversampled rate, then a gentle 1.8 x tanh(x / 1.8) ceiling.

#include "dsp/dsp_math.h"
#include "dsp/multi_topology_drive_channel.h"
#include "dsp/non_linear_zdf_filter.h"

namespace brunmoor::dsp {

struct PureCircuitKernel {
    MultiTopologyDriveChannel& drive;
    NonLinearZdfFilter& filter;
    const double& driveGain;
    const double& hScale;
    const double& morph;

    double operator()(double x) const {
        const double driven = drive.processOversampledSample(x * driveGain, hScale);
        return 1.8 * padeTanh((5.0 / 9.0) * filter.processSamplePrecomputed(driven, morph));
    }
};

}  // namespace brunmoor::dsp
