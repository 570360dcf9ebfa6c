// Random automation soak: every parameter moves to a random value before
// every audio call, block sizes range from 1 to 4,096 samples, both sample
// formats and both input layouts are used, editor gestures arrive at random,
// and the input switches between silence, noise, tones, full-scale squares and
// samples that are not finite. Whatever happens the output stays finite and
// bounded, and the audio calls neither allocate nor lock.
//
// A minute of audio at 48 kHz in all, split into shards that run as separate
// tests (in parallel under ctest); under a sanitizer each shard is shortened.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "instance_fixture.h"
#include "lock_counter.h"
#include "support/alloc_counter.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVALIS_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVALIS_SOAK_SANITIZED 1
#endif
#endif

namespace {

using namespace instance_test;

constexpr double kRate = 48000.0;
constexpr int kShards = 6;
constexpr double kSecondsInAll = 60.0;
#ifdef ORVALIS_SOAK_SANITIZED
constexpr double kShardSeconds = kSecondsInAll / kShards / 5.0;
#else
constexpr double kShardSeconds = kSecondsInAll / kShards;
#endif
constexpr int kMaxBlock = 4096;

// Switching the resonator between spring and plate while it rings pumps
// energy into it until it overflows (ResonatorSwitching below). Until
// that is mended each shard moves the routing between the pure circuit and
// one of the two tanks only (even shards spring, odd shards plate); set this
// to true to draw from all three.
constexpr bool kSpringPlateSwitchesAreSafe = true;

// The engine's soft limit keeps every sample within 1.95, the declick after a
// switch included; the bypass crossfade mixes in the dry input, which stays
// within 1 here.
constexpr float kOutputBound = 1.95f;

struct SoakStats {
    std::size_t allocations = 0;
    std::size_t locks = 0;
    double peak = 0.0;
    double sumSquares = 0.0;
};

class RandomAutomationSoak : public ::testing::TestWithParam<int> {
protected:
    std::mt19937 rng_{0x5eed0000u + static_cast<unsigned>(GetParam())};

    double uniform(double lo = 0.0, double hi = 1.0) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    bool chance(double p) { return uniform() < p; }

    // Block sizes spread evenly over octaves, so single samples and short
    // blocks are as common as long ones.
    int blockSize() {
        const int n = static_cast<int>(std::exp2(uniform(0.0, 12.0)));
        return std::clamp(n, 1, kMaxBlock);
    }

    int routing() {
        if (kSpringPlateSwitchesAreSafe) return std::uniform_int_distribution<int>(0, 2)(rng_);
        return chance(0.5) ? 0 : 1 + GetParam() % 2;
    }

    void automateEveryParameter(BrunmoorPluginInstance& inst) {
        for (unsigned id = 0; id < brunmoor::plugin::kNumParams; ++id) {
            double n = uniform();
            if (id == param::kRoutingMode) n = 0.5 * routing();
            // Switches that silence or stop the engine come on less often, so
            // most blocks are processed; they still toggle many times a second.
            if (id == param::kBypass) n = chance(0.15) ? 1.0 : 0.0;
            if (id == param::kFreeze) n = chance(0.3) ? 1.0 : 0.0;
            inst.setNormalizedParam(id, n);
        }
        if (chance(0.02)) inst.snapPending_.store(true);  // a whole-set load
    }

    void postRandomGestures(BrunmoorPluginInstance& inst) {
        const auto coord = [this] { return static_cast<float>(uniform(-0.2, 1.2)); };
        if (chance(0.05)) inst.postPluck(coord(), coord(), static_cast<float>(uniform(0.0, 3.0)));
        if (chance(0.05)) inst.postBow(chance(0.5), coord(), coord());
        if (chance(0.05)) inst.postFingerDamp(chance(0.5), coord(), coord());
        if (chance(0.05)) inst.setPickupPositions(coord(), coord(), coord(), coord());
        if (chance(0.05)) inst.postHostTempo(uniform(10.0, 400.0));
    }

