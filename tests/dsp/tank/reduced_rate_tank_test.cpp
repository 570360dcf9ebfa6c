// Above 96 kHz the tank steps at a half or a quarter of the host rate between the rate
// bridge's decimator and interpolator. Against a tank stepping at the host
// rate it must ring at the same frequencies, decay in the same times and
// answer with the same spectrum below 20 kHz.
#include "dsp/brunmoor_engine.h"
#include "dsp/tank/mechanical_resonator_tank.h"
#include "dsp/tank/tank_rate_bridge.h"
#include "support/alloc_counter.h"
#include "support/tank_probe.h"
#include "tools/preset_sound/preset_sound.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace brunmoor::dsp {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

class FlushDenormals {
public:
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

TEST(TankRateBridge, KeepsTheTankAtTheHostRateUpTo96kHzAndNeverBelow44kHz) {
    const struct {
        double rate;
        int divisor;
    } cases[] = {{44100.0, 1}, {96000.0, 1}, {100000.0, 2}, {176399.0, 2},
                 {176400.0, 4}, {192000.0, 4}, {352800.0, 4}, {384000.0, 4}};
    for (const auto& c : cases) {
        const int d = TankRateBridge::divisorFor(c.rate);
        EXPECT_EQ(d, c.divisor) << c.rate;
        if (d > 1) {
            EXPECT_GE(c.rate / d, TankRateBridge::kMinTankRate) << c.rate;
        }
    }
}

// Through a tank that hands its input straight back, the bridge is a delay of
// its reported latency for everything below 20 kHz.
TEST(TankRateBridge, AnIdentityTankComesBackAsTheInputDelayedByTheLatency) {
    for (const auto& [rate, divisor] : {std::pair{120000.0, 2}, std::pair{192000.0, 4}, std::pair{384000.0, 4}}) {
        TankRateBridge bridge;
        bridge.setDivisor(divisor);
        const int latency = bridge.latency();
        ASSERT_GT(latency, 0);
        const auto in = [&](int i) {
            double x = 0.0;
            for (double f : {97.0, 3100.0, 14100.0, 19700.0}) x += 0.25 * std::sin(kTwoPi * f * i / rate + f);
            return x;
        };
        const int n = 4 * latency + 8000;
        double err = 0.0, ref = 0.0;
        for (int i = 0; i < n; ++i) {
            double l = 0.0, r = 0.0;
            bridge.process(in(i), -in(i), [](double m, double s, double& a, double& b) { a = m, b = s; }, l, r);
            if (i < 2 * latency) continue;
            const double want = in(i - latency);
            err += (l - want) * (l - want) + (r + want) * (r + want);
            ref += 2.0 * want * want;
        }
        EXPECT_LT(10.0 * std::log10(err / ref), -100.0) << rate;
    }
}

// A tank stepping at the host rate and one stepping at the bridge's fraction
// of it that models the first, prepared as the engine prepares it.
struct TankPair {
    int divisor;
    std::unique_ptr<MechanicalResonatorTank> full, reduced;
    TankPair(double rate, int routing, double decay)
        : divisor(TankRateBridge::divisorFor(rate)),
          full(std::make_unique<MechanicalResonatorTank>(rate)),
          reduced(std::make_unique<MechanicalResonatorTank>(rate / divisor)) {
        reduced->prepare(rate / divisor, divisor, TankRateBridge::chainRatioFor(rate));
        for (MechanicalResonatorTank* t : {full.get(), reduced.get()}) {
            t->configureRouting(routing, decay, false);
            t->updateDecayAndTilt(decay, 0.0);
        }
    }
};

// The pole of one free mode from its displacement every `stride` steps: a
// damped sinusoid obeys q[j+1] = c1 q[j] + c2 q[j-1] with c1 = 2 r cos(theta),
// c2 = -r^2 (least squares over the record).
struct ModePole {
    double hz, t60;
};
ModePole fitPole(const std::vector<double>& q, double stepRate, int stride) {
    double a11 = 0.0, a12 = 0.0, a22 = 0.0, b1 = 0.0, b2 = 0.0;
    for (std::size_t j = 1; j + 1 < q.size(); ++j) {
        a11 += q[j] * q[j];
        a12 += q[j] * q[j - 1];
        a22 += q[j - 1] * q[j - 1];
        b1 += q[j + 1] * q[j];
        b2 += q[j + 1] * q[j - 1];
    }
    const double det = a11 * a22 - a12 * a12;
    const double c1 = (b1 * a22 - b2 * a12) / det;
    const double c2 = (a11 * b2 - a12 * b1) / det;
    const double r = std::sqrt(-c2);
    const double theta = std::acos(std::clamp(c1 / (2.0 * r), -1.0, 1.0));
    const double perSecond = stepRate / stride;
    return {theta * perSecond / kTwoPi, 3.0 * std::log(10.0) / (-std::log(r) * perSecond)};
}

// Rings the tank with a short burst, then records every 16th mode's free
// displacement at a stride of about a quarter period and fits its pole.
std::vector<ModePole> measureModes(MechanicalResonatorTank& t, double stepRate) {
    FlushDenormals ftz;
    double l = 0.0, r = 0.0;
    for (int i = 0; i < 64; ++i) t.processSampleMidSide(i < 8 ? 0.5 : 0.0, i < 8 ? 0.2 : 0.0, 0.0, l, r);
    const double* freq = inspect(t).modeFreqHz();
    constexpr int kPoints = 48;
    std::vector<int> modes, stride;
    for (int k = 0; k < kTankModeCount; k += 16) {
        modes.push_back(k);
        stride.push_back(std::max(1, static_cast<int>(std::lround(stepRate / (4.0 * freq[k])))));
    }
    const int steps = *std::max_element(stride.begin(), stride.end()) * kPoints;
    std::vector<std::vector<double>> q(modes.size());
    for (int i = 0; i < steps; ++i) {
        for (std::size_t m = 0; m < modes.size(); ++m)
            if (i % stride[m] == 0 && static_cast<int>(q[m].size()) < kPoints)
                q[m].push_back(t.displacement()[modes[m]]);
        t.processSampleMidSide(0.0, 0.0, 0.0, l, r);
    }
    std::vector<ModePole> poles;
    for (std::size_t m = 0; m < modes.size(); ++m) poles.push_back(fitPole(q[m], stepRate, stride[m]));
    return poles;
}

TEST(ReducedRateTank, ModesRingAtTheFullRateFrequenciesAndDecayInTheSameTimes) {
    for (double rate : {192000.0, 384000.0}) {
        for (int routing : {kRoutingSpring, kRoutingPlate}) {
            for (double decay : {0.6, 2.8, 9.0}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, routing " << routing << ", decay " << decay);
                TankPair pair(rate, routing, decay);
                const auto want = measureModes(*pair.full, rate);
                const auto got = measureModes(*pair.reduced, rate / pair.divisor);
                double worstCents = 0.0, worstT60 = 0.0;
                for (std::size_t m = 0; m < want.size(); ++m) {
                    worstCents = std::max(worstCents, std::fabs(1200.0 * std::log2(got[m].hz / want[m].hz)));
                    worstT60 = std::max(worstT60, std::fabs(got[m].t60 / want[m].t60 - 1.0));
                }
                EXPECT_LT(worstCents, 0.1);
                EXPECT_LT(worstT60, 0.0116);  // 0.1 dB
            }
        }
    }
}

// One second of noise (then its tail) into a full-rate tank and into its
// reduced-rate model through the bridge, as the engine runs it.
struct NoiseRun {
    preset_sound::StereoBuffer full, reduced;
    int lag = 0;  // the bridge's reported latency
};
NoiseRun runNoise(double rate, int routing) {
    FlushDenormals ftz;
    TankPair pair(rate, routing, 2.8);
    TankRateBridge bridge;
    bridge.setDivisor(pair.divisor);
    const int n = static_cast<int>(rate);  // one second: half noise, half tail
    NoiseRun run{preset_sound::StereoBuffer(n), preset_sound::StereoBuffer(n), bridge.latency()};
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int i = 0; i < n; ++i) {
        const double mid = i < n / 2 ? noise(rng) : 0.0;
        const double side = 0.3 * mid;
        double l = 0.0, r = 0.0;
        pair.full->processSampleMidSide(mid, side, 0.0, l, r);
        run.full.l[i] = static_cast<float>(l);
        run.full.r[i] = static_cast<float>(r);
        if (pair.reduced->chainOutsideStep())
            bridge.processWithChain(
                mid, side, [&](double m, double s, float* lanes) { pair.reduced->stepToChain(m, s, 0.0, lanes); },
                [&](auto& lanes, auto& a, auto& b) { pair.reduced->chainSamples(lanes, a, b); }, l, r);
        else
            bridge.process(
                mid, side,
                [&](double m, double s, double& a, double& b) { pair.reduced->processSampleMidSide(m, s, 0.0, a, b); },
                l, r);
        run.reduced.l[i] = static_cast<float>(l);
        run.reduced.r[i] = static_cast<float>(r);
    }
    return run;
}

