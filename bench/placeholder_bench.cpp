/*
 * Times computeSyncedPreDelayMs with a tempo that starts at 97 and rises on every call.
 */
#include "dsp/brunmoor_params.h"

#include <benchmark/benchmark.h>

static void BM_SyncedPreDelay(benchmark::State& state) {
    double bpm = 97.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(brunmoor::dsp::computeSyncedPreDelayMs(5, bpm));
        bpm += 0.001;
    }
}
BENCHMARK(BM_SyncedPreDelay);
