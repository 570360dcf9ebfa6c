#include "dsp/circuits/circuit_lanes.h"
#include "dsp/oversampling/oversampler_4x.h"
#include "dsp/pure_circuit_kernel.h"
#include "dsp/oversampling/zero_latency_oversampler_4x.h"
#include "dsp/circuits/stereo_drive_channel_pair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

using namespace brunmoor::dsp;

namespace {
std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Silence, a full-range sweep, noise, full-scale bursts and single NaN and
// infinite samples, all at unit level. The right channel gets the left one
// delayed, inverted and scaled, with noise of its own and its own bad samples,
// so the two channels' solvers take different paths on most samples.
struct StereoSignal {
    std::vector<double> left, right;
};

StereoSignal makeSignal(double fs) {
    constexpr int kSegment = 700;
    StereoSignal s;
    std::uint32_t seed = 12345u;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    std::vector<double>& l = s.left;
    l.assign(kSegment, 0.0);
    double phase = 0.0;
    for (int i = 0; i < 2 * kSegment; ++i) {
        const double f = 20.0 * std::pow(0.45 * fs / 20.0, static_cast<double>(i) / (2 * kSegment));
        phase += 2.0 * std::numbers::pi * f / fs;
        l.push_back(std::sin(phase));
    }
    for (int i = 0; i < kSegment; ++i) l.push_back(0.5 * noise());
    for (int i = 0; i < kSegment; ++i) l.push_back((i / 40) % 2 == 0 ? ((i / 5) % 2 == 0 ? 1.0 : -1.0) : 0.0);
    const std::size_t bad = l.size();
    for (int i = 0; i < kSegment; ++i) l.push_back(0.8 * std::sin(2.0 * std::numbers::pi * 220.0 * i / fs));
    l[bad + 100] = std::numeric_limits<double>::quiet_NaN();
    l[bad + 300] = std::numeric_limits<double>::infinity();
    l[bad + 500] = -std::numeric_limits<double>::infinity();
    l.insert(l.end(), kSegment, 0.0);

    s.right.resize(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        const double delayed = i >= 37 ? l[i - 37] : 0.0;
        s.right[i] = -0.8 * delayed + 0.05 * noise();
    }
    s.right[bad + 200] = -std::numeric_limits<double>::infinity();
    s.right[bad + 400] = std::numeric_limits<double>::quiet_NaN();
    return s;
}

// The baseline form of the solvers: its one-lane and two-lane code perform
// the same operations with the same roundings. (The FMA form is compiled once
// for each, and the compiler fuses different multiply-adds in the two, so
// there a pair and its single channels agree only to rounding, which the
// triode's sub-step switch can carry far after a NaN or full-scale input. The
// FMA form's sound is held to the recorded references instead.)
MultiTopologyDriveChannel channel(double fs, int alloy, int circuit) {
    MultiTopologyDriveChannel ch;
    ch.prepare(fs);
    ch.selectCircuit(alloy);
    ch.selectCircuit(circuit);
    ch.setSimdPath(CircuitSimdPath::Sse2);
    return ch;
}

struct CircuitSetup {
    int circuit;
    int alloy;  // differs from the circuit only with the preamp off
};
}  // namespace

