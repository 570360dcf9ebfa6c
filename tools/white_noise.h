#pragma once
// Deterministic white noise in -1..1 (xorshift32), for test signals that must
// come out the same on every run and machine.
#include <cstdint>

namespace orvalis_tools {

class WhiteNoise {
public:
    explicit WhiteNoise(std::uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483647.5 - 1.0;
    }

private:
    std::uint32_t state_;
};

}  // namespace orvalis_tools
