#pragma once
// Per-oversampled-sample kernel of the pure-circuit path: drive channel, tone
// filter at the oversampled rate, then a gentle 1.8 x tanh(x / 1.8) ceiling.

#include "dsp/dsp_math.h"
#include "dsp/circuits/multi_topology_drive_channel.h"
#include "dsp/filters/non_linear_zdf_filter.h"
#include "dsp/circuits/stereo_drive_channel_pair.h"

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

// PureCircuitKernel for both channels at once: the drive channels run as a
// pair, the filters and the ceiling as pairs of lanes with each channel's
// bits.
struct StereoPureCircuitKernel {
    StereoDriveChannelPair& drive;
    NonLinearZdfFilter& filterL;
    NonLinearZdfFilter& filterR;
    const double& driveGain;
    const double& hScale;
    const double& morph;

    void operator()(double xL, double xR, double& yL, double& yR) const {
        double dL, dR;
        drive.processOversampledSample(xL * driveGain, xR * driveGain, hScale, dL, dR);
        double fL, fR;
        NonLinearZdfFilter::processPairPrecomputed(filterL, filterR, dL, dR, morph, fL, fR);
        double cL = (5.0 / 9.0) * fL, cR = (5.0 / 9.0) * fR;
        padeTanhPair(cL, cR);
        yL = 1.8 * cL;
        yR = 1.8 * cR;
    }
};

}  // namespace brunmoor::dsp
