// The tank's wave field sampled for the editor's picture.
#include "dsp/mechanical_resonator_tank.h"

#include <algorithm>

namespace brunmoor::dsp {

// Fills all 256 floats of out in either branch, without changing the tank.
template <typename Sample>
void MechanicalResonatorTankT<Sample>::sampleWaveFieldGrid256(float* out) const {
    if (topology_ == 1) {
        // A line: modes 0, 16, .., 368 drawn as harmonics 1..24 at 64 cells,
        // then upsampled linearly by four.
        float cells[kTankSpringVisCells];
        for (int k = 0; k < kTankSpringVisCells; ++k) {
            float s = 0.0f;
            for (int r = 0; r < kTankSpringVisHarmonics; ++r) {
                const int m = 16 * r;
                s += q_[m] * omega_[m] * springVisLut_[r][k];
            }
            // The limit is reached once s passes about 2.73 in magnitude, as 0.55 times 2.73 is
            // 1.5.
            cells[k] = std::clamp(0.55f * s, -1.5f, 1.5f);
        }
        for (int k = 0; k < kTankSpringVisCells; ++k) {
            // The last cell has no right neighbour and interpolates towards itself, so the final
            // four points are equal.
            const int next = k + 1 < kTankSpringVisCells ? k + 1 : k;
            for (int j = 0; j < 4; ++j) out[4 * k + j] = cells[k] + (cells[next] - cells[k]) * (j / 4.0f);
        }
        return;
    }
    float amp[kTankVisModeCount];
    for (int l = 0; l < kTankVisModeCount; ++l) {
        const int m = plateVisModeIdx_[l];
        // Computed once per mode, as the product does not depend on the grid point.
        amp[l] = q_[m] * omega_[m];
    }
    for (int i = 0; i < kTankVisPoints; ++i) {
        for (int j = 0; j < kTankVisPoints; ++j) {
            float s = 0.0f;
            for (int l = 0; l < kTankVisModeCount; ++l) s += amp[l] * plateVisSinX_[l][j] * plateVisSinY_[l][i];
            // Row i follows the Y table and column j the X table.
            out[kTankVisPoints * i + j] = std::clamp(0.55f * s, -1.5f, 1.5f);
        }
    }
}

// The body lives in this source file, so another Sample type needs its own instantiation here.
template void MechanicalResonatorTankT<float>::sampleWaveFieldGrid256(float*) const;

}  // namespace brunmoor::dsp
