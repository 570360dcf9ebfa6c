// Cost of one second of stereo audio at 48 kHz through the tone filter, the
// level matcher and the modulation sources.

#include "audio_cost_counter.h"
#include "dsp/modulation/audio_envelope_follower.h"
#include "dsp/loudness/auto_gain_matcher.h"
#include "dsp/modulation/modulation_matrix.h"
#include "dsp/modulation/multi_shape_mod_lfo.h"
#include "dsp/filters/non_linear_zdf_filter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace brunmoor::dsp;

namespace {

// Serves as both the sample rate and the number of samples per iteration, which is why the meters
// are told that an iteration is 1.0 second of audio.
constexpr int kRate = 48000;

// Built on the first call and then shared. Callers fetch it before starting their meter, so
// generating it is not part of the measured cost.
const std::vector<double>& testSignal() {
    static const std::vector<double> sig = [] {
        std::vector<double> s(kRate);
        unsigned x = 12345u;
        for (int i = 0; i < kRate; ++i) {
            // A fixed seed and unsigned wraparound give the same noise in every run.
            x = x * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves a 24-bit value, which the division and offset map to
            // -1 up to just below 1. A value of 12582912 gives 1.5 - 1 = 0.5, so 0.1 of noise.
            // With the sine, the signal stays within 0.6 of zero.
            s[i] = 0.4 * std::sin(0.02 * i) + 0.2 * (static_cast<double>(x >> 8) / 8388608.0 - 1.0);
        }
        return s;
    }();
    return sig;
}

// Tone filter pair at rateMultiple x 48 kHz, cutoff swept by a slow LFO so the
// coefficient cache misses on most samples (the modulated case).
void runFilter(benchmark::State& state, int rateMultiple) {
    const auto& sig = testSignal();
    NonLinearZdfFilter l, r;
    // Both filters are prepared for the rate they really run at, 96 kHz when rateMultiple is 2.
    l.prepare(kRate * rateMultiple);
    r.prepare(kRate * rateMultiple);
    const bool sweep = state.range(0) != 0;
    orvalis::bench::CpuMsPerAudioSecond meter(state, 1.0);
    for (auto _ : state) {
        double acc = 0.0;
        for (int i = 0; i < kRate; ++i) {
            // The sweep starts at 3000 Hz, peaks at 5000 and falls to 1000 near the end. The phase
            // reaches only 4.8 radians, so the cutoff jumps back to 3000 when the next iteration
            // begins.
            const double cutoff = sweep ? 2000.0 * (1.5 + std::sin(1e-4 * i)) : 2000.0;
            l.updateCoefficients(cutoff, 0.8);
            // Must follow the update of l, as r takes its coefficients from there instead of
            // computing its own.
            r.copyCoefficientsFrom(l);
            // Coefficients stay fixed across the inner steps and the input sample is simply
            // repeated, so 2x doubles the filter steps but not the coefficient updates.
            for (int k = 0; k < rateMultiple; ++k) {
                acc += l.processSamplePrecomputed(sig[i], 0.3);
                acc += r.processSamplePrecomputed(-sig[i], 0.3);
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetLabel(sweep ? "cutoff swept" : "cutoff fixed");
}

void BM_ToneFilterBase(benchmark::State& state) { runFilter(state, 1); }
void BM_ToneFilter2x(benchmark::State& state) { runFilter(state, 2); }

void BM_LevelMatcher(benchmark::State& state) {
    const auto& sig = testSignal();
    AutoGainMatcher m;
    m.prepare(kRate);
    orvalis::bench::CpuMsPerAudioSecond meter(state, 1.0);
    for (auto _ : state) {
        double acc = 0.0;
        for (int i = 0; i < kRate; ++i) {
            const double d = sig[i];
            // The second pair is the first times 1.7, a constant level difference of about 4.6 dB.
            acc += m.processSample(d, -d, 1.7 * d, -1.7 * d);
        }
        benchmark::DoNotOptimize(acc);
    }
}

void BM_ModulationSources(benchmark::State& state) {
    const auto& sig = testSignal();
    AudioEnvelopeFollower env;
    MultiShapeModLfo lfo;
    env.prepare(kRate);
    env.updateTimes(12.0, 220.0);
    lfo.prepare(kRate);
    const auto shape = static_cast<LfoWaveform>(state.range(0));
    orvalis::bench::CpuMsPerAudioSecond meter(state, 1.0);
    for (auto _ : state) {
        double acc = 0.0;
        double net[kModTargetCount];
        for (int i = 0; i < kRate; ++i) {
            const double e = env.process(sig[i], -sig[i]);
            const double l = lfo.processSample(2.5, shape);
            const ModulationSources src{e, 0.5, 0, l, -0.4, 1};
            // Rebuilt for every sample, so modulation applied to one sample cannot pile up in the
            // next.
            ModulatedControls c{3000.0, 2.0, 18.0, 0.3, 0.2, 0.5};
            applyModulationMatrix(src, 0.5, 20500.0, true, c, net);
            acc += c.cutoffHz + c.driveGain;
        }
        // Makes the sum count as used, so the compiler cannot drop the loop that produced it.
        benchmark::DoNotOptimize(acc);
    }
    state.SetLabel(lfoWaveformName(shape));
}

}  // namespace

BENCHMARK(BM_ToneFilterBase)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToneFilter2x)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelMatcher)->Unit(benchmark::kMicrosecond);
// DenseRange includes both ends, so the LFO runs with waveform values 0, 1, 2, 3 and 4.
BENCHMARK(BM_ModulationSources)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
