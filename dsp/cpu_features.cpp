/*
 * Combines a cap read once from the environment with the processor's own feature bits, so changing
 * the variable after loading has no effect.
 */
#include "dsp/cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace brunmoor::dsp {

namespace {

enum class SimdCap { None, Avx2, Sse2 };

// Read when the library loads, never on the audio thread.
SimdCap simdCapFromEnvironment() noexcept {
    const char* v = std::getenv("ORVALIS_SIMD");
    if (v == nullptr) return SimdCap::None;
    if (std::strcmp(v, "sse2") == 0) return SimdCap::Sse2;
    if (std::strcmp(v, "avx2") == 0) return SimdCap::Avx2;
    return SimdCap::None;
}
const SimdCap kSimdCap = simdCapFromEnvironment();

}  // namespace

bool cpuHasAvx2Fma() noexcept {
    if (kSimdCap == SimdCap::Sse2) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool cpuHasAvx512() noexcept {
    if (kSimdCap == SimdCap::Avx2) return false;
    // Going through cpuHasAvx2Fma() applies the "sse2" cap here too, so that setting rules out
    // both wider kernel sets.
    return cpuHasAvx2Fma() && __builtin_cpu_supports("avx512f");
}

}  // namespace brunmoor::dsp
