// What both oversamplers promise a stateful kernel: how often it is called,
// in which order, and that their state can be cleared.
#include "dsp/oversampling/oversampler_4x.h"
#include "dsp/oversampling/zero_latency_oversampler_4x.h"
#include "oversampler_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace brunmoor::dsp;

namespace {

using Kernel = std::function<double(double)>;

// One path of one oversampler, on an instance of its own.
struct Path {
    const char* name;
    int factor;
    std::function<double(double, const Kernel&)> run;
    std::function<void()> clear;
};

std::vector<Path> allPaths() {
    auto lin = std::make_shared<Oversampler4x>();
    auto lin2 = std::make_shared<Oversampler4x>();
    auto zl = std::make_shared<ZeroLatencyOversampler4x>();
    auto zl2 = std::make_shared<ZeroLatencyOversampler4x>();
    return {
        {"linear-phase 4x", 4, [lin](double x, const Kernel& k) { return lin->process(x, k); }, [lin] { lin->clear(); }},
        {"linear-phase 2x", 2, [lin2](double x, const Kernel& k) { return lin2->process2x(x, k); }, [lin2] { lin2->clear(); }},
        {"zero-latency 4x", 4, [zl](double x, const Kernel& k) { return zl->process(x, k); }, [zl] { zl->clear(); }},
        {"zero-latency 2x", 2, [zl2](double x, const Kernel& k) { return zl2->process2x(x, k); }, [zl2] { zl2->clear(); }},
    };
}

} // namespace

TEST(OversamplerKernel, IsCalledFactorTimesPerSampleInTimeOrder) {
    // A 200 Hz sine at 48 kHz: at the oversampled rate the kernel must see
    // a smooth wave.
    for (const auto& path : allPaths()) {
        SCOPED_TRACE(path.name);
        std::vector<double> seen;
        const Kernel record = [&](double x) {
            seen.push_back(x);
            return x;
        };
        // The allpass stages ring near their Nyquist rate for about a
        // thousand samples after the onset; look at the settled part only.
        const int samples = 3000;
        for (int n = 0; n < samples; ++n) {
            const std::size_t before = seen.size();
            path.run(std::sin(2.0 * std::numbers::pi * 200.0 * n / 48000.0), record);
            ASSERT_EQ(seen.size() - before, static_cast<std::size_t>(path.factor));
        }
        double worstCurvature = 0.0;
        for (std::size_t k = 2000u * path.factor; k + 1 < seen.size(); ++k) {
            worstCurvature = std::max(worstCurvature, std::fabs(seen[k + 1] - 2.0 * seen[k] + seen[k - 1]));
        }
        // In order, the curvature is tiny (the 3-section stage adds a small
        // alternating skew between its two branches, under a tenth of the
        // sample-to-sample step); two calls swapped would bend the wave by
        // about two whole steps.
        const double step = 2.0 * std::numbers::pi * 200.0 / (48000.0 * path.factor);
        EXPECT_LT(worstCurvature, 0.25 * step);
    }
}

TEST(OversamplerKernel, LinearPhaseKernelInputIsTheInputDelayedAtTheFastRate) {
    // Up-sampling alone delays by 229 quarter samples (4x) or 95 half
    // samples (2x); the kernel sees the band-limited input at that delay.
    struct Case { int factor; int fastDelay; };
    for (const Case c : {Case{4, 229}, Case{2, 95}}) {
        Oversampler4x os;
        std::vector<double> seen;
        auto record = [&](double x) {
            seen.push_back(x);
            return x;
        };
        const double f = 1000.0 / 48000.0;
        for (int n = 0; n < 600; ++n) {
            const double x = std::sin(2.0 * std::numbers::pi * f * n);
            c.factor == 4 ? os.process(x, record) : os.process2x(x, record);
        }
        double worst = 0.0;
        for (std::size_t k = 2 * c.fastDelay; k < seen.size(); ++k) {
            const double t = (static_cast<double>(k) - c.fastDelay) / c.factor;
            worst = std::max(worst, std::fabs(seen[k] - std::sin(2.0 * std::numbers::pi * f * t)));
        }
        EXPECT_LT(worst, 1e-5) << c.factor << "x";
    }
}

TEST(OversamplerKernel, HotInputThroughAClippingKernelStaysFiniteAndBounded) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    const Kernel clip = [](double x) { return std::tanh(x); };
    for (const auto& path : allPaths()) {
        double peak = 0.0;
        for (int n = 0; n < 4000; ++n) {
            const double y = path.run(dist(rng), clip);
            ASSERT_TRUE(std::isfinite(y)) << path.name << " at " << n;
            peak = std::max(peak, std::fabs(y));
        }
        // A +-1 kernel output can come out no larger than the decimators'
        // worst-case gain (the sums of their impulse-response magnitudes:
        // about 2 for the linear-phase path, 5 to 7 for the allpass path).
        EXPECT_LT(peak, 10.0) << path.name;
    }
}

TEST(OversamplerKernel, ClearingForgetsEverythingBefore) {
    const Kernel identity = [](double x) { return x; };
    for (auto& path : allPaths()) {
        SCOPED_TRACE(path.name);
        const auto fresh = allPaths();
        const Path* twin = nullptr;
        for (const auto& p : fresh) if (std::string(p.name) == path.name) twin = &p;
        ASSERT_NE(twin, nullptr);

        std::mt19937 rng(2);
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        for (int n = 0; n < 500; ++n) path.run(dist(rng), identity);
        path.clear();
        for (int n = 0; n < 300; ++n) {
            const double x = n == 0 ? 1.0 : 0.0;
            ASSERT_EQ(path.run(x, identity), twin->run(x, identity)) << "n = " << n;
        }
    }
}
