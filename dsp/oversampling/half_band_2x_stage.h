#pragma once

#include "dsp/oversampling/half_band_tap_sum.h"

#include <array>

namespace brunmoor::dsp {

namespace detail {

// Modified Bessel function of the first kind, order 0, by its power series
// (at most the terms of orders 0..28).
double bessel_i0(double x) noexcept;

// Kaiser-windowed half-band design: fills h[0..n-1] with the odd side taps
// (h[i] at distance 2i+1 from the centre), scaled so that they sum to 0.25;
// with the implicit centre tap 0.5 the DC gain is 1.
void designHalfBandCoefficients(double beta, int n, double* h) noexcept;

} // namespace detail

// Linear-phase half-band FIR that interpolates or decimates by two. N is the
// number of non-zero side taps per side: the whole filter has 4N-1 taps, 0.5
// at the centre, h[i] at +-(2i+1) and zeros at every other even distance.
//
// Each history is a ring of L = 2N samples stored twice, so the window of
// the last L samples is always contiguous: w[j] = history[pos + j], w[0]
// the newest. After each write the position steps backwards.
template <int N>
class HalfBand2xStage {
public:
    static_assert(N >= 1, "a half-band stage needs at least one side tap");
    static constexpr int kRingLength = 2 * N;

    explicit HalfBand2xStage(double beta) noexcept
        : tapSum_(detail::selectHalfBandTapSumFixed<N>()), tapSumPair_(detail::selectHalfBandTapSumFixedPair<N>()) {
        detail::designHalfBandCoefficients(beta, N, coeffs_.data());
    }

    // Zeroes the histories and positions; the coefficients stay.
    void clear() noexcept {
        up_hist_.fill(0.0);
        down_even_.fill(0.0);
        down_odd_.fill(0.0);
        up_pos_ = 0;
        down_pos_ = 0;
    }

    // One slow-rate sample in, two fast-rate samples out in time order. The
    // delay is N-1 slow-rate samples (2N-2 fast-rate samples).
    void upsample(double x, double& first, double& second) noexcept {
        const double* w = pushUp(x);
        // Half-way between w[N] and w[N-1]; the factor 2 restores the gain
        // of the inserted zeros.
        first = 2.0 * tapSum_(coeffs_.data(), w);
        // Centre tap: 0.5 times the gain of 2 passes the sample unfiltered.
        second = w[N - 1];
        up_pos_ = stepBack(up_pos_);
    }

    // One fast-rate pair in time order in, one slow-rate sample out; delay
    // 2N fast-rate samples.
    double downsample(double even, double odd) noexcept {
        const int p = writePair(even, odd);
        const double* e = down_even_.data() + p;
        const double* o = down_odd_.data() + p;
        return tapSum_(coeffs_.data(), e) + 0.5 * o[N];
    }

    // As downsample with the other polyphase alignment; delay 2N-1
    // fast-rate samples.
    double downsampleOdd(double even, double odd) noexcept {
        const int p = writePair(even, odd);
        const double* e = down_even_.data() + p;
        const double* o = down_odd_.data() + p;
        return tapSum_(coeffs_.data(), o) + 0.5 * e[N - 1];
    }

    // upsample() of the left and the right channel's stage at once, each with
    // the bits of its own call.
    static void upsamplePair(HalfBand2xStage& l, HalfBand2xStage& r, double xl, double xr, double& lFirst,
                             double& lSecond, double& rFirst, double& rSecond) noexcept {
        const double* wl = l.pushUp(xl);
        const double* wr = r.pushUp(xr);
        double sl, sr;
        l.tapSumPair_(l.coeffs_.data(), wl, r.coeffs_.data(), wr, sl, sr);
        lFirst = 2.0 * sl;
        lSecond = wl[N - 1];
        rFirst = 2.0 * sr;
        rSecond = wr[N - 1];
        l.up_pos_ = stepBack(l.up_pos_);
        r.up_pos_ = stepBack(r.up_pos_);
    }

    // downsample() of two channels' stages at once, each with its own bits.
    static void downsamplePair(HalfBand2xStage& l, HalfBand2xStage& r, double lEven, double lOdd, double rEven,
                               double rOdd, double& yl, double& yr) noexcept {
        const int pl = l.writePair(lEven, lOdd);
        const int pr = r.writePair(rEven, rOdd);
        double sl, sr;
        l.tapSumPair_(l.coeffs_.data(), l.down_even_.data() + pl, r.coeffs_.data(), r.down_even_.data() + pr, sl, sr);
        yl = sl + 0.5 * l.down_odd_[pl + N];
        yr = sr + 0.5 * r.down_odd_[pr + N];
    }

private:
    static int stepBack(int pos) noexcept { return pos == 0 ? kRingLength - 1 : pos - 1; }

    // Stores a slow-rate sample in the interpolator's ring and returns its window.
    const double* pushUp(double x) noexcept {
        up_hist_[up_pos_] = x;
        up_hist_[up_pos_ + kRingLength] = x;
        return up_hist_.data() + up_pos_;
    }

    // Stores a pair at the decimator's position, steps the position and
    // returns the position the pair was written at (its window start).
    int writePair(double even, double odd) noexcept {
        const int p = down_pos_;
        down_even_[p] = even;
        down_even_[p + kRingLength] = even;
        down_odd_[p] = odd;
        down_odd_[p + kRingLength] = odd;
        down_pos_ = stepBack(p);
        return p;
    }

    alignas(64) std::array<double, N> coeffs_{};
    alignas(64) std::array<double, 4 * N> up_hist_{};
    alignas(64) std::array<double, 4 * N> down_even_{};
    alignas(64) std::array<double, 4 * N> down_odd_{};
    int up_pos_ = 0;
    int down_pos_ = 0;
    detail::HalfBandTapSumFixedFn<N> tapSum_;
    detail::HalfBandTapSumPairFn<N> tapSumPair_;
};

} // namespace brunmoor::dsp
