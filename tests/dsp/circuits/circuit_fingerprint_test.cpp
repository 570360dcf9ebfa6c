// Regression fingerprints of the saturation circuits: a fixed signal (sine
// sweep, noise, silence, a loud burst) through each circuit at several drive
// settings and rates, directly through the drive channel and through the
// engine's pure-circuit and reverb paths. Each run is reduced to its RMS and a
// few evenly spaced output samples, compared with values recorded from the
// straightforward implementation of the circuits.
//
// Tolerances, set by how far a change in the last bit carries: reassociating
// the four-term sum of the core's Runge-Kutta step alone moves the drive
// channel's output by up to 1.1e-9 of its RMS (the core's hysteresis switch and
// its 1e-13 field threshold pick such differences up), so every sample must
// agree to 1e-8 of the run's RMS. The engine writes floats: a sample may be off
// by two float steps of its own size plus 1e-6 of the RMS. The spring tank
// grows the same last-bit change to 3e-4 of the RMS, so its path is held to
// 2e-3 of the RMS: loose for rounding, still far below any real change.
// One case is sensitive beyond that: the diode bridge at full drive and 32 kHz,
// where the four Newton updates with their step limit do not reach the node
// voltage and each sample's unconverged end point starts the next. There one
// last-bit change in a diode exponent's argument moves single samples by 15 %
// of the RMS while the RMS moves by 0.2 %; only the RMS is compared, to 1 %.
//
// The references are recorded with the fused multiply-add circuit solvers and
// the tank's AVX-512 sweep. The SSE2 solvers round differently: the drive
// channel still agrees to 3e-11 of its RMS, except at the 32 kHz channel rate,
// where the pentode's decay carries the difference to 1e-5 of the RMS; those
// entries are held to 1e-4 there. The plate path carries the SSE2 tank's
// rounding to 1e-5 of its RMS (the AVX2 sweep's to 5e-7) and is held to 1e-4
// off the recording kernels. CTest runs these tests again with each narrower
// kernel forced (dsp.Sse2Fallback, dsp.Avx2WithoutAvx512).
//
// To record new references, run dsp_tests with
// ORVALIS_WRITE_CIRCUIT_FINGERPRINTS=<file> and
// --gtest_filter='CircuitFingerprint.*'; the file receives the data to put in
// circuit_fingerprint_data.inc.

#include "dsp/brunmoor_engine.h"
#include "dsp/circuits/multi_topology_drive_channel.h"
#include "dsp/cpu_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace circuit_fingerprint_data {
constexpr int kChannelSamples = 24000;
constexpr int kEngineSamples = 4000;
constexpr int kChannelPoints = 64;
constexpr int kEnginePoints = 32;
struct ChannelPrint {
    double rms;
    double samples[kChannelPoints];
};
struct EnginePrint {
    double rmsL, rmsR;
    double samplesL[kEnginePoints], samplesR[kEnginePoints];
};
}  // namespace circuit_fingerprint_data

#include "circuit_fingerprint_data.inc"

using namespace brunmoor::dsp;
using namespace circuit_fingerprint_data;

