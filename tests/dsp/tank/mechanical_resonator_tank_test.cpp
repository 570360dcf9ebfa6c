/*
 * Builds tanks for the spring and the plate, excites them with bursts, strikes, a bow or a finger,
 * and checks what they then hold and play. The tests configure a tank first, excite it, and then
 * measure its output, its energy or the tables that inspect() exposes. Each test makes its own
 * tanks, so none depends on what another left ringing. Tests that process audio hold a
 * FlushDenormals object, because decaying tails would otherwise run on denormal arithmetic. The
 * scalar path serves as the reference for the vector paths, which must agree closely with it,
 * while a comparison within one path demands equal bits.
 */
#include "support/tank_probe.h"
#include "dsp/tank/mechanical_resonator_tank.h"
#include "dsp/cpu_features.h"

#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace brunmoor::dsp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Denormals flushed as the engine does for every block.
class FlushDenormals {
public:
    // 0x8000 flushes denormal results to zero and 0x0040 reads denormal operands as zero. They are
    // or-ed into the saved value so that the rounding mode and exception masks stay as they were.
    // The register belongs to the calling thread, so the object has to live as long as the
    // processing it covers.
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

// Every vector path this CPU runs (SSE2 always).
std::vector<TankSimdPath> vectorPathsOfThisCpu() {
    // Scalar is left out because the callers compare these paths with it. AVX2 and AVX-512 join
    // only after the CPU check, since running their instructions on a CPU without them would end
    // the whole test program.
    std::vector<TankSimdPath> paths = {TankSimdPath::Sse2};
    if (cpuHasAvx2Fma()) paths.push_back(TankSimdPath::Avx2);
    if (tankCpuHasAvx512()) paths.push_back(TankSimdPath::Avx512);
    return paths;
}

// The defaults give a damped tank at 48 kHz with a decay of 2.8. Tests that rebuild or compare a
// tank later repeat that 2.8 by hand, so a change here has to be carried over to them.
std::unique_ptr<MechanicalResonatorTank> makeTank(int routing, double fs = 48000.0, double decay = 2.8,
                                                  bool zeroDamping = false) {
    auto t = std::make_unique<MechanicalResonatorTank>(fs);
    t->configureRouting(routing, decay, zeroDamping);
    return t;
}

// Runs n samples with a short mid/side burst at the start; returns the output.
std::vector<std::pair<double, double>> run(MechanicalResonatorTank& t, int n, double tension, int burst = 64) {
    // The tank keeps its state between calls, so a second call continues the same tail. The burst
    // index starts again at zero each time, which is why tests that only want to listen to the
    // tail pass a burst of 0.
    std::vector<std::pair<double, double>> out(n);
    for (int i = 0; i < n; ++i) {
        const double x = i < burst ? 0.4 * std::sin(0.3 * i) : 0.0;
        t.processSampleMidSide(x, 0.5 * x, tension, out[i].first, out[i].second);
    }
    return out;
}

// Adds the kinetic and potential energy of the modes strictly between the two frequencies, with
// 0.5 p² for the velocity and 0.5 ω² q² for the displacement. The sum of the two stays steady
// while a mode swings, where either alone would rise and fall within a cycle.
double bandEnergy(const MechanicalResonatorTank& t, double loHz, double hiHz) {
    double e = 0.0;
    for (int k = 0; k < kTankModeCount; ++k) {
        const double f = inspect(t).modeFreqHz()[k];
        if (f <= loHz || f >= hiHz) continue;
        const double p = t.velocity()[k], q = t.displacement()[k];
        e += 0.5 * p * p + 0.5 * double(t.modeOmega2()[k]) * q * q;
    }
    return e;
}

// ------------------------------------------------------------ mode sets

TEST(TankModes, SpringStartsWithTheFourCoilFundamentals) {
    auto t = makeTank(kRoutingSpring);
    const struct {
        double hz;
        int mx, ny;
    } expected[] = {{37.309, 1, 4}, {40.991, 1, 5}, {44.572, 1, 6}, {48.850, 1, 7}, {74.255, 2, 2}};
    // The fifth entry, (2, 2), shows where the second family joins after (1, 4) to (1, 7). The
    // tolerance of 5e-4 Hz is half of the last decimal listed, so each frequency has to round to
    // the value in the table.
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(inspect(*t).modeFreqHz()[k], expected[k].hz, 5e-4) << k;
        EXPECT_EQ(inspect(*t).modeMx()[k], expected[k].mx) << k;
        EXPECT_EQ(inspect(*t).modeNy()[k], expected[k].ny) << k;
    }
}