// The averaged spectra of the two outputs, in the 24 log-spaced bands from
// 40 Hz to 20 kHz, within a tenth of a decibel. The spring's output sums
// lanes of different dispersion chains and delay taps, so it shows a chain
// whose phase strays from the full-rate one and taps rounded to whole steps
// (at 192 kHz both had moved the 5-10 kHz bands by up to half a decibel).
TEST(ReducedRateTank, RespondsBelow20kHzLikeTheFullRateTank) {
    const std::pair<double, int> cases[] = {{192000.0, kRoutingPlate},  {384000.0, kRoutingPlate},
                                            {120000.0, kRoutingSpring}, {192000.0, kRoutingSpring},
                                            {384000.0, kRoutingSpring}};
    for (const auto& [rate, routing] : cases) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, routing " << routing);
        const NoiseRun run = runNoise(rate, routing);
        const int n = static_cast<int>(run.full.l.size());
        const auto want = preset_sound::spectrum(run.full, rate, 0, n - run.lag);
        const auto got = preset_sound::spectrum(run.reduced, rate, run.lag, n);
        for (int b = 0; b < preset_sound::kProfileBands; ++b)
            EXPECT_NEAR(got.bandDb[b], want.bandDb[b], 0.1) << "band " << b;
    }
}

// The reported latency is the whole delay: the bridged output lines up with
// the full-rate one at exactly that lag, where their difference is far below
// its value one sample either side. (The spring at 384 kHz keeps its chain at
// the tank's 96 kHz, whose dispersion differs by tens of microseconds near
// 10 kHz, so its waveform does not line up sample for sample.)
TEST(ReducedRateTank, LinesUpWithTheFullRateTankAtTheReportedLatency) {
    const std::pair<double, int> cases[] = {{120000.0, kRoutingPlate}, {192000.0, kRoutingPlate},
                                            {384000.0, kRoutingPlate}, {120000.0, kRoutingSpring},
                                            {192000.0, kRoutingSpring}};
    for (const auto& [rate, routing] : cases) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, routing " << routing);
        const NoiseRun run = runNoise(rate, routing);
        const auto differenceDb = [&](int shift) {
            double err = 0.0, ref = 0.0;
            for (std::size_t i = 0; i + run.lag + 1 < run.full.l.size(); ++i) {
                const double d = run.reduced.l[i + run.lag + shift] - run.full.l[i];
                err += d * d;
                ref += double(run.full.l[i]) * run.full.l[i];
            }
            return 10.0 * std::log10(err / ref);
        };
        const double atLatency = differenceDb(0);
        EXPECT_LT(atLatency, -35.0);
        EXPECT_LT(atLatency, differenceDb(-1) - 10.0);
        EXPECT_LT(atLatency, differenceDb(1) - 10.0);
    }
}

