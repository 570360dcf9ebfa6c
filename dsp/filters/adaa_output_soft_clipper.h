#pragma once
// Soft clipper with first-order antiderivative anti-aliasing. The curve is
// f(x) = x / sqrt(1 + c x^2), which approaches +-1.8 (c = 25/81); the output
// is the difference quotient of its antiderivative between successive inputs.

namespace brunmoor::dsp {

class AdaaOutputSoftClipper {
public:
    static constexpr double kCurve = 25.0 / 81.0;
    // Below this input step the difference quotient is replaced by the curve
    // at the midpoint.
    static constexpr double kMinStep = 1e-5;

    void reset() {
        prevX_ = 0.0;
        prevF_ = 0.0;
    }

    double process(double x);

    // The static curve and its antiderivative.
    static double curve(double x);
    static double antiderivative(double x);

private:
    double prevX_ = 0.0;
    double prevF_ = 0.0;
};

}  // namespace brunmoor::dsp
