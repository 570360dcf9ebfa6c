// The narrower kernels, forced through ORVALIS_SIMD on a processor that has
// the wider ones: CTest runs this test (with the circuit fingerprints and the
// difference bar) a second time with ORVALIS_SIMD=sse2 (dsp.Sse2Fallback) and
// a third with ORVALIS_SIMD=avx2 (dsp.Avx2WithoutAvx512). Without the variable
// the test only checks that the processor's own choice is taken.

#include "dsp/brunmoor_engine.h"
#include "dsp/circuits/multi_topology_drive_channel.h"
#include "dsp/cpu_features.h"
#include "dsp/tank/mechanical_resonator_tank_kernels.h"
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

bool simdForcedTo(const char* cap) {
    const char* v = std::getenv("ORVALIS_SIMD");
    return v != nullptr && std::strcmp(v, cap) == 0;
}

bool processorHasAvx2Fma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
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
    if (!simdForcedTo("sse2")) {
        // The ordinary run (or the AVX2 one): the processor's own choice of
        // circuit solvers. The SSE2 kernels are compared in the run with
        // ORVALIS_SIMD=sse2 (ctest -R Sse2Fallback).
        EXPECT_EQ(brunmoor::dsp::cpuHasAvx2Fma(), processorHasAvx2Fma());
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

// A processor without AVX-512 runs the tank's AVX2 sweep with the fused
// multiply-add circuits; ORVALIS_SIMD=avx2 takes that path on one that has it.
TEST(SimdFallback, CappingAtAvx2KeepsTheFusedCircuitsAndGivesTheTankItsAvx2Sweep) {
    using brunmoor::dsp::TankSimdPath;
    if (!simdForcedTo("avx2")) {
        __builtin_cpu_init();
        EXPECT_EQ(brunmoor::dsp::cpuHasAvx512(),
                  brunmoor::dsp::cpuHasAvx2Fma() && __builtin_cpu_supports("avx512f"));
        return;
    }
    EXPECT_FALSE(brunmoor::dsp::cpuHasAvx512());
    EXPECT_EQ(brunmoor::dsp::cpuHasAvx2Fma(), processorHasAvx2Fma());
    const TankSimdPath expected = processorHasAvx2Fma() ? TankSimdPath::Avx2 : TankSimdPath::Sse2;
    EXPECT_EQ(brunmoor::dsp::tankBestSimdPath(), expected);
    auto engine = brunmoor::dsp::BrunmoorEngine::tryCreate(48000.0);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->tank().simdPath(), expected);
    // Asking for the AVX-512 sweep falls back rather than running it.
    engine->tank().setSimdPath(TankSimdPath::Avx512);
    EXPECT_EQ(engine->tank().simdPath(), expected);
}

}  // namespace
