#pragma once
// Which compiled form of the circuit solvers a stage runs: the baseline SSE2
// one, or the one built for AVX2 + FMA. Both perform the same operations; the
// second rounds each multiply-add once instead of twice, so its output
// differs from the baseline's in the last bits.

#include "dsp/cpu_features.h"

namespace brunmoor::dsp {

enum class CircuitSimdPath { Sse2, Fma };

// The fastest form this processor runs (ORVALIS_SIMD=sse2 forces the baseline).
inline CircuitSimdPath bestCircuitSimdPath() noexcept {
    return cpuHasAvx2Fma() ? CircuitSimdPath::Fma : CircuitSimdPath::Sse2;
}

}  // namespace brunmoor::dsp
