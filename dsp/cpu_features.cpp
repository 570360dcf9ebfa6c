#include "dsp/cpu_features.h"

namespace brunmoor::dsp {

bool cpuHasAvx2Fma() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace brunmoor::dsp
