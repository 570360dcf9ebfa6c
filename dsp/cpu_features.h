#pragma once
// Run-time processor feature checks for choosing between the SSE2 kernels and
// the ones built for AVX2 + FMA.

namespace brunmoor::dsp {

// True when the processor runs AVX2 and FMA instructions.
bool cpuHasAvx2Fma() noexcept;

}  // namespace brunmoor::dsp
