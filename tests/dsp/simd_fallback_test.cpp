// The SSE2 kernels, forced with ORVALIS_SIMD=sse2 on a machine that has AVX2:
// CTest runs this test a second time with the variable set (dsp.Sse2Fallback).
// Without it the test only checks that the processor's own choice is taken.

#include "dsp/circuits/multi_topology_drive_channel.h"
#include "dsp/cpu_features.h"
#include "tools/difference_bar/difference_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace difference_bar;

bool sse2Forced() {
    const char* v = std::getenv("ORVALIS_SIMD");
    return v != nullptr && std::strcmp(v, "sse2") == 0;
}

bool finite(const Recording& r) {
    for (std::size_t i = 0; i < r.l.size(); ++i)
        if (!std::isfinite(r.l[i]) || !std::isfinite(r.r[i])) return false;
    return true;
}

// The SSE2 kernels round differently from the FMA ones, and the reverb paths
// carry such differences on to about -103 dB (see the difference bar's
// `nudge`), so they are held to the recorded output at -90 dB: a broken
// kernel shows, last-bit differences do not.
TEST(SimdFallback, TheWholeEffectOnTheSse2KernelsSoundsAsOnTheProcessorsOwn) {
    if (!sse2Forced()) {
        // The ordinary run: the processor's own choice. The SSE2 kernels are
        // compared in the second run (ctest -R Sse2Fallback).
        __builtin_cpu_init();
        EXPECT_EQ(brunmoor::dsp::cpuHasAvx2Fma(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
        return;
    }
    EXPECT_FALSE(brunmoor::dsp::cpuHasAvx2Fma());
    // A drive channel made now runs the baseline circuit solvers throughout.
    const brunmoor::dsp::MultiTopologyDriveChannel channel;
    EXPECT_EQ(channel.pentode().simdPath(), brunmoor::dsp::CircuitSimdPath::Sse2);
    EXPECT_EQ(channel.triode().simdPath(), brunmoor::dsp::CircuitSimdPath::Sse2);
    EXPECT_EQ(channel.diodeBridge().simdPath(), brunmoor::dsp::CircuitSimdPath::Sse2);
    EXPECT_EQ(channel.transformer().core().simdPath(), brunmoor::dsp::CircuitSimdPath::Sse2);
    std::ifstream in(ORVALIS_TEST_DATA_DIR "/difference_bar.f32", std::ios::binary);
    const auto refs = decodeReferences(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    ASSERT_EQ(refs.size(), cases().size());
    for (std::size_t i = 0; i < cases().size(); ++i) {
        const Case& c = cases()[i];
        if (c.rate != 48000.0) continue;
        const Recording out = render(c);
        ASSERT_TRUE(finite(out)) << caseName(c);
        EXPECT_LE(differenceDb(out, refs[i]), -90.0) << caseName(c);
    }
}

}  // namespace