TEST(TankModes, PlateModesAreDistinctPairsInAscendingOrder) {
    auto t = makeTank(kRoutingPlate);
    EXPECT_EQ(inspect(*t).plateProfile().dispersionTransitionHz, 15.0);
    EXPECT_EQ(inspect(*t).modeMx()[0], 11);
    EXPECT_EQ(inspect(*t).modeNy()[0], 1);
    EXPECT_NEAR(inspect(*t).modeFreqHz()[0], 44.36, 0.01);
    std::set<std::pair<int, int>> pairs;
    // Both start at zero, so a mode pair that is missing from the set fails the 47.70 Hz check
    // below instead of passing unnoticed.
    double at65 = 0.0, at103 = 0.0;
    for (int k = 0; k < kTankModeCount; ++k) {
        EXPECT_GE(inspect(*t).modeMx()[k], 1);
        EXPECT_GE(inspect(*t).modeNy()[k], 1);
        if (k > 0) {
            // Equal neighbours are allowed, because two mode shapes may share one frequency, as
            // (6, 5) and (10, 3) do.
            EXPECT_LE(inspect(*t).modeFreqHz()[k - 1], inspect(*t).modeFreqHz()[k]);
        }
        pairs.insert({inspect(*t).modeMx()[k], inspect(*t).modeNy()[k]});
        if (inspect(*t).modeMx()[k] == 6 && inspect(*t).modeNy()[k] == 5) at65 = inspect(*t).modeFreqHz()[k];
        if (inspect(*t).modeMx()[k] == 10 && inspect(*t).modeNy()[k] == 3) at103 = inspect(*t).modeFreqHz()[k];
    }
    // A set drops duplicates, so its size reaches the mode count only if no pair occurs twice.
    EXPECT_EQ(pairs.size(), size_t(kTankModeCount));
    // Two different shapes sharing one frequency.
    EXPECT_NEAR(at65, 47.70, 0.01);
    EXPECT_DOUBLE_EQ(at65, at103);
}

// The top mode has to lie between 90 and 100 percent of its ceiling: for the first case between
// 10620 and 11800 Hz. The ceilings at 8 kHz, 3280 and 3320 Hz, stay below the Nyquist frequency of
// 4000 Hz.
TEST(TankModes, UpperModesCrowdUnderTheCeilingInsteadOfVanishing) {
    const struct {
        int topology;
        double fs, ceiling, floorRatio;
    } cases[] = {{1, 48000.0, 11800.0, 0.85}, {2, 48000.0, 14200.0, 0.86},
                 {1, 8000.0, 3280.0, 0.85},   {2, 8000.0, 3320.0, 0.86}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "topology " << c.topology << " at " << c.fs);
        auto t = makeTank(c.topology, c.fs);
        EXPECT_LT(inspect(*t).modeFreqHz()[kTankModeCount - 1], c.ceiling);
        EXPECT_GE(inspect(*t).modeFreqHz()[kTankModeCount - 1], 0.9 * c.ceiling);
        int crowded = 0;
        for (int k = 0; k < kTankModeCount; ++k) {
            EXPECT_GE(inspect(*t).modeFreqHz()[k], 0.0);
            if (inspect(*t).modeFreqHz()[k] >= c.floorRatio * c.ceiling) ++crowded;
        }
        // At 8 kHz many modes fold into the top band instead of being dropped.
        if (c.fs == 8000.0) {
            // For the first topology the crowded band at 8 kHz starts at 0.85 * 3280 = 2788 Hz,
            // and more than 32 modes have to sit at or above it.
            EXPECT_GT(crowded, 32);
        }
    }
}

TEST(TankModes, SwitchingRoutingCopiesThePreparedSetAndSoundsIdentical) {
    FlushDenormals ftz;
    // One tank goes plate -> spring -> plate -> spring while idle; the other
    // was prepared straight into the spring. Both must ring identically.
    auto switched = makeTank(kRoutingPlate);
    // No sample is processed between the switches, so there is no tail to carry over and any
    // difference later comes from the mode set itself.
    switched->configureRouting(kRoutingSpring, 2.8, false);
    switched->configureRouting(kRoutingPlate, 2.8, false);
    switched->configureRouting(kRoutingSpring, 2.8, false);
    auto fresh = makeTank(kRoutingSpring);
    // prepare() is called after the routing was chosen, so equality also requires that it builds
    // the set for that routing.
    fresh->prepare(48000.0);
    const auto a = run(*switched, 2000, 18.0);
    const auto b = run(*fresh, 2000, 18.0);
    for (int i = 0; i < 2000; ++i) {
        // Exact equality is intended: a copied set that differed in the last bit of one
        // coefficient would drift away over 2000 samples.
        ASSERT_EQ(a[i].first, b[i].first) << i;
        ASSERT_EQ(a[i].second, b[i].second) << i;
    }
}

