#pragma once
// One-pole glide of a control value towards its target.

#include <algorithm>
#include <cmath>

namespace brunmoor::dsp {

class OnePoleSmoother {
public:
    // Coefficient for a time constant in seconds at a rate in Hz.
    void setTimeConstant(double seconds, double sampleRate) noexcept {
        alpha_ = 1.0 - std::exp(-1.0 / std::max(seconds * sampleRate, 1.0));
    }

    double next() noexcept {
        if (!active_) return target_;
        current_ += alpha_ * (target_ - current_);
        if (std::fabs(target_ - current_) <= 1e-6 * std::max(std::fabs(target_), 1.0)) {
            current_ = target_;
            active_ = false;
        }
        return current_;
    }

    void retarget(double v) noexcept {
        target_ = v;
        active_ = std::fabs(v - current_) > 1e-7;
    }

    void snap(double v) noexcept {
        current_ = target_ = v;
        active_ = false;
    }

    double alpha() const noexcept { return alpha_; }
    double current() const noexcept { return current_; }
    double target() const noexcept { return target_; }
    bool active() const noexcept { return active_; }

private:
    double alpha_ = 1.0;
    double current_ = 0.0;
    double target_ = 0.0;
    bool active_ = false;
};

}  // namespace brunmoor::dsp
