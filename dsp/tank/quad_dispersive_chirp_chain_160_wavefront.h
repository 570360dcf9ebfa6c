#pragma once
// Several consecutive samples through the chirp chain at once, as a
// wavefront: while sample j passes section k, sample j + 1 passes section
// k - 1, whose state sample j left one step before. Each sample sees exactly
// the arithmetic of one-sample processing, in the same order; the samples'
// independent paths overlap in the processor, where one sample alone waits
// on each section's result (about a fifth faster for two or four samples).

#include <xmmintrin.h>

#include <utility>

namespace brunmoor::dsp::chirp_wavefront {

// Sample j trails sample j - 1 by kLag sections. (Longer lags, which give a
// section's state more steps to reach the next sample, measured slower.)
inline constexpr int kLag = 1;

template <int Sections, int N, class Section>
inline void run(Section section, __m128 (&x)[N]) {
    static_assert(N >= 1);
    if constexpr (N == 1) {
        // One sample waits on each section in turn; eight sections a trip
        // keep the loop's own instructions out of the processor's window, so
        // more of the chain and of what follows it fit there.
#pragma GCC unroll 8
        for (int k = 0; k < Sections; ++k) section(k, x[0]);
        return;
    }
    for (int step = 0; step < Sections + kLag * (N - 1); ++step)
        [&]<int... J>(std::integer_sequence<int, J...>) {
            ((step - kLag * J >= 0 && step - kLag * J < Sections ? section(step - kLag * J, x[J]) : void()), ...);
        }(std::make_integer_sequence<int, N>{});
}

}  // namespace brunmoor::dsp::chirp_wavefront