TEST(TankModes, SpringTapsAreEchoTimesOfTheFittedSpring) {
    auto t = makeTank(kRoutingSpring);
    // The first echo on each side comes after the fitted base delay.
    EXPECT_EQ(inspect(*t).springTapL1(), int(inspect(*t).springProfile().springBaseDelayLSec * 48000.0));
    EXPECT_EQ(inspect(*t).springTapR1(), int(inspect(*t).springProfile().springBaseDelayRSec * 48000.0));
    EXPECT_GT(inspect(*t).springTapL2(), inspect(*t).springTapL1());
    EXPECT_GT(inspect(*t).springTapR2(), inspect(*t).springTapR1());
    // The echoes are times: at twice the rate every tap is about twice as
    // long (the fit to the reference spring moves slightly with the rate).
    auto twice = makeTank(kRoutingSpring, 96000.0);
    const int taps48[] = {inspect(*t).springTapL1(), inspect(*t).springTapR1(), inspect(*t).springTapL2(),
                          inspect(*t).springTapR2()};
    const int taps96[] = {inspect(*twice).springTapL1(), inspect(*twice).springTapR1(),
                          inspect(*twice).springTapL2(), inspect(*twice).springTapR2()};
    // The margin is one percent of the doubled tap: a tap of 1000 samples at 48 kHz may become
    // 1980 to 2020 at 96 kHz.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(taps96[i], 2 * taps48[i], 0.01 * 2 * taps48[i]) << "tap " << i;
    // 384 kHz would need more than the ring holds: taps stop at its end.
    auto fast = makeTank(kRoutingSpring, 384000.0);
    EXPECT_LE(inspect(*fast).springTapR2(), 16382);
    EXPECT_GE(inspect(*fast).springTapL1(), 1);
}

// ------------------------------------------------------------ damping

TEST(TankDamping, MeasuredReverbTimeFollowsTheDecayControl) {
    FlushDenormals ftz;
    for (int topology : {kRoutingSpring, kRoutingPlate}) {
        for (double decay : {0.5, 1.0, 2.8, 6.0, 12.0}) {
            SCOPED_TRACE(testing::Message() << "topology " << topology << " decay " << decay);
            auto t = makeTank(topology, 48000.0, decay);
            // The burst ends after 64 samples, so the first energy is taken from a tank that is
            // already ringing freely. Measuring during the drive would mix energy still coming in
            // with the decay.
            run(*t, 400, 0.0);
            const double e1 = bandEnergy(*t, 450.0, 550.0);
            const int n = 12000;
            run(*t, n, 0.0, 0);
            const double e2 = bandEnergy(*t, 450.0, 550.0);
            // The drop in decibels over 12000 samples, a quarter of a second, is extended to 60
            // dB. A decay of 1.0 should lose 15 dB in that time, giving 60 / 15 * 0.25 = 1.0 s; a
            // decay of 12 loses only 1.25 dB.
            const double t60 = 60.0 / (10.0 * std::log10(e1 / e2)) * (n / 48000.0);
            // Exact around 500 Hz once the request is at least the
            // reference's own time; shorter requests also shorten the highs.
            EXPECT_NEAR(t60 / decay, 1.0, decay >= 4.0 ? 0.02 : 0.1);
        }
    }
}

TEST(TankDamping, OutOfRangeDecayAndTiltActAsTheirLimits) {
    auto t = makeTank(kRoutingPlate);
    // Copies the table, since the pointer refers to the tank's current values and the next update
    // would change an earlier result along with it.
    auto sigmas = [&] { return std::vector<float>(inspect(*t).modeSigma(), inspect(*t).modeSigma() + kTankModeCount); };
    t->updateDecayAndTilt(0.25, 0.0);
    const auto shortest = sigmas();
    // The comparisons are exact, so a decay of 0.1 has to be limited to 0.25 before anything is
    // computed from it. The same holds below for 30.0 and a tilt of 2.0, which act as 12.0 and
    // 1.0.
    t->updateDecayAndTilt(0.1, 0.0);
    EXPECT_EQ(sigmas(), shortest);
    t->updateDecayAndTilt(12.0, 1.0);
    const auto longest = sigmas();
    t->updateDecayAndTilt(30.0, 2.0);
    EXPECT_EQ(sigmas(), longest);
    t->updateDecayAndTilt(2.8, 0.0);
    const auto flat = sigmas();
    // A tilt this close to zero has to leave the table bit for bit as it is with no tilt.
    t->updateDecayAndTilt(2.8, 0.00005);
    EXPECT_EQ(sigmas(), flat);
    // A positive tilt brightens: highs decay slower, lows faster.
    t->updateDecayAndTilt(2.8, 1.0);
    // A larger sigma means faster decay. The modes are sorted by frequency, so index 0 is the
    // lowest and the last index the highest.
    EXPECT_GT(inspect(*t).modeSigma()[0], flat[0]);
    EXPECT_LT(inspect(*t).modeSigma()[kTankModeCount - 1], flat[kTankModeCount - 1]);
}

