/*
 * Checks the half-band filters behind the oversampler from the bottom up: the Bessel function, the
 * coefficient design, the tap sums for each instruction set, the 2x stages and finally the
 * complete 2x and 4x paths. The reference for a stage is a plain convolution with the full filter
 * rebuilt from its side taps. Stages and oversamplers keep history between calls, so tests that
 * need a clean start build their own instances. Vector code is compared within a tolerance where
 * rounding may differ, and bit for bit where the operations must match.
 */
#include "dsp/oversampling/half_band_tap_sum.h"
#include "dsp/cpu_features.h"
#include "dsp/oversampling/oversampler_4x.h"
#include "oversampler_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace brunmoor::dsp;
using namespace oversampler_test;

namespace {

// With a kernel that changes nothing, the oversampler's output shows the response of its filters
// alone.
const auto kIdentity = [](double x) { return x; };

// A fixed seed repeats the same signal on every run, so a failure can be reproduced.
std::vector<double> randomSignal(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x) v = dist(rng);
    return x;
}

// The whole 4N-1-tap filter the N side taps stand for: 0.5 at the centre
// (index 2N-1), h[i] at distance 2i+1 on either side.
template <int N>
std::vector<double> fullHalfBand(double beta) {
    std::array<double, N> h{};
    detail::designHalfBandCoefficients(beta, N, h.data());
    // The farthest tap lies 2N-1 from the centre, which gives indices 0 to 4N-2: 191 taps for N =
    // 48 and 79 for N = 20.
    std::vector<double> g(4 * N - 1, 0.0);
    const int c = 2 * N - 1;
    g[c] = 0.5;
    // Taps at even distances from the centre stay zero. For N = 2 the filter reads h1, 0, h0, 0.5,
    // h0, 0, h1.
    for (int i = 0; i < N; ++i) {
        g[c - (2 * i + 1)] = h[i];
        g[c + (2 * i + 1)] = h[i];
    }
    return g;
}

// Plain linear convolution, no rings.
std::vector<double> convolve(const std::vector<double>& g, const std::vector<double>& s) {
    std::vector<double> r(s.size(), 0.0);
    for (std::size_t t = 0; t < s.size(); ++t) {
        // Stopping at k <= t treats everything before the first sample as silence, matching a new
        // stage with empty history.
        for (std::size_t k = 0; k < g.size() && k <= t; ++k) r[t] += g[k] * s[t - k];
    }
    return r;
}

// Runs a stage for many ring wraps against plain convolutions with its full
// filter: the interpolator is 2 x (filter * zero-stuffed input), the even
// decimator keeps the even outputs of (filter * stream), the odd one the odd.
template <int N>
void expectStageMatchesPlainConvolution(double beta) {
    SCOPED_TRACE("N = " + std::to_string(N));
    const auto g = fullHalfBand<N>(beta);
    const std::size_t slow = 20 * 2 * N;
    const auto x = randomSignal(slow, 7);
    const auto stream = randomSignal(2 * slow, 11);

    // Zeros between the inputs halve the level, which is why the interpolator is compared with
    // twice this convolution.
    std::vector<double> stuffed(2 * slow, 0.0);
    for (std::size_t n = 0; n < slow; ++n) stuffed[2 * n] = x[n];
    const auto up = convolve(g, stuffed);
    const auto down = convolve(g, stream);

    // Three separate stages, because each call pushes samples into a stage's history and sharing
    // one would mix the streams.
    HalfBand2xStage<N> interp(beta), even(beta), odd(beta);
    double worst = 0.0;
    for (std::size_t n = 0; n < slow; ++n) {
        double first = 0.0, second = 0.0;
        interp.upsample(x[n], first, second);
        worst = std::max(worst, std::fabs(first - 2.0 * up[2 * n]));
        // Here just the centre tap, at odd index 2N-1, meets real inputs; the rest meet stuffed
        // zeros. The second output is therefore x[n - N + 1], a pure delay, while the first comes
        // from the side taps.
        worst = std::max(worst, std::fabs(second - 2.0 * up[2 * n + 1]));
        worst = std::max(worst, std::fabs(even.downsample(stream[2 * n], stream[2 * n + 1]) - down[2 * n]));
        // Both decimators take the same pair but keep different phases. The even one puts its side
        // taps on even samples and its centre on an odd one; the odd one does the reverse and so
        // answers one fast sample later in the stream.
        worst = std::max(worst, std::fabs(odd.downsampleOdd(stream[2 * n], stream[2 * n + 1]) - down[2 * n + 1]));
    }
    EXPECT_LT(worst, 1e-13);
}

} // namespace

