/*
 * Runs four lanes of samples through 80 second-order all-pass sections in series.
 * configureSections derives b0_ and b1_, which the sample calls read, while s1_ and s2_ carry the
 * filter memory from one call to the next. Coefficients therefore come first, samples must arrive
 * in time order, and clear() restarts from silence without touching the coefficients.
 */
#include "dsp/tank/quad_dispersive_chirp_chain_160.h"

#include "dsp/tank/quad_dispersive_chirp_chain_160_wavefront.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brunmoor::dsp {

void QuadDispersiveChirpChain160::configureSections(const double coeff[4], int stepRatio) {
    // stage[l][t]: the 160 first-order coefficients of lane l, t = 40g + s.
    double stage[kLanes][160];
    for (int g = 0; g < 4; ++g) {
        const double a = std::clamp(coeff[g], -0.992, 0.95);
        for (int s = 0; s < 40; ++s) {
            for (int l = 0; l < kLanes; ++l) {
                const double r = kLaneDetune[l] * (1.0 + 0.05 * s / 40.0);
                // With r = 1 this gives back a itself (num = 2a, den = 2); a larger r lowers a1.
                const double num = (1.0 + a) - r * (1.0 - a);
                const double den = std::max((1.0 + a) + r * (1.0 - a), 1e-9);
                double a1 = std::clamp(num / den, -0.988, 0.988);
                if (stepRatio > 1) {
                    // Divides the stage's delay at 0 Hz, (1 - a1) / (1 + a1) samples, by the
                    // ratio: a1 = -0.6 with ratio 2 goes from 4 samples to 2 and becomes -1/3.
                    // This g hides the group index only inside the block.
                    const double g = (1.0 - a1) / ((1.0 + a1) * stepRatio);
                    a1 = (1.0 - g) / (1.0 + g);
                }
                stage[l][40 * g + s] = a1;
            }
        }
    }
    for (int k = 0; k < kSections; ++k) {
        for (int l = 0; l < kLanes; ++l) {
            const double a0 = stage[l][2 * k];
            const double a1 = stage[l][2 * k + 1];
            // Two stages multiplied have b2 = 1 and a denominator of the same numbers reversed, so
            // two values describe a section.
            b0_[k][l] = static_cast<float>(a0 * a1);
            b1_[k][l] = static_cast<float>(a0 + a1);
        }
    }
}

void QuadDispersiveChirpChain160::clear() {
    std::fill(&s1_[0][0], &s1_[0][0] + kSections * kLanes, 0.0f);
    std::fill(&s2_[0][0], &s2_[0][0] + kSections * kLanes, 0.0f);
}

void QuadDispersiveChirpChain160::processSample(float io[kLanes]) {
    // One sample is a wavefront of one.
    float one[1][kLanes];
    std::memcpy(one[0], io, sizeof one);
    processSamples(one);
    std::memcpy(io, one[0], sizeof one);
}

template <int N>
void QuadDispersiveChirpChain160::processSamples(float (&io)[N][kLanes]) {
    __m128 x[N];
    for (int j = 0; j < N; ++j) x[j] = _mm_loadu_ps(io[j]);
    chirp_wavefront::run<kSections>(
        [this](int k, __m128& v) {
            const __m128 b0 = _mm_load_ps(b0_[k]);
            const __m128 b1 = _mm_load_ps(b1_[k]);
            // Transposed direct form II.
            const __m128 y = _mm_add_ps(_mm_mul_ps(b0, v), _mm_load_ps(s1_[k]));
            // Needs the old s2_, so it is stored before s2_ is overwritten.
            _mm_store_ps(s1_[k], _mm_sub_ps(_mm_add_ps(_mm_mul_ps(b1, v), _mm_load_ps(s2_[k])), _mm_mul_ps(b1, y)));
            _mm_store_ps(s2_[k], _mm_sub_ps(v, _mm_mul_ps(b0, y)));
            v = y;
        },
        x);
    for (int j = 0; j < N; ++j) _mm_storeu_ps(io[j], x[j]);
}

template void QuadDispersiveChirpChain160::processSamples<1>(float (&)[1][kLanes]);
template void QuadDispersiveChirpChain160::processSamples<2>(float (&)[2][kLanes]);
template void QuadDispersiveChirpChain160::processSamples<4>(float (&)[4][kLanes]);

}  // namespace brunmoor::dsp
