// Level and colour of the reverb path's wet signal, checked against what the
// tank's own tables give: a modal bank driven by white noise and heard through
// velocity pickups, then the tone filter, the low cut and the output clipper.

#include "support/engine_probe.h"
#include "support/tank_probe.h"
#include "tools/preset_sound/preset_sound.h"

#include "dsp/filters/adaa_output_soft_clipper.h"
#include "dsp/brunmoor_engine.h"
#include "dsp/state/factory_presets.h"
#include "dsp/filters/clean_tpt_one_pole.h"
#include "dsp/tank/mechanical_resonator_tank.h"
#include "dsp/circuits/multi_topology_drive_channel.h"
#include "dsp/filters/non_linear_zdf_filter.h"
#include "dsp/oversampling/oversampler_4x.h"
#include "dsp/tank_drive_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace brunmoor::dsp;
using namespace preset_sound;

namespace {

constexpr double kFs = 48000.0;
constexpr double kUniformVariance = 1.0 / 3.0;  // white noise spanning -1..1
constexpr std::size_t kSettle = static_cast<std::size_t>(1.2 * kFs);
constexpr std::size_t kMeasure = static_cast<std::size_t>(0.8 * kFs);

std::vector<float> whiteNoise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = u(rng);
    return v;
}

double meanSquare(const std::vector<double>& v, std::size_t from) {
    double s = 0.0;
    for (std::size_t i = from; i < v.size(); ++i) s += v[i] * v[i];
    return s / static_cast<double>(v.size() - from);
}

double db(double power) { return 10.0 * std::log10(power); }

// A mode q'' + 2 sigma q' + omega^2 q = g x heard at its velocity, x white with
// variance V at rate fs (two-sided density V / fs), has velocity variance
// g^2 V / (4 sigma fs). Summed over modes with the pickup weights: the power
// of the pickup sum, before the tank's output scaling.
double modalPickupSumPower(const MechanicalResonatorTank& t, double variance) {
    double sum = 0.0;
    for (int n = 0; n < kTankModeCount; ++n) {
        const double g = inspect(t).driveGain()[n];
        const double pick = inspect(t).pickupGainL()[n];
        sum += pick * pick * g * g * variance / (4.0 * inspect(t).modeSigma()[n] * kFs);
    }
    return sum;
}

struct TankCase {
    int routing;
    // Output scaling of the pickup sum, in power: the plate's 0.16; the spring's
    // 0.145 with its lane mix (direct and tapped paths, all-pass chain), whose
    // taps are partly coherent with the direct path, hence the wider tolerance.
    double outputPower;
    double toleranceDb;
};

TEST(ReverbWetLevel, TankOutputForWhiteNoiseIsWhatItsModalWeightsGive) {
    const double springLanes = 0.58 * 0.58 * (0.58 * 0.58 + 0.54 * 0.54) + 0.42 * 0.42 * (0.42 * 0.42 + 0.5 * 0.5);
    const TankCase cases[] = {
        {kRoutingPlate, 0.16 * 0.16, 1.5},
        {kRoutingSpring, 0.145 * 0.145 * springLanes, 3.0},
    };
    auto tank = std::make_unique<MechanicalResonatorTank>(kFs);
    const std::vector<float> in = whiteNoise(kSettle + kMeasure, 5);
    for (const TankCase& c : cases) {
        tank->configureRouting(c.routing, 2.8, false);
        tank->clearState();
        std::vector<double> out(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            double r = 0.0;
            tank->processSampleMidSide(in[i], 0.0, 0.0, out[i], r);
        }
        const double predicted = db(c.outputPower * modalPickupSumPower(*tank, kUniformVariance) / kUniformVariance);
        const double measured = db(meanSquare(out, kSettle) / kUniformVariance);
        EXPECT_NEAR(measured, predicted, c.toleranceDb) << "routing " << c.routing;
    }
}

struct WetRun {
    double levelDb;  // wet output relative to the input, dB
    double centroidHz;
};

BrunmoorParams wetOnly(int topology, double cutoff, double resonance, double morph) {
    BrunmoorParams p;
    p.topology = topology;
    p.dryWetMix = 1.0;
    p.autoGainEnabled = false;
    p.feedbackAmount = 0.0;
    p.nonLinearTension = 0.0;
    p.filterCutoffHz = cutoff;
    p.filterResonance = resonance;
    p.filterMorph = morph;
    return p;
}

WetRun runEngine(BrunmoorEngine& e, const BrunmoorParams& p, const std::vector<float>& in) {
    loadPreset(e, p);
    StereoBuffer buf(in.size());
    buf.l = in;
    buf.r = in;
    const StereoBuffer out = render(e, buf);
    double s = 0.0;
    for (std::size_t i = kSettle; i < out.size(); ++i) s += double(out.l[i]) * out.l[i];
    return {db(s / static_cast<double>(out.size() - kSettle) / kUniformVariance),
            spectrum(out, kFs, kSettle).centroidHz};
}

