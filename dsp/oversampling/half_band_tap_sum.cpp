/*
 * Computes the folded tap sum of a symmetric FIR, one tap at a time in plain code or in pairs of
 * lanes with SSE2, and chooses between SSE2 and AVX2 for tap counts fixed when compiled. One
 * inlined SSE2 body serves the run-time, fixed and paired entry points. The select functions test
 * the processor on each call and hand back a plain function pointer, so a caller can choose once
 * and then call through it.
 */
#include "dsp/oversampling/half_band_tap_sum.h"

#include "dsp/cpu_features.h"

#include <emmintrin.h>

namespace brunmoor::dsp::detail {

// Adds strictly in tap order, so its rounding can differ from the lane-wise sums below. n = 0
// gives 0.0.
double halfBandTapSumScalar(const double* h, const double* w, int n) noexcept {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += h[i] * (w[n - 1 - i] + w[n + i]);
    }
    return sum;
}

namespace {

// Shared by the run-time and the fixed tap counts, so both give the same bits.
[[gnu::always_inline]] inline double sse2TapSum(const double* h, const double* w, int n) noexcept {
    // Two accumulators hide the latency of the adds. The older half of the
    // window (w[n+i]...) is read forwards, the newer half (w[n-1-i]...)
    // backwards: a two-lane load one element early, then swapped.
    __m128d acc0 = _mm_setzero_pd();
    __m128d acc1 = _mm_setzero_pd();
    int i = 0;
    // For n = 20 this runs five times and leaves the later loops nothing; its lowest load, at i =
    // 16, is w + 0, the start of the window.
    for (; i + 4 <= n; i += 4) {
        __m128d lo0 = _mm_loadu_pd(w + n - 2 - i);
        __m128d lo1 = _mm_loadu_pd(w + n - 4 - i);
        // Lane 0 must hold w[n-1-i] to pair with w[n+i] and h[i].
        lo0 = _mm_shuffle_pd(lo0, lo0, 1);
        lo1 = _mm_shuffle_pd(lo1, lo1, 1);
        const __m128d s0 = _mm_add_pd(lo0, _mm_loadu_pd(w + n + i));
        const __m128d s1 = _mm_add_pd(lo1, _mm_loadu_pd(w + n + i + 2));
        acc0 = _mm_add_pd(acc0, _mm_mul_pd(_mm_loadu_pd(h + i), s0));
        acc1 = _mm_add_pd(acc1, _mm_mul_pd(_mm_loadu_pd(h + i + 2), s1));
    }
    for (; i + 2 <= n; i += 2) {
        __m128d lo = _mm_loadu_pd(w + n - 2 - i);
        lo = _mm_shuffle_pd(lo, lo, 1);
        const __m128d s = _mm_add_pd(lo, _mm_loadu_pd(w + n + i));
        acc0 = _mm_add_pd(acc0, _mm_mul_pd(_mm_loadu_pd(h + i), s));
    }
    const __m128d acc = _mm_add_pd(acc0, acc1);
    // Folds the two lanes into one: low plus high.
    double sum = _mm_cvtsd_f64(_mm_add_sd(acc, _mm_unpackhi_pd(acc, acc)));
    for (; i < n; ++i) {
        sum += h[i] * (w[n - 1 - i] + w[n + i]);
    }
    return sum;
}

} // namespace

double halfBandTapSumSse2(const double* h, const double* w, int n) noexcept { return sse2TapSum(h, w, n); }

template <int N>
double halfBandTapSumSse2Fixed(const double* h, const double* w) noexcept {
    return sse2TapSum(h, w, N);
}

template <int N>
HalfBandTapSumFixedFn<N> selectHalfBandTapSumFixed() noexcept {
    // The AVX2 pointer leaves here only when the processor test passes.
    return cpuHasAvx2Fma() ? &halfBandTapSumAvx2Fixed<N> : &halfBandTapSumSse2Fixed<N>;
}

template <int N>
void halfBandTapSumSse2FixedPair(const double* hL, const double* wL, const double* hR, const double* wR, double& sL,
                                 double& sR) noexcept {
    sL = sse2TapSum(hL, wL, N);
    sR = sse2TapSum(hR, wR, N);
}

template <int N>
HalfBandTapSumPairFn<N> selectHalfBandTapSumFixedPair() noexcept {
    return cpuHasAvx2Fma() ? &halfBandTapSumAvx2FixedPair<N> : &halfBandTapSumSse2FixedPair<N>;
}

// The bodies are not in the header, so another tap count needs its own instantiations here and,
// for the selectors, in the AVX2 source.
template double halfBandTapSumSse2Fixed<48>(const double*, const double*) noexcept;
template double halfBandTapSumSse2Fixed<20>(const double*, const double*) noexcept;
template HalfBandTapSumFixedFn<48> selectHalfBandTapSumFixed<48>() noexcept;
template HalfBandTapSumFixedFn<20> selectHalfBandTapSumFixed<20>() noexcept;
template void halfBandTapSumSse2FixedPair<48>(const double*, const double*, const double*, const double*, double&,
                                              double&) noexcept;
template void halfBandTapSumSse2FixedPair<20>(const double*, const double*, const double*, const double*, double&,
                                              double&) noexcept;
template HalfBandTapSumPairFn<48> selectHalfBandTapSumFixedPair<48>() noexcept;
template HalfBandTapSumPairFn<20> selectHalfBandTapSumFixedPair<20>() noexcept;

} // namespace brunmoor::dsp::detail
