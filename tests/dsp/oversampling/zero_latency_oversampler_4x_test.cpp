/*
 * Checks the allpass half-band stage on its own and then the 4x oversampler built for no bulk
 * delay. Impulse responses are recorded with the support helpers and judged by their spectra,
 * group delay and sum. The last test compares the kernel path with the phase-aligned dry path
 * sample by sample. The filters carry state from call to call, so runs that must not influence
 * each other get instances of their own.
 */
#include "dsp/oversampling/zero_latency_oversampler_4x.h"
#include "oversampler_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace brunmoor::dsp;
using namespace oversampler_test;

TEST(PolyphaseAllpassHalfBand2x, FrequencyResponsesReachTheDesignedLevels) {
    const auto up6 = interpolatorResponse(2000, [s = PolyphaseAllpassHalfBand2x<6>()](double x, double& a, double& b) mutable {
        s.upsample(x, a, b);
    });
    // The outer lambda is a factory: decimatorResponse calls it twice, so the impulse in the first
    // sample of a pair and the one in the second each meet a stage with empty state.
    const auto down6 = decimatorResponse(2000, [] {
        return [s = PolyphaseAllpassHalfBand2x<6>()](double f, double l) mutable { return s.downsample(f, l); };
    });
    const auto up3 = interpolatorResponse(2000, [s = PolyphaseAllpassHalfBand2x<3>()](double x, double& a, double& b) mutable {
        s.upsample(x, a, b);
    });
    const auto down3 = decimatorResponse(2000, [] {
        return [s = PolyphaseAllpassHalfBand2x<3>()](double f, double l) mutable { return s.downsample(f, l); };
    });

    // Cycles per fast-rate sample.
    struct Row { const char* what; const std::vector<double>* h; double fLo, fHi, minDb, maxDb; };
    // In the stopband rows the upper limit is the real check. The start-of-stopband row has fLo
    // equal to fHi, so every sampled point falls on 0.26 and its two limits pin the level there to
    // a 0.4 dB window.
    const Row rows[] = {
        {"6 sections up: flat passband", &up6, 0.0, 0.2, -1e-6, 1e-6},
        {"6 sections up: stopband", &up6, 0.26, 0.5, -400.0, -100.0},
        {"6 sections down: stopband", &down6, 0.26, 0.5, -400.0, -100.0},
        {"3 sections up: flat passband", &up3, 0.0, 0.2, -0.01, 0.01},
        {"3 sections up: start of stopband", &up3, 0.26, 0.26, -29.7, -29.3},
        {"3 sections up: stopband", &up3, 0.26, 0.5, -400.0, -29.3},
        {"3 sections up: upper stopband", &up3, 0.45, 0.5, -400.0, -46.0},
        {"3 sections down: stopband", &down3, 0.26, 0.5, -400.0, -29.3},
    };
    for (const auto& r : rows) {
        const auto range = magnitudeRangeDb(*r.h, r.fLo, r.fHi);
        EXPECT_GE(range.lowest, r.minDb) << r.what;
        EXPECT_LE(range.highest, r.maxDb) << r.what;
    }
}

TEST(ZeroLatencyOversampler4x, IdentityPathHasNoBulkDelayAndUnityGain) {
    struct Case { const char* path; bool fourTimes; std::size_t peak; double lowGroupDelay; };
    const Case cases[] = {{"4x", true, 5, 4.5}, {"2x", false, 4, 3.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ZeroLatencyOversampler4x os;
        auto step = [&](double x) { return c.fourTimes ? os.processPhaseAlign4x(x) : os.processPhaseAlign2x(x); };
        const auto y = impulseResponse(4000, step);

        EXPECT_NE(y[0], 0.0) << "the response starts at once";
        EXPECT_EQ(peakIndex(y), c.peak);
        double sum = 0.0;
        for (double v : y) sum += v;
        // The sum of an impulse response is its gain at DC.
        EXPECT_NEAR(sum, 1.0, 1e-12);

        // 48 kHz: unity magnitude over the audio band; the group delay is
        // a few samples at low frequencies and rises towards 20 kHz.
        const auto band = magnitudeRangeDb(y, 0.0, 20000.0 / 48000.0);
        EXPECT_GT(band.lowest, -1e-6);
        EXPECT_LT(band.highest, 1e-6);
        EXPECT_NEAR(groupDelay(y, 100.0 / 48000.0), c.lowGroupDelay, 0.1);
        EXPECT_GT(groupDelay(y, 20000.0 / 48000.0), 13.0);

        // Poles close to -1 make the onset ring near Nyquist for a while.
        double last = 0.0;
        // Still the same instance, 4000 samples after the impulse; a constant 1 must settle to the
        // DC gain.
        for (int n = 0; n < 3000; ++n) last = step(1.0);
        EXPECT_NEAR(last, 1.0, 1e-9);
    }
}

TEST(ZeroLatencyOversampler4x, PhaseAlignedDryCancelsAnInvertedLinearKernelExactly) {
    // Dry and wet line up sample for sample: with a kernel of -x their sum
    // is silence, for any input, at once.
    const auto negate = [](double x) { return -x; };
    for (bool fourTimes : {true, false}) {
        // Each path advances its own filter state, so wet and dry need separate instances fed the
        // same input.
        ZeroLatencyOversampler4x wet, dry;
        double worst = 0.0;
        for (int n = 0; n < 2000; ++n) {
            const double x = std::sin(0.37 * n) + 0.5 * std::sin(2.71 * n);
            const double w = fourTimes ? wet.process(x, negate) : wet.process2x(x, negate);
            const double d = fourTimes ? dry.processPhaseAlign4x(x) : dry.processPhaseAlign2x(x);
            worst = std::max(worst, std::fabs(w + d));
        }
        // Exact zero, with no settling time allowed, holds only if both paths round identically;
        // negating a double is itself exact.
        EXPECT_EQ(worst, 0.0) << (fourTimes ? "4x" : "2x");
    }
}