// The pair must reproduce two independent channels exactly: every output
// sample and the state read afterwards have the same bits, for each circuit
// and core alloy, light to extreme drive, rates on both sides of the air
// restorers' threshold, with the block-end state check in between.
TEST(StereoDriveChannelPair, MatchesTwoSingleChannelsBitForBit) {
    const CircuitSetup setups[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}};
    const double drives[][2] = {{0.3, 260.0}, {4.0, 892.5}, {40.0, 1985.0}};
    for (double fs : {48000.0, 88200.0, 192000.0, 384000.0}) {
        const StereoSignal sig = makeSignal(fs);
        for (const CircuitSetup& setup : setups) {
            for (const auto& d : drives) {
                SCOPED_TRACE(testing::Message() << "fs " << fs << " circuit " << setup.circuit << " alloy "
                                                << setup.alloy << " drive " << d[0]);
                MultiTopologyDriveChannel refL = channel(fs, setup.alloy, setup.circuit);
                MultiTopologyDriveChannel refR = refL;
                MultiTopologyDriveChannel pairL = refL;
                MultiTopologyDriveChannel pairR = refL;
                StereoDriveChannelPair pair(pairL, pairR);
                for (std::size_t i = 0; i < sig.left.size(); ++i) {
                    const double xl = d[0] * sig.left[i];
                    const double xr = d[0] * sig.right[i];
                    const double wantL = refL.processOversampledSample(xl, d[1]);
                    const double wantR = refR.processOversampledSample(xr, d[1]);
                    double gotL = 0.0, gotR = 0.0;
                    pair.processOversampledSample(xl, xr, d[1], gotL, gotR);
                    ASSERT_EQ(bits(gotL), bits(wantL)) << "left, sample " << i << ": " << gotL << " vs " << wantL;
                    ASSERT_EQ(bits(gotR), bits(wantR)) << "right, sample " << i << ": " << gotR << " vs " << wantR;
                    if (i % 64 == 63) {
                        ASSERT_EQ(pairL.sanitizeState(), refL.sanitizeState()) << i;
                        ASSERT_EQ(pairR.sanitizeState(), refR.sanitizeState()) << i;
                    }
                }
                EXPECT_EQ(bits(pairL.pentodeScreenVolts()), bits(refL.pentodeScreenVolts()));
                EXPECT_EQ(bits(pairR.triodeSupplyVolts()), bits(refR.triodeSupplyVolts()));
                EXPECT_EQ(bits(pairR.diodeBridgeVolts()), bits(refR.diodeBridgeVolts()));
                EXPECT_EQ(pairL.lastNormB(), refL.lastNormB());
                EXPECT_EQ(pairR.lastNormH(), refR.lastNormH());
            }
        }
    }
}

// Channels set to different circuits still each get their own result.
TEST(StereoDriveChannelPair, ChannelsOnDifferentCircuitsRunEachTheirOwn) {
    MultiTopologyDriveChannel refL = channel(192000.0, 0, 0), refR = channel(192000.0, 2, 2);
    MultiTopologyDriveChannel pairL = refL, pairR = refR;
    StereoDriveChannelPair pair(pairL, pairR);
    for (int i = 0; i < 2000; ++i) {
        const double x = 3.0 * std::sin(0.01 * i);
        double gotL = 0.0, gotR = 0.0;
        pair.processOversampledSample(x, -x, 900.0, gotL, gotR);
        ASSERT_EQ(bits(gotL), bits(refL.processOversampledSample(x, 900.0))) << i;
        ASSERT_EQ(bits(gotR), bits(refR.processOversampledSample(-x, 900.0))) << i;
    }
}

// The pure-circuit path with both channels' oversamplers stepping in lockstep
// around the stereo kernel gives what each channel gives through its own
// oversampler and scalar kernel, for both oversampler kinds at 4x and 2x.
template <class Os>
void expectLockstepMatchesSeparateChannels(int factor) {
    const double osRate = 48000.0 * factor;
    const StereoSignal sig = makeSignal(48000.0);
    for (int circuit = 0; circuit < 3; ++circuit) {
        SCOPED_TRACE(testing::Message() << "factor " << factor << " circuit " << circuit);
        MultiTopologyDriveChannel refL = channel(osRate, circuit, circuit);
        MultiTopologyDriveChannel refR = refL, pairL = refL, pairR = refL;
        NonLinearZdfFilter fRefL, fRefR, fPairL, fPairR;
        for (NonLinearZdfFilter* f : {&fRefL, &fRefR, &fPairL, &fPairR}) {
            f->prepare(osRate);
            f->updateCoefficients(3000.0, 0.7);
        }
        Os osRefL, osRefR, osPairL, osPairR;
        const double drive = 6.0, hScale = 1200.0, morph = 0.3;
        const PureCircuitKernel kL{refL, fRefL, drive, hScale, morph};
        const PureCircuitKernel kR{refR, fRefR, drive, hScale, morph};
        StereoDriveChannelPair pair(pairL, pairR);
        const StereoPureCircuitKernel k{pair, fPairL, fPairR, drive, hScale, morph};
        for (std::size_t i = 0; i < sig.left.size(); ++i) {
            const double xl = std::isfinite(sig.left[i]) ? sig.left[i] : 0.0;
            const double xr = std::isfinite(sig.right[i]) ? sig.right[i] : 0.0;
            double wantL, wantR, gotL = 0.0, gotR = 0.0;
            if (factor == 4) {
                wantL = osRefL.process(xl, kL);
                wantR = osRefR.process(xr, kR);
                Os::processStereo(osPairL, osPairR, xl, xr, k, gotL, gotR);
            } else {
                wantL = osRefL.process2x(xl, kL);
                wantR = osRefR.process2x(xr, kR);
                Os::processStereo2x(osPairL, osPairR, xl, xr, k, gotL, gotR);
            }
            ASSERT_EQ(bits(gotL), bits(wantL)) << "left, sample " << i;
            ASSERT_EQ(bits(gotR), bits(wantR)) << "right, sample " << i;
        }
    }
}

