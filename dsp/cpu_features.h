#pragma once
// Run-time processor feature checks for choosing between the SSE2 kernels and
// the ones built for AVX2 + FMA or AVX-512.
//
// The environment variable ORVALIS_SIMD caps the choice, so each fallback can
// be run (and compared) on a processor that has the wider instructions:
// "sse2" forces the SSE2 kernels, "avx2" stops short of AVX-512.

namespace brunmoor::dsp {

// True when the processor runs AVX2 and FMA instructions, and ORVALIS_SIMD is
// not "sse2".
bool cpuHasAvx2Fma() noexcept;

// True when cpuHasAvx2Fma() holds, the processor also runs AVX-512F, and
// ORVALIS_SIMD is not "avx2".
bool cpuHasAvx512() noexcept;

}  // namespace brunmoor::dsp
