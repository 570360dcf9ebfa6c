// A tap between samples reads a band-limited signal as it was that many
// samples ago, fractions included; whole delays read the sample itself.
#include "dsp/tank/fractional_delay_tap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace brunmoor::dsp {
namespace {

TEST(FractionalDelayTap, ReadsASineAsItWasTheFractionalDelayAgo) {
    constexpr int kLine = 8192;
    constexpr int kMask = kLine - 1;
    const struct {
        int num, den;
    } delays[] = {{1321 * 4 + 1, 4}, {1321 * 4 + 2, 4}, {1321 * 4 + 3, 4}, {611 * 2 + 1, 2}, {700 * 4, 4}};
    for (const auto& d : delays) {
        FractionalDelayTap tap;
        tap.set(d.num, d.den);
        const double delay = static_cast<double>(d.num) / d.den;
        // Everything a tank holds lies below 0.6 of its Nyquist frequency.
        for (double cyclesPerSample : {0.01, 0.17, 0.29}) {
            std::vector<float> line(kLine);
            const auto x = [&](double t) { return std::sin(2.0 * std::numbers::pi * cyclesPerSample * t + 0.3); };
            double err = 0.0, ref = 0.0;
            for (int i = 0; i < kLine + 6000; ++i) {
                line[i & kMask] = static_cast<float>(x(i));
                if (i < 6000) continue;
                const double want = x(i - delay);
                const double got = tap.read(line.data(), i & kMask, kMask);
                err += (got - want) * (got - want);
                ref += want * want;
            }
            EXPECT_LT(10.0 * std::log10(err / ref + 1e-30), -80.0)
                << d.num << "/" << d.den << " at " << cyclesPerSample << " cycles a sample";
        }
        EXPECT_EQ(tap.fractional(), d.num % d.den != 0);
    }
}

}  // namespace
}  // namespace brunmoor::dsp