namespace {

constexpr double kPi = std::numbers::pi;

// Drive settings: (drive in dB, iron amount), as the engine turns them into
// drive gain and field scale.
struct DriveSetting {
    double driveDb, iron;
};
constexpr DriveSetting kDriveSettings[] = {{0.0, 0.2}, {12.0, 0.8}, {30.0, 1.5}};
constexpr DriveSetting kEngineDriveSettings[] = {{9.0, 0.55}, {30.0, 1.5}};
// Oversampled rates of the drive channel: 8 kHz x 4, 48 kHz x 4, 192 kHz x 4.
constexpr double kChannelRates[] = {32000.0, 192000.0, 768000.0};
constexpr double kEngineRates[] = {8000.0, 48000.0, 192000.0};
constexpr int kTopologies[] = {kRoutingPureCircuit, kRoutingSpring, kRoutingPlate};

// Sweep 30 Hz up to 20 kHz (or 0.45 of the rate), white noise, silence, then a
// burst far above full scale. seed varies the noise and the sweep's phase.
std::vector<double> testInput(int n, double fs, unsigned seed) {
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    const int sweepEnd = n * 4 / 10, noiseEnd = n * 6 / 10, silenceEnd = n * 3 / 4;
    const double f0 = 30.0, f1 = std::min(20000.0, 0.45 * fs);
    const double len = sweepEnd / fs;
    const double kk = std::log(f1 / f0);
    for (int i = 0; i < sweepEnd; ++i) {
        const double t = i / fs;
        const double phase = 2.0 * kPi * f0 * len / kk * (std::exp(t / len * kk) - 1.0);
        x[static_cast<std::size_t>(i)] = 0.6 * std::sin(phase + seed);
    }
    unsigned s = 12345u + seed * 7919u;
    for (int i = sweepEnd; i < noiseEnd; ++i) {
        s = s * 1664525u + 1013904223u;
        x[static_cast<std::size_t>(i)] = (static_cast<double>(s >> 8) / 8388608.0 - 1.0) * 0.5;
    }
    for (int i = silenceEnd; i < n; ++i) {
        const double t = (i - silenceEnd) / fs;
        x[static_cast<std::size_t>(i)] = 4.0 * std::sin(2.0 * kPi * 220.0 * t) * std::exp(-t * 30.0);
    }
    return x;
}

double rmsOf(const std::vector<double>& y) {
    double acc = 0.0;
    for (double v : y) acc += v * v;
    return std::sqrt(acc / static_cast<double>(y.size()));
}

template <int N>
void decimate(const std::vector<double>& y, double (&out)[N]) {
    const std::size_t n = y.size();
    for (int k = 0; k < N; ++k) out[k] = y[(static_cast<std::size_t>(k) * n) / N + n / (2 * N)];
}

ChannelPrint channelPrint(int circuit, const DriveSetting& d, double fs) {
    MultiTopologyDriveChannel ch;
    ch.prepare(fs);
    ch.selectCircuit(circuit);
    const double gain = std::pow(10.0, d.driveDb / 20.0) * 1.228;
    const double hScale = 260.0 + 1150.0 * d.iron;
    const auto x = testInput(kChannelSamples, fs, static_cast<unsigned>(circuit));
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = ch.processOversampledSample(gain * x[i], hScale);
    ChannelPrint p{};
    p.rms = rmsOf(y);
    decimate(y, p.samples);
    return p;
}

EnginePrint enginePrint(int topology, int circuit, const DriveSetting& d, double rate) {
    auto e = BrunmoorEngine::tryCreate(rate);
    EnginePrint p{};
    if (!e) return p;
    BrunmoorParams params;
    params.topology = topology;
    params.driveCircuit = circuit;
    params.tubeDriveDb = d.driveDb;
    params.ironSaturation = d.iron;
    params.dryWetMix = 1.0;
    params.autoGainEnabled = false;
    // No feedback and no tank tension: the reverb path would feed the tank's
    // output back into the circuits, and the tension couples the tank's modes
    // non-linearly; both grow last-bit differences far beyond anything audible.
    params.feedbackAmount = 0.0;
    params.nonLinearTension = 0.0;
    e->applyParams(params, true);
    const auto xl = testInput(kEngineSamples, rate, 1);
    const auto xr = testInput(kEngineSamples, rate, 2);
    std::vector<float> inL(xl.size()), inR(xr.size()), outL(xl.size()), outR(xr.size());
    for (std::size_t i = 0; i < xl.size(); ++i) {
        inL[i] = static_cast<float>(0.5 * xl[i]);
        inR[i] = static_cast<float>(-0.5 * xr[i]);
    }
    constexpr int kBlock = 500;
    for (int i = 0; i < kEngineSamples; i += kBlock) {
        const int len = std::min(kBlock, kEngineSamples - i);
        e->processBlock(inL.data() + i, inR.data() + i, outL.data() + i, outR.data() + i, len);
    }
    const std::vector<double> l(outL.begin(), outL.end()), r(outR.begin(), outR.end());
    p.rmsL = rmsOf(l);
    p.rmsR = rmsOf(r);
    decimate(l, p.samplesL);
    decimate(r, p.samplesR);
    return p;
}

// Writes the reference header when asked to; returns true if it did.
bool writeReferencesIfAsked() {
    const char* path = std::getenv("ORVALIS_WRITE_CIRCUIT_FINGERPRINTS");
    if (!path || !*path) return false;
    std::FILE* f = std::fopen(path, "w");
    if (!f) return false;
    auto num = [&](double v) { std::fprintf(f, "%.17g,", v); };
    std::fprintf(f, "// Recorded output fingerprints of the saturation circuits, included by\n"
                    "// circuit_fingerprint_test.cpp, which defines the record types.\n\n");
    std::fprintf(f, "namespace circuit_fingerprint_data {\n\n");
    std::fprintf(f, "// index (circuit x 3 + drive setting) x 3 + rate\ninline constexpr ChannelPrint kChannel[27] = {\n");
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d)
            for (int r = 0; r < 3; ++r) {
                const ChannelPrint p = channelPrint(c, kDriveSettings[d], kChannelRates[r]);
                std::fprintf(f, "{");
                num(p.rms);
                std::fprintf(f, "{");
                for (double v : p.samples) num(v);
                std::fprintf(f, "}},\n");
            }
    std::fprintf(f, "};\n\n// index ((topology x 3 + circuit) x 2 + drive setting) x 3 + rate\ninline constexpr EnginePrint kEngine[54] = {\n");
    for (int t = 0; t < 3; ++t)
        for (int c = 0; c < 3; ++c)
            for (int d = 0; d < 2; ++d)
                for (int r = 0; r < 3; ++r) {
                    const EnginePrint p = enginePrint(kTopologies[t], c, kEngineDriveSettings[d], kEngineRates[r]);
                    std::fprintf(f, "{");
                    num(p.rmsL);
                    num(p.rmsR);
                    std::fprintf(f, "{");
                    for (double v : p.samplesL) num(v);
                    std::fprintf(f, "},{");
                    for (double v : p.samplesR) num(v);
                    std::fprintf(f, "}},\n");
                }
    std::fprintf(f, "};\n\n}  // namespace circuit_fingerprint_data\n");
    return std::fclose(f) == 0;
}

}  // namespace