TEST(TankDamping, FreezeLeavesAllDampingOutAndRestoresIt) {
    FlushDenormals ftz;
    auto t = makeTank(kRoutingPlate);
    const std::vector<float> damped(inspect(*t).invD(), inspect(*t).invD() + kTankModeCount);
    t->crash({1.1});
    run(*t, 400, 0.0);
    // The finger goes down before the freeze, so the freeze has to override damping that is
    // already in force. It is lifted again before the freeze ends, which is why the table must
    // then equal the one saved at the start.
    t->fingerDamp({true, 0.4, 0.6});
    t->setMagneticFreeze(true);
    const double e0 = t->stateEnergy();
    ASSERT_GT(e0, 1e-3);
    // These 4800 samples last 0.1 s. With a reverb time of 2.8 s the tank would lose about 2.1 dB,
    // or 39 percent of its energy, so a tolerance of 1e-4 leaves no room for damping that slipped
    // through.
    run(*t, 4800, 0.0, 0);
    // Neither the decay nor a finger on the tank takes energy out while frozen.
    EXPECT_LT(std::fabs(t->stateEnergy() - e0) / e0, 1e-4);
    t->fingerDamp({false, 0.4, 0.6});
    t->setMagneticFreeze(false);
    EXPECT_EQ(std::vector<float>(inspect(*t).invD(), inspect(*t).invD() + kTankModeCount), damped);
}

// ------------------------------------------------------------ energy

TEST(TankEnergy, UndampedTankKeepsItsEnergyForASecond) {
    FlushDenormals ftz;
    for (int topology : {2, 1}) {
        for (double tension : {0.0, 120.0}) {
            SCOPED_TRACE(testing::Message() << "topology " << topology << " tension " << tension);
            auto t = makeTank(topology, 48000.0, 2.8, /*zeroDamping=*/true);
            t->crash({1.1});
            // 400 samples outlast the 64-sample burst, and the crash pulse too, which lasts 327
            // samples on the spring at 48 kHz. The starting energy is read only once nothing
            // drives the tank any more.
            run(*t, 400, tension);
            const double e0 = t->stateEnergy();
            ASSERT_GT(e0, 1e-3);
            run(*t, 48000, tension, 0);
            EXPECT_LT(std::fabs(t->stateEnergy() - e0) / e0, 1e-4);
            // The drift clock stands still in a tank without damping. In a damped one it counts
            // one step for each sample, as the frozen-tank test shows.
            EXPECT_EQ(inspect(*t).driftCounter(), 0u);
        }
    }
}

TEST(TankEnergy, RoutingChangesCarryTheTailOverWithoutAddingEnergy) {
    // The sound keeps ringing into the other mode set, but switching back and
    // forth must not pump energy into the tank.
    FlushDenormals ftz;
    auto t = makeTank(kRoutingPlate, 48000.0, 2.8, /*zeroDamping=*/true);
    t->crash({1.1});
    run(*t, 400, 0.0);
    const double e0 = t->stateEnergy();
    ASSERT_GT(e0, 1e-3);
    for (int sw = 0; sw < 40; ++sw) {
        t->configureRouting(sw % 2 == 0 ? kRoutingSpring : kRoutingPlate, 2.8, true);
        // e0 is never renewed, so the limit of 1e-3 covers the sum of all switches so far and not
        // just the latest one. The absolute value catches lost energy as well as added energy.
        EXPECT_LT(std::fabs(t->stateEnergy() - e0) / e0, 1e-3) << "after switch " << sw + 1;
        run(*t, 480, 0.0, 0);
    }
    EXPECT_GT(t->stateEnergy(), 0.5 * e0);  // still ringing
}

