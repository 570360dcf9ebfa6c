// Cost of each saturation circuit per second of stereo audio at 48 kHz run
// 4x oversampled: 2 x 192,000 drive-channel calls. One iteration is one
// second of stereo audio, so the CPU column reads as ms per second.

#include "dsp/circuits/jiles_atherton_core.h"
#include "dsp/circuits/multi_topology_drive_channel.h"
#include "dsp/circuits/stereo_drive_channel_pair.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

using brunmoor::dsp::JilesAthertonCore;
using brunmoor::dsp::MultiTopologyDriveChannel;
using brunmoor::dsp::StereoDriveChannelPair;

namespace {
constexpr double kOsRate = 192000.0;
constexpr int kCallsPerChannel = 192000;

std::vector<double> benchInput(double drive) {
    std::vector<double> in(kCallsPerChannel);
    for (int i = 0; i < kCallsPerChannel; ++i) {
        const double t = i / kOsRate;
        in[static_cast<std::size_t>(i)] =
            drive * (0.3 * std::sin(2.0 * std::numbers::pi * 110.0 * t) + 0.15 * std::sin(2.0 * std::numbers::pi * 1870.0 * t));
    }
    return in;
}

// arg 0: circuit (3 = preamp off: transformer and filters only); arg 1: drive in dB
void BM_DriveChannelStereoSecond(benchmark::State& state) {
    const int circuit = static_cast<int>(state.range(0));
    const double drive = std::pow(10.0, static_cast<double>(state.range(1)) / 20.0) * 1.228;
    const double hScale = 260.0 + 1150.0 * 0.55;
    std::vector<double> in(kCallsPerChannel);
    for (int i = 0; i < kCallsPerChannel; ++i) {
        const double t = i / kOsRate;
        in[static_cast<std::size_t>(i)] =
            drive * (0.3 * std::sin(2.0 * std::numbers::pi * 110.0 * t) + 0.15 * std::sin(2.0 * std::numbers::pi * 1870.0 * t));
    }
    MultiTopologyDriveChannel left, right;
    left.prepare(kOsRate);
    right.prepare(kOsRate);
    left.selectCircuit(circuit);
    right.selectCircuit(circuit);
    for (auto _ : state) {
        double acc = 0.0;
        for (int i = 0; i < kCallsPerChannel; ++i) {
            acc += left.processOversampledSample(in[static_cast<std::size_t>(i)], hScale);
            acc += right.processOversampledSample(-in[static_cast<std::size_t>(i)], hScale);
        }
        benchmark::DoNotOptimize(acc);
    }
}

// The same stereo second through the two channels run as a pair.
void BM_DriveChannelPairStereoSecond(benchmark::State& state) {
    const int circuit = static_cast<int>(state.range(0));
    const double drive = std::pow(10.0, static_cast<double>(state.range(1)) / 20.0) * 1.228;
    const double hScale = 260.0 + 1150.0 * 0.55;
    const std::vector<double> in = benchInput(drive);
    MultiTopologyDriveChannel left, right;
    left.prepare(kOsRate);
    right.prepare(kOsRate);
    left.selectCircuit(circuit);
    right.selectCircuit(circuit);
    StereoDriveChannelPair pair(left, right);
    for (auto _ : state) {
        double acc = 0.0;
        for (int i = 0; i < kCallsPerChannel; ++i) {
            double yl = 0.0, yr = 0.0;
            pair.processOversampledSample(in[static_cast<std::size_t>(i)], -in[static_cast<std::size_t>(i)], hScale, yl,
                                          yr);
            acc += yl;
            acc += yr;
        }
        benchmark::DoNotOptimize(acc);
    }
}

// The transformer's hysteresis core alone, one channel for one second at the
// oversampled rate: a 110 Hz + 1,730 Hz field. arg: the field's peak (in the
// core's field units; 300 stays within the Langevin function's rational range
// for the silicon-steel alloy, 6,000 drives it deep into saturation).
void BM_HysteresisCoreSecond(benchmark::State& state) {
    const double peak = static_cast<double>(state.range(0));
    std::vector<double> field(kCallsPerChannel);
    for (int i = 0; i < kCallsPerChannel; ++i) {
        const double t = i / kOsRate;
        field[static_cast<std::size_t>(i)] =
            peak / 1.3 *
            (std::sin(2.0 * std::numbers::pi * 110.0 * t) + 0.3 * std::sin(2.0 * std::numbers::pi * 1730.0 * t));
    }
    JilesAthertonCore core;
    core.configure(brunmoor::dsp::kCoreAlloyPresets[1]);
    for (auto _ : state) {
        double acc = 0.0;
        for (int i = 0; i < kCallsPerChannel; ++i) acc += core.processSample(field[static_cast<std::size_t>(i)]);
        benchmark::DoNotOptimize(acc);
    }
}
}  // namespace

BENCHMARK(BM_HysteresisCoreSecond)->ArgName("field")->Arg(300)->Arg(1500)->Arg(6000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DriveChannelStereoSecond)
    ->ArgNames({"circuit", "driveDb"})
    ->Args({0, 9})->Args({0, 30})
    ->Args({1, 9})->Args({1, 30})
    ->Args({2, 9})->Args({2, 30})
    ->Args({3, 9})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DriveChannelPairStereoSecond)
    ->ArgNames({"circuit", "driveDb"})
    ->Args({0, 9})->Args({0, 30})
    ->Args({1, 9})->Args({1, 30})
    ->Args({2, 9})->Args({2, 30})
    ->Args({3, 9})
    ->Unit(benchmark::kMillisecond);