// The whole effect with the bridged tank: the audio thread still neither
// allocates nor produces anything but finite samples.
TEST(ReducedRateTank, TheEngineRunsItWithoutAllocatingAndStaysFinite) {
    for (double rate : {192000.0, 384000.0}) {
        for (int routing : {kRoutingSpring, kRoutingPlate}) {
            auto e = BrunmoorEngine::tryCreate(rate);
            ASSERT_NE(e, nullptr);
            e->prepare(rate);
            BrunmoorParams p;
            p.topology = routing;
            p.tubeDriveDb = 30.0;
            p.feedbackAmount = 1.2;
            e->applyParams(p, true);
            std::vector<float> inL(777), inR(777), outL(777), outR(777);
            std::mt19937 rng(3);
            std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
            std::size_t allocations = 0;
            for (int block = 0; block < 200; ++block) {
                for (std::size_t i = 0; i < inL.size(); ++i) inL[i] = inR[i] = noise(rng);
                const auto before = orvalis::test::allocationCount();
                e->processBlock(inL.data(), inR.data(), outL.data(), outR.data(), static_cast<int>(inL.size()));
                allocations += orvalis::test::allocationCount() - before;
                for (std::size_t i = 0; i < outL.size(); ++i)
                    ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i])) << rate << " Hz, block " << block;
            }
            EXPECT_EQ(allocations, 0u) << rate << " Hz, routing " << routing;
        }
    }
}

}  // namespace
}  // namespace brunmoor::dsp