TEST(BesselI0, MatchesReferenceValues) {
    struct Case { double x; double i0; };
    const Case cases[] = {
        {0.0, 1.0},
        {1.0, 1.2660658777520083356},
        {5.0, 27.239871823604446895},
        {12.6, 33676.811269167568165},
        {13.4, 72630.582569122313082},
    };
    for (const auto& c : cases) {
        // The references run from 1 to about 72630, so the ratio is checked to keep the error
        // relative.
        EXPECT_NEAR(detail::bessel_i0(c.x) / c.i0, 1.0, 1e-14) << "x = " << c.x;
    }
    // I0(1000) itself is beyond the range of a double, so this asks for a finite result, not an
    // accurate one.
    EXPECT_TRUE(std::isfinite(detail::bessel_i0(1e3)));
}

TEST(HalfBandDesign, GivesTheReferenceCoefficientsAndUnityDcGain) {
    struct Case { int n; double beta; double h0; double h1; };
    // An untapered half-band filter has 1/pi = 0.3183 and -1/(3 pi) = -0.1061 here; the design's
    // taper pulls both slightly towards zero.
    const Case cases[] = {{48, 13.4, 0.3180874, -0.1054374}, {20, 12.6, 0.3171095, -0.1025516}};
    for (const auto& c : cases) {
        std::vector<double> h(c.n);
        detail::designHalfBandCoefficients(c.beta, c.n, h.data());
        // 5e-8 is half a unit in the last digit of the seven-digit references.
        EXPECT_NEAR(h[0], c.h0, 5e-8) << "N = " << c.n;
        EXPECT_NEAR(h[1], c.h1, 5e-8) << "N = " << c.n;
        double side = 0.0;
        for (double v : h) side += v;
        EXPECT_NEAR(side, 0.25, 1e-15) << "one side sums to a quarter, so with the 0.5 centre DC gain is 1";
    }
}

TEST(HalfBandTapSum, EveryInstructionSetVariantAgreesWithTheScalarSum) {
    std::vector<detail::HalfBandTapSumFn> variants{&detail::halfBandTapSumSse2};
    // Running AVX2 or FMA code on a processor without it would crash the test, so the variant
    // joins only after the check.
    if (cpuHasAvx2Fma()) variants.push_back(&detail::halfBandTapSumAvx2);
    // The small odd counts leave remainders that do not fill a vector; 20 and 48 are the sizes the
    // stages use.
    for (int n : {1, 2, 3, 5, 7, 20, 48}) {
        const auto h = randomSignal(n, 3u + n);
        // The window holds two samples per side tap, one from either side of the centre.
        const auto w = randomSignal(2 * n, 5u + n);
        const double expected = detail::halfBandTapSumScalar(h.data(), w.data(), n);
        for (auto fn : variants) {
            // Variants add in a different order and FMA rounds once instead of twice, so the last
            // bits may differ from the scalar sum.
            EXPECT_NEAR(fn(h.data(), w.data(), n), expected, 1e-14) << "n = " << n;
        }
    }
}

template <int N>
void expectFixedTapCountGivesTheBitsOfTheRunTimeCount() {
    const auto h = randomSignal(N, 7u + N);
    const auto w = randomSignal(2 * N, 11u + N);
    // Equality is exact here: the fixed count may unroll the loop but must keep the order of
    // operations, or results would depend on which form is called.
    EXPECT_EQ(detail::halfBandTapSumSse2Fixed<N>(h.data(), w.data()), detail::halfBandTapSumSse2(h.data(), w.data(), N))
        << "N = " << N;
    if (cpuHasAvx2Fma()) {
        EXPECT_EQ(detail::halfBandTapSumAvx2Fixed<N>(h.data(), w.data()),
                  detail::halfBandTapSumAvx2(h.data(), w.data(), N))
            << "N = " << N;
    }
}