TEST(TankEnergy, FrozenTankHoldsItsTailAndStopsTheDriftClock) {
    FlushDenormals ftz;
    auto t = makeTank(kRoutingPlate);
    run(*t, 400, 18.0);
    const std::uint32_t clock = inspect(*t).driftCounter();
    // One step per processed sample; the count is read before the freeze and has to be the same
    // half a second later.
    EXPECT_EQ(clock, 400u);
    t->setMagneticFreeze(true);
    const double e0 = t->stateEnergy();
    run(*t, 24000, 18.0, 0);
    EXPECT_LT(std::fabs(t->stateEnergy() - e0) / e0, 1e-4);
    EXPECT_EQ(inspect(*t).driftCounter(), clock);
}

// ------------------------------------------------------------ gestures

TEST(TankGestures, StrikePulsesLastAsLongAsTheirGesture) {
    FlushDenormals ftz;
    auto t = makeTank(kRoutingSpring);
    const struct {
        bool crash;
        int samples;
    } cases[] = {{true, 327}, {false, 135}};
    // Both gestures use the same tank in turn, and the crash runs to its end before the pluck
    // starts. At 48 kHz, 327 samples are about 6.8 ms and 135 samples about 2.8 ms.
    for (const auto& c : cases) {
        if (c.crash)
            t->crash({1.15});
        else
            t->pluck({0.3, 0.7, 2.2});
        int n = 0;
        double l, r;
        // The phase goes from 0 at the strike to 1 when no pulse is running. The limit of 10000
        // ends the loop with a failed count if the phase never arrives.
        while (inspect(*t).strikePhase() < 1.0 && n < 10000) {
            t->processSampleMidSide(0.0, 0.0, 0.0, l, r);
            ++n;
        }
        EXPECT_EQ(n, c.samples) << (c.crash ? "crash" : "pluck");
    }
}

TEST(TankGestures, StrengthsAreLimitedAndNonFiniteOnesPlayNothing) {
    auto t = makeTank(kRoutingPlate);
    // The forces show the limits. A crash gives 960 times its strength, held to 0.1 to 2.5: 1.15
    // gives 1104, 0.05 gives 96 and 9.0 gives 2400. A pluck gives 420 times its strength, held to
    // 0 to 2.5: 2.2 gives 924 and 9.0 gives 1050. A pluck of -3.0 still starts a pulse, with zero
    // force.
    const struct {
        bool crash;
        double strength;
        double force;  // -1: no strike
    } cases[] = {{true, 1.15, 1104.0}, {true, 0.05, 96.0}, {true, 9.0, 2400.0}, {true, kNaN, -1.0},
                 {false, 2.2, 924.0},  {false, 9.0, 1050.0}, {false, -3.0, 0.0}, {false, kNaN, -1.0},
                 {false, kInf, -1.0}};
    for (const auto& c : cases) {
        // Ends the pulse of the case before. Without this a NaN strength, which starts nothing,
        // would find the phase still at 0 and fail.
        t->clearState();
        if (c.crash)
            t->crash({c.strength});
        else
            t->pluck({0.5, 0.5, c.strength});
        SCOPED_TRACE(testing::Message() << (c.crash ? "crash " : "pluck ") << c.strength);
        if (c.force < 0.0) {
            EXPECT_EQ(inspect(*t).strikePhase(), 1.0);
        } else {
            EXPECT_EQ(inspect(*t).strikePhase(), 0.0);
            EXPECT_NEAR(inspect(*t).strikeForce(), c.force, 1e-9);
        }
    }
}

TEST(TankGestures, NonFiniteCoordinatesActAtTheCentre) {
    auto a = makeTank(kRoutingPlate);
    auto b = makeTank(kRoutingPlate);
    a->pluck({kNaN, kInf, 1.0});
    b->pluck({0.5, 0.5, 1.0});
    EXPECT_EQ(std::vector<float>(inspect(*a).strikeShape(), inspect(*a).strikeShape() + kTankModeCount),
              std::vector<float>(inspect(*b).strikeShape(), inspect(*b).strikeShape() + kTankModeCount));
    a->fingerDamp({true, -kInf, kNaN});
    b->fingerDamp({true, 0.5, 0.5});
    EXPECT_EQ(std::vector<float>(inspect(*a).fingerSigma(), inspect(*a).fingerSigma() + kTankModeCount),
              std::vector<float>(inspect(*b).fingerSigma(), inspect(*b).fingerSigma() + kTankModeCount));
    // Each coordinate is judged by itself: the NaN in x becomes 0.5 while the valid 0.2 in y is
    // kept.
    a->bow({true, kNaN, 0.2});
    EXPECT_EQ(inspect(*a).bowX(), 0.5);
    EXPECT_EQ(inspect(*a).bowY(), 0.2);
}

