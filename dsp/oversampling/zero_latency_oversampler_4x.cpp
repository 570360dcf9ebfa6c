/*
 * Runs the 4x and 2x cascades with a kernel that returns its input, so only the half-band stages
 * shape the signal.
 */
#include "dsp/oversampling/zero_latency_oversampler_4x.h"

namespace brunmoor::dsp {

namespace {
struct IdentityKernel {
    double operator()(double x) const noexcept { return x; }
};
} // namespace

double ZeroLatencyOversampler4x::processPhaseAlign4x(double x) noexcept { return process(x, IdentityKernel{}); }

double ZeroLatencyOversampler4x::processPhaseAlign2x(double x) noexcept { return process2x(x, IdentityKernel{}); }

} // namespace brunmoor::dsp
