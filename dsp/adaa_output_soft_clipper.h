#pragma once
// Minimal stand-in; the full stage replaces this file.
// Antiderivative-anti-aliased soft clipper. This stand-in passes the signal
// through.

namespace brunmoor::dsp {

class AdaaOutputSoftClipper {
public:
    void reset() noexcept {}
    double process(double x) noexcept { return x; }
};

}  // namespace brunmoor::dsp