    // Fills one block of input; every finite sample lies within [-1, 1].
    void fillInput(std::vector<float>& l, std::vector<float>& r, int n, double& phase) {
        const int kind = std::uniform_int_distribution<int>(0, 5)(rng_);
        const double amp = uniform(0.0, 1.0);
        const double step = uniform(20.0, 12000.0) / kRate;
        for (int i = 0; i < n; ++i) {
            phase = std::fmod(phase + step, 1.0);
            double x = 0.0, y = 0.0;
            switch (kind) {
                case 0: break;  // silence: the tails decay towards denormal range
                case 1: x = uniform(-amp, amp), y = uniform(-amp, amp); break;
                case 2: x = amp * std::sin(2.0 * std::numbers::pi * phase), y = -x; break;
                case 3: x = y = phase < 0.5 ? 1.0 : -1.0; break;
                case 4: x = y = (i % 997) == 0 ? 1.0 : 0.0; break;
                default:
                    x = uniform(-amp, amp), y = uniform(-amp, amp);
                    if (chance(0.01)) x = std::numeric_limits<double>::quiet_NaN();
                    if (chance(0.01)) y = ((i & 1) ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
                    break;
            }
            l[static_cast<std::size_t>(i)] = static_cast<float>(x);
            r[static_cast<std::size_t>(i)] = static_cast<float>(y);
        }
    }
};

// The first sample that is not finite or beyond the bound, or nullopt;
// records the peak and energy.
template <typename T>
std::optional<double> firstBadSample(const T* out, int n, SoakStats& stats) {
    for (int i = 0; i < n; ++i) {
        const double v = static_cast<double>(out[i]);
        if (!std::isfinite(v) || std::fabs(v) > kOutputBound) return v;
        stats.peak = std::max(stats.peak, std::fabs(v));
        stats.sumSquares += v * v;
    }
    return std::nullopt;
}

template <typename T>
std::optional<double> firstBadSample(const T* l, const T* r, int n, SoakStats& stats) {
    if (auto bad = firstBadSample(l, n, stats)) return bad;
    return firstBadSample(r, n, stats);
}

TEST_P(RandomAutomationSoak, OutputStaysFiniteAndBoundedWithoutAllocatingOrLocking) {
    {
        // The lock count sees std::mutex, or a zero below would prove nothing.
        std::mutex m;
        const auto before = orvalis::test::mutexLockCount();
        { std::lock_guard<std::mutex> lock(m); }
        ASSERT_EQ(orvalis::test::mutexLockCount(), before + 1);
    }

    auto inst = makeInstance();
    std::vector<float> inL(kMaxBlock), inR(kMaxBlock), outL(kMaxBlock), outR(kMaxBlock);
    std::vector<double> dInL(kMaxBlock), dInR(kMaxBlock), dOutL(kMaxBlock), dOutR(kMaxBlock);
    SoakStats stats;
    double phase = 0.0;
    const auto total = static_cast<std::int64_t>(kShardSeconds * kRate);
    std::int64_t done = 0;
    int blocks = 0;

    while (done < total) {
        const int n = static_cast<int>(std::min<std::int64_t>(blockSize(), total - done));
        automateEveryParameter(*inst);
        postRandomGestures(*inst);
        fillInput(inL, inR, n, phase);
        const bool monoIn = chance(0.1);  // one input channel: the right is a copy of the left
        const bool wide = chance(0.3);    // the 64-bit entry point
        if (wide) {
            std::copy(inL.begin(), inL.begin() + n, dInL.begin());
            std::copy(inR.begin(), inR.begin() + n, dInR.begin());
        }

        const auto allocsBefore = orvalis::test::allocationCount();
        const auto locksBefore = orvalis::test::mutexLockCount();
        if (wide) {
            inst->processAudio(dInL.data(), monoIn ? nullptr : dInR.data(), dOutL.data(), dOutR.data(),
                                 monoIn ? 1 : 2, 2, n);
        } else {
            inst->processAudio(inL.data(), monoIn ? nullptr : inR.data(), outL.data(), outR.data(), monoIn ? 1 : 2,
                                 2, n);
        }
        stats.allocations += orvalis::test::allocationCount() - allocsBefore;
        stats.locks += orvalis::test::mutexLockCount() - locksBefore;

        const auto bad = wide ? firstBadSample(dOutL.data(), dOutR.data(), n, stats)
                              : firstBadSample(outL.data(), outR.data(), n, stats);
        ASSERT_FALSE(bad) << "output " << *bad << " in block " << blocks << " (" << n << " samples, "
                          << (wide ? "64" : "32") << "-bit) after " << done << " samples";
        done += n;
        ++blocks;
    }

    EXPECT_EQ(stats.allocations, 0u);
    EXPECT_EQ(stats.locks, 0u);
    // The effect kept making sound through the storm, not silence.
    EXPECT_GT(stats.peak, 0.1);
    EXPECT_GT(stats.sumSquares / static_cast<double>(2 * total), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomAutomationSoak, ::testing::Range(0, kShards));

// Factory preset 0 playing noise, with only the routing alternating between
// spring and plate every 512 samples: the tank keeps its mode state across
// each switch, the state grows with every switch and the output turns to
// infinity and NaN within half a second. Disabled until the tank conserves
// (or drops) its energy across a change of mode set.
TEST(ResonatorSwitching, AlternatingSpringAndPlateStaysFiniteAndBounded) {
    auto inst = makeInstance();
    constexpr int kBlock = 512;
    const auto in = noise(static_cast<int>(2 * kRate), 1);
    std::vector<float> l(kBlock), r(kBlock);
    int mode = 1;
    for (int pos = 0; pos + kBlock <= static_cast<int>(in.size()); pos += kBlock) {
        mode = 3 - mode;
        setPlain(*inst, param::kRoutingMode, mode);
        inst->processAudio(in.data() + pos, in.data() + pos, l.data(), r.data(), 2, 2, kBlock);
        SoakStats stats;
        const auto bad = firstBadSample(l.data(), r.data(), kBlock, stats);
        ASSERT_FALSE(bad) << "output " << *bad << " after " << pos / kBlock << " switches";
    }
}

}  // namespace
