// Fused multiply-add form of the chirp chain; only called when
// cpuHasAvx2Fma() holds.
#include "dsp/tank/quad_dispersive_chirp_chain_160.h"

#include <immintrin.h>

namespace brunmoor::dsp {

void QuadDispersiveChirpChain160::processSampleFma(float io[kLanes]) {
    __m128 x = _mm_loadu_ps(io);
    for (int k = 0; k < kSections; ++k) {
        const __m128 b0 = _mm_load_ps(b0_[k]);
        const __m128 b1 = _mm_load_ps(b1_[k]);
        // Transposed direct form II; only y lies on the path to the next
        // section, the two state updates run beside it.
        const __m128 y = _mm_fmadd_ps(b0, x, _mm_load_ps(s1_[k]));
        _mm_store_ps(s1_[k], _mm_fnmadd_ps(b1, y, _mm_fmadd_ps(b1, x, _mm_load_ps(s2_[k]))));
        _mm_store_ps(s2_[k], _mm_fnmadd_ps(b0, y, x));
        x = y;
    }
    _mm_storeu_ps(io, x);
}

}  // namespace brunmoor::dsp