TEST(StereoDriveChannelPair, LockstepOversamplingMatchesSeparateChannels) {
    expectLockstepMatchesSeparateChannels<Oversampler4x>(4);
    expectLockstepMatchesSeparateChannels<Oversampler4x>(2);
    expectLockstepMatchesSeparateChannels<ZeroLatencyOversampler4x>(4);
    expectLockstepMatchesSeparateChannels<ZeroLatencyOversampler4x>(2);
}

// The two-lane numerics against the scalar ones over their whole input
// ranges, both lanes different, including the branch boundaries.
TEST(CircuitLanes, NumericsMatchTheScalarFormsBitForBit) {
    std::vector<double> xs = {0.0, -0.0, 1e-300, 4e-320, 2.2250738585072014e-308, 1e308, 1.0, 0.5, 32.0, 1.0 / 32.0,
                              std::numeric_limits<double>::infinity(), 0.4142135623730950, 0.41421356237309509, 4.8, -4.8, 19.5,
                              -19.5, 34.0, -34.0, 34.5, -34.5, 700.0, -700.0,
                              std::numeric_limits<double>::quiet_NaN()};
    for (int k = -1022; k <= 1023; ++k) xs.push_back(std::ldexp(1.37, k));
    std::uint32_t seed = 99u;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double u = static_cast<double>(seed >> 8) / 16777216.0;
        xs.push_back((i % 2 ? -1.0 : 1.0) * std::pow(10.0, -12.0 + 15.0 * u));
        xs.push_back(80.0 * (u - 0.5));
    }
    auto same = [](double a, double b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); };
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        const double a = xs[i], b = xs[i + 1];
        const lanes::V v = lanes::make(a, b);
        for (int lane = 0; lane < 2; ++lane) {
            const double x = lane ? b : a;
            auto pick = [lane](lanes::V r) { return lane ? lanes::right(r) : lanes::left(r); };
            SCOPED_TRACE(testing::Message() << "x " << x);
            if (std::fabs(x) < 700.0) {
                ASSERT_TRUE(same(pick(lanes::accurateExp(v)), brunmoor::dsp::circuit::accurateExp(x)));
            }
            if (x >= 0.0 || std::isnan(x)) {
                ASSERT_TRUE(same(pick(lanes::accurateLog1p(lanes::abs(v))), circuit::accurateLog1p(std::fabs(x))));
            }
            ASSERT_TRUE(same(pick(lanes::padeTanhInline(v)), circuit::padeTanhInline(x)));
            const lanes::SoftplusSigmoid ss = lanes::softplusSigmoid(v);
            const SoftplusSigmoid want = softplusSigmoid(x);
            ASSERT_TRUE(same(pick(ss.softplus), want.softplus));
            ASSERT_TRUE(same(pick(ss.sigmoid), want.sigmoid));
            const lanes::SoftplusSigmoid se = lanes::softplusSigmoidExact(v);
            const SoftplusSigmoid wantExact = softplusSigmoidExact(x);
            ASSERT_TRUE(same(pick(se.softplus), wantExact.softplus));
            ASSERT_TRUE(same(pick(se.sigmoid), wantExact.sigmoid));
            ASSERT_TRUE(same(pick(lanes::fastPow04(v)), fast_pow_0_4(x)));
            ASSERT_TRUE(same(pick(lanes::fastPow04Scaled(v)), fastPow04Scaled(x)));
            ASSERT_TRUE(same(pick(lanes::clampOr(v, -2.5, 2.5, lanes::splat(7.0))), circuit::clampOr(x, -2.5, 2.5, 7.0)));
        }
    }
}
