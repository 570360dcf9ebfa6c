#pragma once

#include <array>

namespace brunmoor::dsp {

// Fixed coefficient sets of the polyphase allpass half-bands: ascending
// coefficients dealt alternately to the two branches, the smallest to
// branch 0. Only the sizes below exist.
template <int N>
struct PolyphaseAllpassCoefficients;

// Twelve coefficients: more than 100 dB of rejection above 0.26 of the fast rate.
template <>
struct PolyphaseAllpassCoefficients<6> {
    static constexpr std::array<double, 6> kBranch0{0.036681502163648017, 0.27463175937945444,
                                                    0.5610989697879195,   0.769741833863227,
                                                    0.8922608180038789,   0.9620945483780841};
    static constexpr std::array<double, 6> kBranch1{0.13654762463195794, 0.4231386174365671,
                                                    0.6775400499741618,  0.8398896248496389,
                                                    0.9315419599631839,  0.9878163707328959};
};

// Six coefficients: about 29.5 dB at 0.26 of the fast rate, 46 dB at 0.45.
template <>
struct PolyphaseAllpassCoefficients<3> {
    static constexpr std::array<double, 3> kBranch0{0.07711507983241622, 0.4599545198946583,
                                                    0.8590884948242539};
    static constexpr std::array<double, 3> kBranch1{0.24517915684229605, 0.6725402137122585,
                                                    0.9666563224810412};
};

// Half-band interpolator and decimator by two with no bulk delay: two
// parallel chains of first-order allpass sections,
//   H(z) = 0.5 * (A0(z^2) + z^-1 * A1(z^2)),
// each section (a + z^-1) / (1 + a z^-1) at the stage's slow rate. Gain is
// exactly 1 at DC. Interpolator and decimator share the coefficients but
// keep separate states.
template <int N>
class PolyphaseAllpassHalfBand2x {
public:
    PolyphaseAllpassHalfBand2x() noexcept
        : a0_(PolyphaseAllpassCoefficients<N>::kBranch0), a1_(PolyphaseAllpassCoefficients<N>::kBranch1) {}

    // Zeroes every section state; the coefficients stay.
    void clear() noexcept {
        upZ0_.fill(0.0);
        upZ1_.fill(0.0);
        dnZ0_.fill(0.0);
        dnZ1_.fill(0.0);
    }

    // One slow-rate sample in, two fast-rate samples (first, second) out in
    // time order.
    void upsample(double x, double& first, double& second) noexcept {
        first = runBranch(a0_, upZ0_, x);
        second = runBranch(a1_, upZ1_, x);
    }

    // One fast-rate pair in time order in, one slow-rate sample out.
    double downsample(double first, double second) noexcept {
        const double p = runBranch(a0_, dnZ0_, second);
        const double q = runBranch(a1_, dnZ1_, first);
        return 0.5 * (p + q);
    }

private:
    // Sections in array order; each output feeds the next section.
    static double runBranch(const std::array<double, N>& a, std::array<double, N>& z, double u) noexcept {
        for (int k = 0; k < N; ++k) {
            const double y = a[k] * u + z[k];
            z[k] = u - a[k] * y;
            u = y;
        }
        return u;
    }

    std::array<double, N> a0_;
    std::array<double, N> a1_;
    std::array<double, N> upZ0_{};
    std::array<double, N> upZ1_{};
    std::array<double, N> dnZ0_{};
    std::array<double, N> dnZ1_{};
};

} // namespace brunmoor::dsp