// The reverb path at mix 1 is the drive kernel, the tank, the tone filter, the
// low cut and the clipper in a row, then one fixed make-up gain per routing:
// built here from the stages one by one, it must come out at the engine's level.
TEST(ReverbWetLevel, WetAtFullMixIsTheChainOfItsStagesWithItsMakeupGain) {
    auto engine = BrunmoorEngine::tryCreate(kFs);
    ASSERT_NE(engine, nullptr);
    const std::vector<float> in = whiteNoise(kSettle + kMeasure, 9);
    for (int topology : {kRoutingPlate, kRoutingSpring}) {
        const double makeup = topology == kRoutingSpring ? 20.0 : 10.0;
        const BrunmoorParams p = wetOnly(topology, 3600.0, 0.35, 0.0);
        const WetRun wet = runEngine(*engine, p, in);

        MultiTopologyDriveChannel drive;
        drive.prepare(4.0 * kFs);
        drive.selectCircuit(p.driveCircuit);
        Oversampler4x os;
        const double driveGain = std::pow(10.0, p.tubeDriveDb / 20.0) * 1.228;
        const double hScale = 260.0 + 1150.0 * p.ironSaturation;
        const TankDriveKernel kernel{drive, driveGain, hScale};
        auto tank = std::make_unique<MechanicalResonatorTank>(kFs);
        tank->configureRouting(topology, p.decaySeconds, false);
        NonLinearZdfFilter tone;
        tone.prepare(kFs);
        tone.updateCoefficients(p.filterCutoffHz, p.filterResonance);
        CleanTptOnePole lowCut;
        lowCut.prepare(kFs);
        lowCut.updateCutoff(p.lowCutHz, 20.0);
        AdaaOutputSoftClipper clip;
        std::vector<double> chain(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            double l = 0.0, r = 0.0;
            tank->processSampleMidSide(os.process(in[i], kernel), 0.0, 0.0, l, r);
            chain[i] = makeup * clip.process(lowCut.processHighPass(tone.processSamplePrecomputed(l, p.filterMorph)));
        }
        EXPECT_NEAR(wet.levelDb, db(meanSquare(chain, kSettle) / kUniformVariance), 0.2) << "topology " << topology;
    }
}

// Heard at 100 % wet with level match off, the reverb sits near the level of
// the dry signal, as a reverb does: between -12 and -3 dB against white noise
// with the first factory program's settings, spring or plate.
TEST(ReverbWetLevel, FullyWetReverbSitsNearTheDryLevel) {
    auto engine = BrunmoorEngine::tryCreate(kFs);
    ASSERT_NE(engine, nullptr);
    const std::vector<float> in = whiteNoise(kSettle + kMeasure, 13);
    for (int routing : {kRoutingPlate, kRoutingSpring}) {
        BrunmoorParams p = getFactoryPresets()[0].params;
        p.topology = routing;
        p.dryWetMix = 1.0;
        p.autoGainEnabled = false;
        const WetRun wet = runEngine(*engine, p, in);
        EXPECT_GT(wet.levelDb, -12.0) << "routing " << routing;
        EXPECT_LT(wet.levelDb, -3.0) << "routing " << routing;
    }
}

// The tank's output holds little above 2 kHz (its drive and pickup weights
// both fall above 2.4 kHz and the damping grows with frequency), so a
// low-pass cutoff above that barely changes the colour; below it, and with
// the high-pass end of the morph, the cutoff moves the wet centroid.
TEST(ReverbWetLevel, ToneFilterCutoffMovesTheWetCentroid) {
    auto engine = BrunmoorEngine::tryCreate(kFs);
    ASSERT_NE(engine, nullptr);
    const std::vector<float> in = whiteNoise(kSettle + kMeasure, 11);
    const WetRun lp200 = runEngine(*engine, wetOnly(kRoutingPlate, 200.0, 0.35, 0.0), in);
    const WetRun lp800 = runEngine(*engine, wetOnly(kRoutingPlate, 800.0, 0.35, 0.0), in);
    const WetRun lp3600 = runEngine(*engine, wetOnly(kRoutingPlate, 3600.0, 0.35, 0.0), in);
    const WetRun hp2000 = runEngine(*engine, wetOnly(kRoutingPlate, 2000.0, 0.35, 1.0), in);
    // Cutoff 8 kHz with resonance 0.6 runs the filter at twice the rate.
    const WetRun hp8000x2 = runEngine(*engine, wetOnly(kRoutingPlate, 8000.0, 0.6, 1.0), in);
    ASSERT_TRUE(inspect(*engine).toneFilter2xActive());

    EXPECT_LT(lp200.centroidHz, 250.0);
    EXPECT_GT(lp800.centroidHz, 1.5 * lp200.centroidHz);
    EXPECT_GT(lp3600.centroidHz, 1.5 * lp800.centroidHz);
    EXPECT_GT(hp2000.centroidHz, 2.0 * lp3600.centroidHz);
    EXPECT_GT(hp8000x2.centroidHz, 2.0 * hp2000.centroidHz);
    // The low-pass passes the bulk of the tank's output; the high-pass keeps
    // only its weak top.
    EXPECT_NEAR(lp3600.levelDb, lp800.levelDb, 2.0);
    EXPECT_LT(hp2000.levelDb, lp3600.levelDb - 6.0);
}

}  // namespace
