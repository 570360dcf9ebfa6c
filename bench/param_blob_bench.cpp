/*
 * Times a checksum over one record, a parameter set written to a blob and read back, and a text
 * search of the presets. Inputs are fixed, so runs compare.
 */
#include "dsp/state/crc32.h"
#include "dsp/state/factory_presets.h"
#include "dsp/state/param_blob.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace brunmoor::dsp;

namespace {

// The largest record that carries a checksum is the 480-byte host state.
void BM_Crc32HostStateRecord(benchmark::State& state) {
    std::vector<std::uint8_t> record(480);
    // The cast keeps the low byte: i = 9 gives 279, stored as 23. As 31 is odd, all 256 values
    // occur before the pattern repeats.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 31);
    for (auto _ : state) benchmark::DoNotOptimize(computeCrc32(record.data(), record.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 480);
}
BENCHMARK(BM_Crc32HostStateRecord);

void BM_ParamBlobWriteRead(benchmark::State& state) {
    const BrunmoorParams p = getFactoryPresets()[32].params;
    ParamBlob blob{};
    BrunmoorParams back;
    double xl, yl, xr, yr;
    for (auto _ : state) {
        // One pass covers both directions: the read takes the blob just written.
        serializeParamsToBuffer(p, 0.68, 0.34, 0.32, 0.71, blob.data(), blob.size());
        benchmark::DoNotOptimize(deserializeParamsFromBuffer(blob.data(), blob.size(), back, xl, yl, xr, yr));
    }
}
BENCHMARK(BM_ParamBlobWriteRead);

void BM_FilterPresetsByText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(filterPresets(-1, "", "shimmer"));
}
BENCHMARK(BM_FilterPresetsByText);

}  // namespace
