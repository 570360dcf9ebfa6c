// The tank's wave field sampled for the editor's picture: a line of 256
// points for the spring, a 16 x 16 surface for the plate. Only a subset of the
// modes is drawn, each with the amplitude q * omega of its current state.
#include "dsp/tank/mechanical_resonator_tank.h"

#include <cmath>
#include <numbers>

namespace brunmoor::dsp {

namespace {

// Scale from modal amplitude to picture units, and the picture's limit.
constexpr float kWaveFieldScale = 0.55f;
constexpr float kWaveFieldLimit = 1.5f;
// The spring draws every 16th mode of the 384 lowest, mode 16r as harmonic r + 1.
constexpr int kSpringVisModeStride = 16;
// Linear upsampling of the 64 spring cells to 256 points.
constexpr int kSpringUpsample = 4;

static_assert(kTankSpringVisCells * kSpringUpsample == kTankVisPoints * kTankVisPoints);

struct SpringWaveLut {
    float v[kTankSpringVisHarmonics][kTankSpringVisCells];
    SpringWaveLut() {
        for (int r = 0; r < kTankSpringVisHarmonics; ++r) {
            for (int k = 0; k < kTankSpringVisCells; ++k) {
                v[r][k] = static_cast<float>(std::sin((r + 1) * std::numbers::pi * (k + 0.5) / kTankSpringVisCells));
            }
        }
    }
};

// Clamped to the picture's range; a non-finite sum (a blown-up state) draws as 0.
float limitField(float v) {
    if (v > kWaveFieldLimit) return kWaveFieldLimit;
    if (v < -kWaveFieldLimit) return -kWaveFieldLimit;
    return v == v ? v : 0.0f;
}

}  // namespace

const float (*tankSpringWaveLut())[kTankSpringVisCells] {
    static const SpringWaveLut lut;
    return lut.v;
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::sampleWaveFieldGrid256(float* out) const {
    if (isSpring()) {
        const auto lut = tankSpringWaveLut();
        float amp[kTankSpringVisHarmonics];
        for (int r = 0; r < kTankSpringVisHarmonics; ++r) {
            const int m = kSpringVisModeStride * r;
            amp[r] = q_[m] * omega_[m];
        }
        // Harmonic by harmonic, so the sums over r run in order and vectorise over k.
        float cells[kTankSpringVisCells] = {};
        for (int r = 0; r < kTankSpringVisHarmonics; ++r) {
            for (int k = 0; k < kTankSpringVisCells; ++k) cells[k] += amp[r] * lut[r][k];
        }
        for (float& c : cells) c = limitField(kWaveFieldScale * c);
        for (int k = 0; k < kTankSpringVisCells; ++k) {
            const int next = k + 1 < kTankSpringVisCells ? k + 1 : k;
            const float step = cells[next] - cells[k];
            for (int j = 0; j < kSpringUpsample; ++j) {
                out[kSpringUpsample * k + j] = cells[k] + step * static_cast<float>(j) / kSpringUpsample;
            }
        }
        return;
    }
    float amp[kTankVisModeCount];
    for (int l = 0; l < kTankVisModeCount; ++l) {
        const int m = plateVisModeIdx_[l];
        amp[l] = q_[m] * omega_[m];
    }
    // Mode by mode, so each point's sum runs over l in order and the inner
    // loop vectorises over the columns.
    float acc[kTankVisPoints * kTankVisPoints] = {};
    for (int l = 0; l < kTankVisModeCount; ++l) {
        float row[kTankVisPoints];
        for (int j = 0; j < kTankVisPoints; ++j) row[j] = amp[l] * plateVisSinX_[l][j];
        for (int i = 0; i < kTankVisPoints; ++i) {
            const float y = plateVisSinY_[l][i];
            float* line = acc + kTankVisPoints * i;
            for (int j = 0; j < kTankVisPoints; ++j) line[j] += row[j] * y;
        }
    }
    for (int n = 0; n < kTankVisPoints * kTankVisPoints; ++n) out[n] = limitField(kWaveFieldScale * acc[n]);
}

template void MechanicalResonatorTankT<float>::sampleWaveFieldGrid256(float*) const;

}  // namespace brunmoor::dsp
