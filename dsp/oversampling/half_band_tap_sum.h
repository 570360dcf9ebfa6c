#pragma once

// Inner sum of the linear-phase half-band filters: the N odd side taps of a
// symmetric half-band FIR, evaluated pairwise over a contiguous window.

namespace brunmoor::dsp::detail {

// Returns sum_{i<n} h[i] * (w[n-1-i] + w[n+i]) for a window w of 2n samples
// (w[0] newest). The two samples of each symmetric pair are added before the
// multiply, so only n products are formed.
using HalfBandTapSumFn = double (*)(const double* h, const double* w, int n) noexcept;

double halfBandTapSumScalar(const double* h, const double* w, int n) noexcept;
double halfBandTapSumSse2(const double* h, const double* w, int n) noexcept;
// Needs AVX2 and FMA; call only when cpuHasAvx2Fma() is true.
double halfBandTapSumAvx2(const double* h, const double* w, int n) noexcept;

// The same sums with n fixed when compiled (n = N), so the loops unroll and
// the tail loops vanish; each gives the bits of its run-time-n twin.
// Instantiated for the oversampler's stage lengths (48 and 20).
template <int N>
using HalfBandTapSumFixedFn = double (*)(const double* h, const double* w) noexcept;

template <int N>
double halfBandTapSumSse2Fixed(const double* h, const double* w) noexcept;
// Needs AVX2 and FMA, as halfBandTapSumAvx2.
template <int N>
double halfBandTapSumAvx2Fixed(const double* h, const double* w) noexcept;

template <int N>
HalfBandTapSumFixedFn<N> selectHalfBandTapSumFixed() noexcept;

// Two fixed-count sums at once, as two channels' stages run side by side:
// sL over window wL with taps hL, sR over wR with hR, each with the bits of
// the single sum of the same instruction set.
template <int N>
using HalfBandTapSumPairFn = void (*)(const double* hL, const double* wL, const double* hR, const double* wR,
                                      double& sL, double& sR) noexcept;

template <int N>
void halfBandTapSumSse2FixedPair(const double* hL, const double* wL, const double* hR, const double* wR, double& sL,
                                 double& sR) noexcept;
// Needs AVX2 and FMA, as halfBandTapSumAvx2.
template <int N>
void halfBandTapSumAvx2FixedPair(const double* hL, const double* wL, const double* hR, const double* wR, double& sL,
                                 double& sR) noexcept;

template <int N>
HalfBandTapSumPairFn<N> selectHalfBandTapSumFixedPair() noexcept;

} // namespace brunmoor::dsp::detail
