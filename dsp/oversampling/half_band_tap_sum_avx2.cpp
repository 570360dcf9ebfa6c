// Compiled with -mavx2 -mfma; the engine reaches it only through selectHalfBandTapSumFixed()
// on processors that have both.
#include "dsp/oversampling/half_band_tap_sum.h"

#include <immintrin.h>

namespace brunmoor::dsp::detail {

namespace {
// (a, b, c, d) -> (d, c, b, a)
[[gnu::always_inline]] inline __m256d reversed(__m256d v) noexcept { return _mm256_permute4x64_pd(v, 0x1B); }

// The products of the first n - n % 4 taps in four lanes, and how many taps
// that covered. Shared by every form below, so all give the same bits.
[[gnu::always_inline]] inline int avx2Accumulate(const double* h, const double* w, int n, __m256d& acc) noexcept {
    __m256d acc0 = _mm256_setzero_pd();
    __m256d acc1 = _mm256_setzero_pd();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256d lo0 = reversed(_mm256_loadu_pd(w + n - 4 - i));
        const __m256d lo1 = reversed(_mm256_loadu_pd(w + n - 8 - i));
        const __m256d s0 = _mm256_add_pd(lo0, _mm256_loadu_pd(w + n + i));
        const __m256d s1 = _mm256_add_pd(lo1, _mm256_loadu_pd(w + n + i + 4));
        acc0 = _mm256_fmadd_pd(_mm256_loadu_pd(h + i), s0, acc0);
        acc1 = _mm256_fmadd_pd(_mm256_loadu_pd(h + i + 4), s1, acc1);
    }
    for (; i + 4 <= n; i += 4) {
        const __m256d lo = reversed(_mm256_loadu_pd(w + n - 4 - i));
        const __m256d s = _mm256_add_pd(lo, _mm256_loadu_pd(w + n + i));
        acc0 = _mm256_fmadd_pd(_mm256_loadu_pd(h + i), s, acc0);
    }
    acc = _mm256_add_pd(acc0, acc1);
    return i;
}

[[gnu::always_inline]] inline double avx2TapSum(const double* h, const double* w, int n) noexcept {
    __m256d acc;
    int i = avx2Accumulate(h, w, n, acc);
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(acc), _mm256_extractf128_pd(acc, 1));
    double sum = _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
    for (; i < n; ++i) {
        sum += h[i] * (w[n - 1 - i] + w[n + i]);
    }
    return sum;
}

} // namespace

double halfBandTapSumAvx2(const double* h, const double* w, int n) noexcept { return avx2TapSum(h, w, n); }

template <int N>
double halfBandTapSumAvx2Fixed(const double* h, const double* w) noexcept {
    return avx2TapSum(h, w, N);
}

// Each channel's lanes are folded as in avx2TapSum ((0 + 2) + (1 + 3)), the
// two channels in one register.
template <int N>
void halfBandTapSumAvx2FixedPair(const double* hL, const double* wL, const double* hR, const double* wR, double& sL,
                                 double& sR) noexcept {
    static_assert(N % 4 == 0, "no scalar tail: every tap is in the lanes");
    __m256d accL, accR;
    avx2Accumulate(hL, wL, N, accL);
    avx2Accumulate(hR, wR, N, accR);
    const __m256d halves =
        _mm256_add_pd(_mm256_permute2f128_pd(accL, accR, 0x20), _mm256_permute2f128_pd(accL, accR, 0x31));
    const __m256d sums = _mm256_hadd_pd(halves, halves);
    sL = _mm256_cvtsd_f64(sums);
    sR = _mm_cvtsd_f64(_mm256_extractf128_pd(sums, 1));
}

template double halfBandTapSumAvx2Fixed<48>(const double*, const double*) noexcept;
template void halfBandTapSumAvx2FixedPair<48>(const double*, const double*, const double*, const double*, double&,
                                              double&) noexcept;
template void halfBandTapSumAvx2FixedPair<20>(const double*, const double*, const double*, const double*, double&,
                                              double&) noexcept;
template double halfBandTapSumAvx2Fixed<20>(const double*, const double*) noexcept;

} // namespace brunmoor::dsp::detail
