/*
 * Carries the previous input and its antiderivative from call to call, so each signal needs its
 * own instance.
 */
#include "dsp/filters/adaa_output_soft_clipper.h"

#include <cmath>

namespace brunmoor::dsp {

double AdaaOutputSoftClipper::curve(double x) {
    return x / std::sqrt(1.0 + kCurve * x * x);
}

double AdaaOutputSoftClipper::antiderivative(double x) {
    const double x2 = x * x;
    // Equals (sqrt(1 + c x^2) - 1) / c, rewritten to avoid cancellation near zero.
    return x2 / (1.0 + std::sqrt(1.0 + kCurve * x2));
}

double AdaaOutputSoftClipper::process(double x) {
    const double fx = antiderivative(x);
    const double dx = x - prevX_;
    const double y = std::abs(dx) > kMinStep ? (fx - prevF_) / dx : curve(0.5 * (x + prevX_));
    prevX_ = x;
    prevF_ = fx;
    return y;
}

}  // namespace brunmoor::dsp