TEST(CircuitFingerprint, DriveChannelMatchesTheRecordedOutput) {
    if (writeReferencesIfAsked()) GTEST_SKIP() << "references written";
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d)
            for (int r = 0; r < 3; ++r) {
                SCOPED_TRACE(testing::Message() << "circuit " << c << " drive " << kDriveSettings[d].driveDb
                                                << " dB, iron " << kDriveSettings[d].iron << ", rate "
                                                << kChannelRates[r]);
                const ChannelPrint& want = kChannel[(c * 3 + d) * 3 + r];
                const ChannelPrint got = channelPrint(c, kDriveSettings[d], kChannelRates[r]);
                ASSERT_GT(want.rms, 0.0);
                const bool fusedSolvers = cpuHasAvx2Fma();
                const bool lowestRate = r == 0, fullDrive = d == 2;
                if (lowestRate && fullDrive && c == 2) {
                    EXPECT_NEAR(got.rms, want.rms, 1e-2 * want.rms);
                    continue;
                }
                const double tol = (lowestRate && !fusedSolvers ? 1e-4 : 1e-8) * want.rms;
                EXPECT_NEAR(got.rms, want.rms, tol);
                for (int k = 0; k < kChannelPoints; ++k) ASSERT_NEAR(got.samples[k], want.samples[k], tol) << k;
            }
}

TEST(CircuitFingerprint, EnginePathsMatchTheRecordedOutput) {
    if (std::getenv("ORVALIS_WRITE_CIRCUIT_FINGERPRINTS")) GTEST_SKIP();
    for (int t = 0; t < 3; ++t)
        for (int c = 0; c < 3; ++c)
            for (int d = 0; d < 2; ++d)
                for (int r = 0; r < 3; ++r) {
                    SCOPED_TRACE(testing::Message() << "topology " << kTopologies[t] << " circuit " << c
                                                    << " drive " << kEngineDriveSettings[d].driveDb << " dB, rate "
                                                    << kEngineRates[r]);
                    const EnginePrint& want = kEngine[((t * 3 + c) * 2 + d) * 3 + r];
                    const EnginePrint got = enginePrint(kTopologies[t], c, kEngineDriveSettings[d], kEngineRates[r]);
                    ASSERT_GT(want.rmsL, 0.0);
                    ASSERT_GT(want.rmsR, 0.0);
                    double rel = 1e-6;
                    if (kTopologies[t] == kRoutingSpring) rel = 2e-3;
                    if (kTopologies[t] == kRoutingPlate && !(cpuHasAvx2Fma() && cpuHasAvx512())) rel = 1e-4;
                    auto tol = [rel](double ref, double rms) { return 2.4e-7 * std::fabs(ref) + rel * rms; };
                    EXPECT_NEAR(got.rmsL, want.rmsL, rel * want.rmsL);
                    EXPECT_NEAR(got.rmsR, want.rmsR, rel * want.rmsR);
                    for (int k = 0; k < kEnginePoints; ++k) {
                        ASSERT_NEAR(got.samplesL[k], want.samplesL[k], tol(want.samplesL[k], want.rmsL)) << k;
                        ASSERT_NEAR(got.samplesR[k], want.samplesR[k], tol(want.samplesR[k], want.rmsR)) << k;
                    }
                }
}