TEST(HalfBandTapSum, AFixedTapCountGivesTheBitsOfTheRunTimeCount) {
    expectFixedTapCountGivesTheBitsOfTheRunTimeCount<48>();
    expectFixedTapCountGivesTheBitsOfTheRunTimeCount<20>();
}

// Two channels' sums taken together (as the stereo oversamplers do) give each
// channel the bits of its own sum, with different taps and windows per side.
template <int N>
void expectPairGivesEachChannelItsOwnBits() {
    // Taps and windows differ between left and right, so crossed or shared channel data would show
    // up.
    const auto hL = randomSignal(N, 13u + N), hR = randomSignal(N, 17u + N);
    const auto wL = randomSignal(2 * N, 19u + N), wR = randomSignal(2 * N, 23u + N);
    // Each pair function is matched with the single one of the same instruction set, since bits
    // may differ between sets.
    struct Variant {
        detail::HalfBandTapSumPairFn<N> pair;
        detail::HalfBandTapSumFixedFn<N> single;
    };
    std::vector<Variant> variants{{&detail::halfBandTapSumSse2FixedPair<N>, &detail::halfBandTapSumSse2Fixed<N>}};
    if (cpuHasAvx2Fma()) variants.push_back({&detail::halfBandTapSumAvx2FixedPair<N>, &detail::halfBandTapSumAvx2Fixed<N>});
    for (const Variant& v : variants) {
        double sL = 0.0, sR = 0.0;
        v.pair(hL.data(), wL.data(), hR.data(), wR.data(), sL, sR);
        EXPECT_EQ(sL, v.single(hL.data(), wL.data())) << "N = " << N;
        EXPECT_EQ(sR, v.single(hR.data(), wR.data())) << "N = " << N;
    }
}

TEST(HalfBandTapSum, APairGivesEachChannelTheBitsOfItsOwnSum) {
    expectPairGivesEachChannelItsOwnBits<48>();
    expectPairGivesEachChannelItsOwnBits<20>();
}

TEST(HalfBand2xStage, MatchesPlainConvolutionAcrossManyRingWraps) {
    expectStageMatchesPlainConvolution<48>(Oversampler4x::kStage1Beta);
    expectStageMatchesPlainConvolution<20>(Oversampler4x::kStage2Beta);
}

TEST(HalfBand2xStage, FrequencyResponsesReachTheDesignedLevels) {
    // Frequencies in cycles per fast-rate sample; each row bounds the
    // magnitude over a band.
    const auto up48 = interpolatorResponse(100, [s = HalfBand2xStage<48>(13.4)](double x, double& a, double& b) mutable {
        s.upsample(x, a, b);
    });
    // The decimator helper gets a factory instead of a stage, so each call of it yields one with
    // empty history.
    const auto even48 = decimatorResponse(100, [] {
        return [s = HalfBand2xStage<48>(13.4)](double e, double o) mutable { return s.downsample(e, o); };
    });
    const auto odd48 = decimatorResponse(100, [] {
        return [s = HalfBand2xStage<48>(13.4)](double e, double o) mutable { return s.downsampleOdd(e, o); };
    });
    const auto up20 = interpolatorResponse(50, [s = HalfBand2xStage<20>(12.6)](double x, double& a, double& b) mutable {
        s.upsample(x, a, b);
    });
    const auto even20 = decimatorResponse(50, [] {
        return [s = HalfBand2xStage<20>(12.6)](double e, double o) mutable { return s.downsample(e, o); };
    });

    struct Row { const char* what; const std::vector<double>* h; double fLo, fHi, minDb, maxDb; };
    // A half-band response has gain one half at 0.25, or -6.02 dB. The -400 dB minimum leaves
    // stopband rows without a practical lower bound, as nulls may go very deep. The shorter filter
    // falls off more slowly, so its stopband row starts at 0.30 instead of 0.28.
    const Row rows[] = {
        {"191 taps up: flat passband", &up48, 0.0, 0.23, -0.001, 0.001},
        {"191 taps even down: flat passband", &even48, 0.0, 0.23, -0.001, 0.001},
        {"191 taps odd down: flat passband", &odd48, 0.0, 0.23, -0.001, 0.001},
        {"191 taps up: half-band point", &up48, 0.25, 0.25, -6.03, -6.01},
        {"191 taps up: stopband", &up48, 0.28, 0.5, -400.0, -130.0},
        {"191 taps even down: stopband", &even48, 0.28, 0.5, -400.0, -130.0},
        {"191 taps odd down: stopband", &odd48, 0.28, 0.5, -400.0, -130.0},
        {"79 taps up: flat passband", &up20, 0.0, 0.2, -0.0001, 0.0001},
        {"79 taps up: edge of passband", &up20, 0.23, 0.23, -0.75, -0.65},
        {"79 taps up: half-band point", &up20, 0.25, 0.25, -6.03, -6.01},
        {"79 taps up: stopband", &up20, 0.30, 0.5, -400.0, -119.0},
        {"79 taps even down: stopband", &even20, 0.30, 0.5, -400.0, -119.0},
    };
    for (const auto& r : rows) {
        const auto range = magnitudeRangeDb(*r.h, r.fLo, r.fHi);
        EXPECT_GE(range.lowest, r.minDb) << r.what;
        EXPECT_LE(range.highest, r.maxDb) << r.what;
    }
}

