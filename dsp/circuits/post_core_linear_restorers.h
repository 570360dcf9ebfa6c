#pragma once
// Linear first-order sections after the transformer that give back the
// bandwidth the analog chain took away: the air restorers undo a low-pass
// corner up to a higher pole, the bass restorer lengthens a coupling
// high-pass. Transposed direct form: y = b0*x + z; z = b1*x - a1*y.

namespace brunmoor::dsp {

struct PostCoreLinearAirRestorer {
    double b0_ = 1.0, b1_ = 0.0, a1_ = 0.0, z1_ = 0.0;

    double process(double x) noexcept {
        const double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y;
        return y;
    }
};

struct PostCoreLinearBassRestorer {
    double b0_ = 1.0, b1_ = 0.0, a1_ = 0.0, z1_ = 0.0;

    double process(double x) noexcept {
        const double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y;
        return y;
    }
};

}  // namespace brunmoor::dsp
