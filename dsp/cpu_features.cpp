#include "dsp/cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace brunmoor::dsp {

namespace {

// ORVALIS_SIMD=sse2 runs the SSE2 kernels on any processor, so the fallback
// path can be exercised (and compared) on a machine that has AVX2. Read when
// the library loads, never on the audio thread.
bool sse2Forced() noexcept {
    const char* v = std::getenv("ORVALIS_SIMD");
    return v != nullptr && std::strcmp(v, "sse2") == 0;
}
const bool kSse2Forced = sse2Forced();

}  // namespace

bool cpuHasAvx2Fma() noexcept {
    if (kSse2Forced) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace brunmoor::dsp
