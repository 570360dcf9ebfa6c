#pragma once
// Turns on flush-to-zero and denormals-are-zero for the lifetime of the object
// and restores the previous floating-point control state afterwards.

#include <xmmintrin.h>

namespace brunmoor::dsp {

class ScopedFlushDenormals {
public:
    ScopedFlushDenormals() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved_); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    unsigned int saved_;
};

}  // namespace brunmoor::dsp
