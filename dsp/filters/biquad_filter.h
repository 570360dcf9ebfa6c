#pragma once
// Second-order section in transposed direct form II, a0 normalised to 1.

namespace brunmoor::dsp {

struct BiquadFilter {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double z1 = 0.0;
    double z2 = 0.0;

    double process(double x) {
        const double out = b0 * x + z1;
        z1 = b1 * x - a1 * out + z2;
        z2 = b2 * x - a2 * out;
        return out;
    }

    void clear() {
        z1 = 0.0;
        z2 = 0.0;
    }
};

}  // namespace brunmoor::dsp
