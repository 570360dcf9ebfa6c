// Fused multiply-add form of the chirp chain; only called when
// cpuHasAvx2Fma() holds.
#include "dsp/tank/quad_dispersive_chirp_chain_160.h"

#include "dsp/tank/quad_dispersive_chirp_chain_160_wavefront.h"

#include <immintrin.h>

#include <cstring>

namespace brunmoor::dsp {

void QuadDispersiveChirpChain160::processSampleFma(float io[kLanes]) {
    float one[1][kLanes];
    std::memcpy(one[0], io, sizeof one);
    processSamplesFma(one);
    std::memcpy(io, one[0], sizeof one);
}

template <int N>
void QuadDispersiveChirpChain160::processSamplesFma(float (&io)[N][kLanes]) {
    __m128 x[N];
    for (int j = 0; j < N; ++j) x[j] = _mm_loadu_ps(io[j]);
    chirp_wavefront::run<kSections>(
        [this](int k, __m128& v) {
            const __m128 b0 = _mm_load_ps(b0_[k]);
            const __m128 b1 = _mm_load_ps(b1_[k]);
            // Transposed direct form II; only y lies on the path to the next
            // section, the two state updates run beside it.
            const __m128 y = _mm_fmadd_ps(b0, v, _mm_load_ps(s1_[k]));
            _mm_store_ps(s1_[k], _mm_fnmadd_ps(b1, y, _mm_fmadd_ps(b1, v, _mm_load_ps(s2_[k]))));
            _mm_store_ps(s2_[k], _mm_fnmadd_ps(b0, y, v));
            v = y;
        },
        x);
    for (int j = 0; j < N; ++j) _mm_storeu_ps(io[j], x[j]);
}

template void QuadDispersiveChirpChain160::processSamplesFma<1>(float (&)[1][kLanes]);
template void QuadDispersiveChirpChain160::processSamplesFma<2>(float (&)[2][kLanes]);
template void QuadDispersiveChirpChain160::processSamplesFma<4>(float (&)[4][kLanes]);

}  // namespace brunmoor::dsp