TEST(TankGestures, PickupsAreLimitedAndNonFiniteOnesReturnToTheirDefaults) {
    auto t = makeTank(kRoutingPlate);
    t->setPickups({0.0, 1.0, 0.5, 0.5});
    EXPECT_EQ(t->pickups(), (TankPickups{0.05, 0.95, 0.5, 0.5}));
    // An infinity is not limited to the nearest edge, as 0.0 and 1.0 were above, but takes the
    // default of its own field just as a NaN does.
    t->setPickups({kNaN, kInf, -kInf, kNaN});
    EXPECT_EQ(t->pickups(), (TankPickups{0.68, 0.34, 0.32, 0.71}));
    for (int k = 0; k < kTankModeCount; ++k) ASSERT_TRUE(std::isfinite(inspect(*t).pickupGainL()[k]));
}

TEST(TankGestures, SpringPickupsAreBalancedInEnergy) {
    auto t = makeTank(kRoutingSpring);
    t->setPickups({0.2, 0.3, 0.77, 0.9});
    // The energy of a side is the sum of its squared gains. The four positions are deliberately
    // uneven, so the ratio comes to 1 only through balancing and not through symmetry.
    double sl = 0.0, sr = 0.0;
    for (int k = 0; k < kTankModeCount; ++k) {
        sl += double(inspect(*t).pickupGainL()[k]) * inspect(*t).pickupGainL()[k];
        sr += double(inspect(*t).pickupGainR()[k]) * inspect(*t).pickupGainR()[k];
    }
    EXPECT_NEAR(sl / sr, 1.0, 1e-5);
}

TEST(TankGestures, BowGlidesSoundsAndFadesAfterRelease) {
    FlushDenormals ftz;
    auto t = makeTank(kRoutingPlate);
    // The first touch puts the bow straight at its point, so it does not glide in from an old
    // position. Later calls while it is down move the target, and processing brings the position
    // after it.
    t->bow({true, 0.3, 0.4});
    EXPECT_EQ(inspect(*t).bowX(), 0.3);
    EXPECT_EQ(inspect(*t).bowTargetX(), 0.3);
    t->bow({true, 0.6, 0.4});
    EXPECT_EQ(inspect(*t).bowX(), 0.3);  // moves only the target
    EXPECT_EQ(inspect(*t).bowTargetX(), 0.6);
    double peak = 0.0, l, r;
    for (int i = 0; i < 4800; ++i) {
        t->processSampleMidSide(0.0, 0.0, 0.0, l, r);
        peak = std::max(peak, std::fabs(l) + std::fabs(r));
    }
    EXPECT_GT(peak, 1e-4);           // a moving bow excites the tank
    EXPECT_GT(inspect(*t).bowX(), 0.59);      // and has glided to its target
    t->bow({false, 0.0, 0.0});
    EXPECT_FALSE(inspect(*t).bowActive());
    EXPECT_GT(inspect(*t).bowX(), 0.59);      // release keeps the last position
    // The bow keeps moving for a while after release, and its velocity falls only as samples are
    // processed. The loop allows at most one second; the check after it tells a finished fade from
    // a timeout.
    for (int i = 0; i < 48000 && inspect(*t).bowVelocity() > 1e-4; ++i) t->processSampleMidSide(0.0, 0.0, 0.0, l, r);
    EXPECT_LE(inspect(*t).bowVelocity(), 1e-4);
}

TEST(TankGestures, RoutingChangeClearsFingerDamping) {
    auto t = makeTank(kRoutingPlate);
    t->fingerDamp({true, 0.3, 0.3});
    EXPECT_TRUE(inspect(*t).fingerActive());
    t->configureRouting(kRoutingSpring, 2.8, false);
    // The finger's damping was worked out for the modes of the old routing, so it is cleared with
    // them, although the finger itself still counts as down.
    for (int k = 0; k < kTankModeCount; ++k) ASSERT_EQ(inspect(*t).fingerSigma()[k], 0.0f);
    EXPECT_TRUE(inspect(*t).fingerActive());
}

// ------------------------------------------------------------ processing

