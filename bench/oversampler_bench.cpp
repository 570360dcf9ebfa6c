// Cost of the oversamplers per second of stereo audio at 48 kHz (two
// instances, 48,000 samples each per iteration): the reported time per
// iteration is the time one second of audio takes; "x_realtime" is how many
// seconds of audio run per second of CPU, "cpu_ms_per_s" its inverse in ms.
#include "audio_cost_counter.h"
#include "dsp/cpu_features.h"
#include "dsp/oversampling/half_band_tap_sum.h"
#include "dsp/oversampling/oversampler_4x.h"
#include "dsp/oversampling/zero_latency_oversampler_4x.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace brunmoor::dsp;

namespace {

// Both the length of the test signals and the samples per iteration, so the loops can index a
// signal up to kRate without a bounds check.
constexpr int kRate = 48000;

// The argument only picks a channel: 0 gives the left signal and anything else the right. The
// generators themselves are seeded with 1 and 2, so the two channels differ but repeat exactly
// from run to run.
const std::vector<double>& testSignal(unsigned seed) {
    static const auto make = [](unsigned s) {
        std::mt19937 rng(s);
        std::uniform_real_distribution<double> dist(-0.8, 0.8);
        std::vector<double> x(kRate);
        for (auto& v : x) v = dist(rng);
        return x;
    };
    // Both signals are built on the first call, whichever is asked for, so callers take their
    // references before the timed loop.
    static const std::vector<double> left = make(1), right = make(2);
    return seed == 0 ? left : right;
}

// Leaves the samples unchanged, so its rows show the cost of the oversampler itself; the matching
// tanh row adds the cost of the nonlinearity.
struct Identity {
    double operator()(double x) const noexcept { return x; }
};
struct Tanh {
    double operator()(double x) const noexcept { return std::tanh(2.0 * x); }
};

// Chooses the entry point, process or process2x, at compile time. The class comes separately from
// Os, so Linear4x and ZeroLatency4x lead to the same calls.
enum class Path { Linear4x, Linear2x, ZeroLatency4x, ZeroLatency2x };

template <class Os, Path P, class Kernel>
void runStereoSecond(benchmark::State& state) {
    // Declared outside the timed loop: construction isn't timed, and whatever history the objects
    // hold carries over from one second to the next.
    Os left, right;
    const auto& inL = testSignal(0);
    const auto& inR = testSignal(1);
    Kernel kernel;
    orvalis::bench::CpuMsPerAudioSecond meter(state, 1.0);
    for (auto _ : state) {
        double acc = 0.0;
        for (int n = 0; n < kRate; ++n) {
            // Decided at compile time, so the per-sample loop has no branch for the path.
            if constexpr (P == Path::Linear4x || P == Path::ZeroLatency4x) {
                acc += left.process(inL[n], kernel);
                acc += right.process(inR[n], kernel);
            } else {
                acc += left.process2x(inL[n], kernel);
                acc += right.process2x(inR[n], kernel);
            }
        }
        // Using the sum keeps the compiler from dropping the processing as dead work.
        benchmark::DoNotOptimize(acc);
    }
    // The library multiplies 1.0 by the iteration count and divides by the CPU time: 10 iterations
    // in 0.5 s report 20.
    state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// Same layout as runStereoSecond, but processPhaseAlign4x takes no kernel, so there is one row
// instead of an identity and tanh pair.
void phaseAlignStereoSecond(benchmark::State& state) {
    ZeroLatencyOversampler4x left, right;
    const auto& inL = testSignal(0);
    const auto& inR = testSignal(1);
    orvalis::bench::CpuMsPerAudioSecond meter(state, 1.0);
    for (auto _ : state) {
        double acc = 0.0;
        for (int n = 0; n < kRate; ++n) acc += left.processPhaseAlign4x(inL[n]) + right.processPhaseAlign4x(inR[n]);
        benchmark::DoNotOptimize(acc);
    }
    state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// The FIR inner sum alone, per variant, over windows that move like a ring.
void tapSum(benchmark::State& state, detail::HalfBandTapSumFn fn) {
    // Running AVX2 code on a processor without it would raise an illegal instruction, so this
    // variant reports an error and returns before its first call.
    if (fn == &detail::halfBandTapSumAvx2 && !cpuHasAvx2Fma()) {
        state.SkipWithError("no AVX2/FMA on this processor");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    const auto& h = testSignal(0);
    const auto& w = testSignal(1);
    int offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(h.data(), w.data() + offset, n));
        // Moves the window by one double per call and wraps from 1023 to 0, so the start address
        // takes varying alignments. With n at 48 the window ends by sample 1071, well inside the
        // 48,000.
        offset = (offset + 1) & 1023;
    }
}

} // namespace

BENCHMARK(runStereoSecond<Oversampler4x, Path::Linear4x, Identity>)->Name("StereoSecond/LinearPhase4x/identity")->Unit(benchmark::kMillisecond);
BENCHMARK(runStereoSecond<Oversampler4x, Path::Linear4x, Tanh>)->Name("StereoSecond/LinearPhase4x/tanh")->Unit(benchmark::kMillisecond);
BENCHMARK(runStereoSecond<Oversampler4x, Path::Linear2x, Identity>)->Name("StereoSecond/LinearPhase2x/identity")->Unit(benchmark::kMillisecond);
BENCHMARK(runStereoSecond<Oversampler4x, Path::Linear2x, Tanh>)->Name("StereoSecond/LinearPhase2x/tanh")->Unit(benchmark::kMillisecond);
BENCHMARK(runStereoSecond<ZeroLatencyOversampler4x, Path::ZeroLatency4x, Identity>)->Name("StereoSecond/ZeroLatency4x/identity")->Unit(benchmark::kMillisecond);
BENCHMARK(runStereoSecond<ZeroLatencyOversampler4x, Path::ZeroLatency4x, Tanh>)->Name("StereoSecond/ZeroLatency4x/tanh")->Unit(benchmark::kMillisecond);
BENCHMARK(runStereoSecond<ZeroLatencyOversampler4x, Path::ZeroLatency2x, Identity>)->Name("StereoSecond/ZeroLatency2x/identity")->Unit(benchmark::kMillisecond);
BENCHMARK(runStereoSecond<ZeroLatencyOversampler4x, Path::ZeroLatency2x, Tanh>)->Name("StereoSecond/ZeroLatency2x/tanh")->Unit(benchmark::kMillisecond);
BENCHMARK(phaseAlignStereoSecond)->Name("StereoSecond/ZeroLatencyPhaseAlign4x")->Unit(benchmark::kMillisecond);

// The argument is n, the length passed to the sum; each variant runs the same two lengths so that
// rows compare directly.
BENCHMARK_CAPTURE(tapSum, scalar, &detail::halfBandTapSumScalar)->Arg(48)->Arg(20);
BENCHMARK_CAPTURE(tapSum, sse2, &detail::halfBandTapSumSse2)->Arg(48)->Arg(20);
BENCHMARK_CAPTURE(tapSum, avx2, &detail::halfBandTapSumAvx2)->Arg(48)->Arg(20);