TEST(Oversampler4x, IdentityKernelIsALinearPhaseDelayOfTheReportedLatency) {
    struct Case { const char* path; int latency; bool fourTimes; };
    const Case cases[] = {{"4x", Oversampler4x::kLatency4x, true}, {"2x", Oversampler4x::kLatency2x, false}};
    // One pass of the 191-tap filter delays by 95 samples at the 2x rate, so up and down cost 95
    // input samples. The 79-tap pair adds 2 * 39 samples at 4x, or 19.5, making 114.5; keeping the
    // odd phase in the 2x decimation takes off the half sample and leaves 114.
    EXPECT_EQ(Oversampler4x::kLatency4x, 114);
    EXPECT_EQ(Oversampler4x::kLatency2x, 95);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Oversampler4x os;
        // Captures os by reference, so the filter history carries on from the impulse to the
        // constant input further down.
        auto step = [&](double x) { return c.fourTimes ? os.process(x, kIdentity) : os.process2x(x, kIdentity); };
        // The extra 40 samples reach past the end of the response, so the check for trailing zeros
        // has something to look at.
        const auto y = impulseResponse(2 * c.latency + 40, step);

        EXPECT_EQ(peakIndex(y), static_cast<std::size_t>(c.latency));
        // The peak falls short of 1 because the filters trim the top of the band, yet the samples
        // must still sum to 1, the gain for a constant.
        EXPECT_NEAR(y[c.latency], 0.9865, 5e-5);
        double sum = 0.0;
        for (double v : y) sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-12);
        // Symmetric about the peak, and nothing outside twice the latency.
        for (int k = 1; k <= c.latency; ++k) {
            ASSERT_NEAR(y[c.latency - k], y[c.latency + k], 1e-15) << "k = " << k;
        }
        // Exact zero is fair because the filters are finite: once the impulse has left their
        // windows, only zeros are summed.
        for (std::size_t n = 2 * c.latency + 1; n < y.size(); ++n) EXPECT_EQ(y[n], 0.0);

        // Across the audio band at 48 kHz the level is untouched.
        const auto band = magnitudeRangeDb(y, 0.0, 20000.0 / 48000.0);
        EXPECT_GT(band.lowest, -1e-4);
        EXPECT_LT(band.highest, 1e-4);

        // A constant input settles to itself.
        double last = 0.0;
        // Three latencies are more than the response length of about two, so the windows hold
        // nothing but ones at the end.
        for (int n = 0; n < 3 * c.latency; ++n) last = step(1.0);
        EXPECT_NEAR(last, 1.0, 1e-12);
    }
}