TEST(TankProcessing, TinySideSignalsAreIgnoredAndSmallOnesDrive) {
    FlushDenormals ftz;
    auto ref = makeTank(kRoutingPlate), tiny = makeTank(kRoutingPlate), small = makeTank(kRoutingPlate);
    double a, b, c, d, e, f;
    // The outputs are overwritten on each pass, so the checks compare the 32nd sample, which
    // carries the effect of all the input before it. A side level of 1e-10 must leave no trace,
    // while 1e-8 must change the left output.
    for (int i = 0; i < 32; ++i) {
        ref->processSampleMidSide(0.1, 0.0, 0.0, a, b);
        tiny->processSampleMidSide(0.1, 1e-10, 0.0, c, d);
        small->processSampleMidSide(0.1, 1e-8, 0.0, e, f);
    }
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
    EXPECT_NE(a, e);
}

TEST(TankProcessing, SimdPathsAgreeWithTheScalarReference) {
    FlushDenormals ftz;
    const std::vector<TankSimdPath> paths = vectorPathsOfThisCpu();
    for (int topology : {kRoutingSpring, kRoutingPlate}) {
        auto ref = makeTank(topology);
        ref->setSimdPath(TankSimdPath::Scalar);
        ref->crash({1.1});
        ref->bow({true, 0.3, 0.6});
        const auto want = run(*ref, 3000, 60.0, 200);
        double rms = 0.0;
        for (const auto& s : want) rms += s.first * s.first + s.second * s.second;
        rms = std::sqrt(rms / (2.0 * want.size()));
        // The error limit below is a fraction of this level, so a silent reference would make the
        // comparison meaningless.
        ASSERT_GT(rms, 1e-6);
        for (TankSimdPath path : paths) {
            SCOPED_TRACE(testing::Message() << "topology " << topology << " path " << int(path));
            auto t = makeTank(topology);
            t->setSimdPath(path);
            // Confirms that the requested path is really in use; otherwise the test could pass by
            // comparing some other path with the reference.
            EXPECT_EQ(t->simdPath(), path);
            t->crash({1.1});
            t->bow({true, 0.3, 0.6});
            const auto got = run(*t, 3000, 60.0, 200);
            double err = 0.0;
            for (size_t i = 0; i < got.size(); ++i)
                err = std::max({err, std::fabs(got[i].first - want[i].first), std::fabs(got[i].second - want[i].second)});
            EXPECT_LT(err, 1e-4 * rms);
        }
    }
}

// Gestures and control changes between samples alter the tables or the
// state the vector paths carry from one sample to the next; every path must
// still follow the scalar reference through them.
TEST(TankProcessing, SimdPathsFollowTheReferenceThroughGesturesAndControlChanges) {
    FlushDenormals ftz;
    struct Event {
        // The sample before which the event is applied. The table has to be in ascending order,
        // because the render loop walks it once with a single pointer and would wait forever at an
        // entry that is already past.
        int at;
        void (*apply)(MechanicalResonatorTank&);
    };
    const Event events[] = {
        {300, [](MechanicalResonatorTank& t) { t.crash({1.1}); }},
        {700, [](MechanicalResonatorTank& t) { t.updateDecayAndTilt(1.2, 0.6); }},
        {900, [](MechanicalResonatorTank& t) { t.setPickups({0.2, 0.8, 0.7, 0.3}); }},
        {1100, [](MechanicalResonatorTank& t) { t.fingerDamp({true, 0.4, 0.3}); }},
        {1300, [](MechanicalResonatorTank& t) { t.pluck({0.3, 0.6, 2.0}); }},
        {1400, [](MechanicalResonatorTank& t) { t.pluck({0.7, 0.2, 2.4}); }},  // replaces the running pulse
        {1600, [](MechanicalResonatorTank& t) { t.bow({true, 0.3, 0.5}); }},
        {1700, [](MechanicalResonatorTank& t) { t.bow({true, 0.6, 0.4}); }},
        {1900, [](MechanicalResonatorTank& t) { t.bow({false, 0.0, 0.0}); }},
        {2200, [](MechanicalResonatorTank& t) { t.setMagneticFreeze(true); }},
        {2500, [](MechanicalResonatorTank& t) { t.setMagneticFreeze(false); }},
        {2700, [](MechanicalResonatorTank& t) { t.configureRouting(kRoutingSpring, 3.0, false); }},
        {3000, [](MechanicalResonatorTank& t) { t.crash({0.8}); }},
        {3400, [](MechanicalResonatorTank& t) { t.configureRouting(kRoutingPlate, 2.0, false); }},
        {3700, [](MechanicalResonatorTank& t) { t.clearState(); }},
    };
    // Drive with gaps in the side signal and a tension that switches off and on.
    const auto drive = [](int i, double& mid, double& side, double& tension) {
        // The mid signal sounds for 40 samples in every 500 and the side signal for 50 in every
        // 700. Tension is off in every third block of 450 samples, such as 900 to 1349 and 2250 to
        // 2699, and otherwise moves between 20 and 60. The second gap begins during the freeze, so
        // both changes meet.
        mid = (i % 500) < 40 ? 0.3 * std::sin(0.21 * i) : 0.0;
        side = (i % 700) >= 350 && (i % 700) < 400 ? 0.6 * std::sin(0.37 * i) : 0.0;
        tension = (i / 450) % 3 == 2 ? 0.0 : 40.0 + 20.0 * std::sin(0.002 * i);
    };
    const auto render = [&](TankSimdPath path) {
        auto t = makeTank(kRoutingPlate);
        t->setSimdPath(path);
        std::vector<double> out;
        const Event* next = std::begin(events);
        for (int i = 0; i < 4000; ++i) {
            while (next != std::end(events) && next->at == i) (next++)->apply(*t);
            double mid, side, tension, l, r;
            drive(i, mid, side, tension);
            t->processSampleMidSide(mid, side, tension, l, r);
            out.push_back(l);
            out.push_back(r);
        }
        return out;
    };
    const auto want = render(TankSimdPath::Scalar);
    const std::vector<TankSimdPath> paths = vectorPathsOfThisCpu();
    for (TankSimdPath path : paths) {
        const auto got = render(path);
        // Compared in windows between events, each against its own level.
        for (int w = 0; w < 4000; w += 100) {
            double rms = 0.0, err = 0.0;
            // The output alternates left and right, so the window of samples w to w + 99 covers
            // 200 values from index 2 * w.
            for (int i = 2 * w; i < 2 * (w + 100); ++i) {
                rms += want[i] * want[i];
                err = std::max(err, std::fabs(got[i] - want[i]));
            }
            rms = std::sqrt(rms / 200.0);
            // The 1e-12 matters where the reference is silent and its level gives no margin: after
            // the clear at 3700 nothing drives the tank until the side signal returns at 3850.
            ASSERT_LE(err, 1e-4 * rms + 1e-12) << "path " << int(path) << ", samples " << w << ".." << w + 99;
        }
    }
}

