#pragma once
// Run-time processor feature checks for choosing between the SSE2 kernels and
// the ones built for AVX2 + FMA.

namespace brunmoor::dsp {

// True when the processor runs AVX2 and FMA instructions, and the environment
// variable ORVALIS_SIMD is not "sse2" (which forces the SSE2 kernels).
bool cpuHasAvx2Fma() noexcept;

}  // namespace brunmoor::dsp