// Some of the sweep's tables are rounded as the path's own arithmetic rounds
// them; a path switched to after preparation must sound bit for bit like one
// whose tables were built on it.
TEST(TankProcessing, SwitchingThePathGivesThatPathsOwnBits) {
    FlushDenormals ftz;
    for (TankSimdPath path : vectorPathsOfThisCpu()) {
        SCOPED_TRACE(testing::Message() << "path " << int(path));
        auto switched = makeTank(kRoutingSpring);
        switched->setSimdPath(path);
        auto rebuilt = makeTank(kRoutingSpring);
        rebuilt->setSimdPath(path);
        // Passes the decay and flat tilt that makeTank already set, so the two tanks differ only
        // in when their tables were built, before or after the path was chosen.
        rebuilt->updateDecayAndTilt(2.8, 0.0);
        EXPECT_EQ(run(*switched, 600, 40.0, 300), run(*rebuilt, 600, 40.0, 300));
    }
}

TEST(TankProcessing, AudioThreadEntryPointsNeverAllocate) {
    FlushDenormals ftz;
    auto t = makeTank(kRoutingSpring);
    // Counted after the tank exists, because building it allocates. Up to the second count there
    // are only calls on the tank, as a test macro or message in between might allocate and be
    // counted too.
    const std::size_t before = orvalis::test::allocationCount();
    double l, r;
    t->crash({1.1});
    t->pluck({0.2, 0.8, 2.2});
    t->bow({true, 0.4, 0.4});
    t->fingerDamp({true, 0.5, 0.5});
    t->setPickups({0.3, 0.3, 0.6, 0.6});
    for (int i = 0; i < 256; ++i) t->processSampleMidSide(0.1, 0.05, 30.0, l, r);
    // Changing the routing is covered here as well, so the other mode set must already be in
    // memory when the switch comes.
    t->configureRouting(kRoutingPlate, 4.0, false);
    t->updateDecayAndTilt(1.0, 0.5);
    t->setMagneticFreeze(true);
    for (int i = 0; i < 256; ++i) t->processSampleMidSide(0.1, 0.05, 30.0, l, r);
    t->clearState();
    EXPECT_EQ(orvalis::test::allocationCount(), before);
    EXPECT_TRUE(std::isfinite(l) && std::isfinite(r));
}

}  // namespace
}  // namespace brunmoor::dsp
