#pragma once
// A delay-line read that lands between samples. A tank stepping at a
// fraction of the rate it models takes its spring taps, whole samples of the
// modelled rate, at a fraction of a step; rounding them to whole steps moves
// the taps by up to two host samples and shifts the combs their sums form.
// The read between samples is a Kaiser-windowed sinc: everything the tank
// holds lies below 0.6 of its Nyquist frequency, where its 32 taps pass
// within 0.001 dB.

#include <xmmintrin.h>

namespace brunmoor::dsp {

class FractionalDelayTap {
public:
    static constexpr int kHalfLength = 16;
    static constexpr int kLength = 2 * kHalfLength;

    // A delay of num / den samples (den > 0). Delays shorter than
    // kHalfLength samples, and whole ones, read a single sample.
    void set(int num, int den) noexcept;

    // The delayed value; line[pos] is the newest sample, mask + 1 the
    // line's length (a power of two).
    float read(const float* line, int pos, int mask) const noexcept {
        if (!fractional_) return line[(pos - whole_) & mask];
        // h_[i] weighs the sample (whole_ + kHalfLength - i) steps old.
        const int oldest = (pos - whole_ - kHalfLength) & mask;
        if (oldest + kLength > mask + 1) {
            float sum = 0.0f;
            for (int i = 0; i < kLength; ++i) sum += h_[i] * line[(oldest + i) & mask];
            return sum;
        }
        const float* w = line + oldest;
        __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
        for (int i = 0; i < kLength; i += 8) {
            a = _mm_add_ps(a, _mm_mul_ps(_mm_load_ps(h_ + i), _mm_loadu_ps(w + i)));
            b = _mm_add_ps(b, _mm_mul_ps(_mm_load_ps(h_ + i + 4), _mm_loadu_ps(w + i + 4)));
        }
        a = _mm_add_ps(a, b);
        a = _mm_add_ps(a, _mm_movehl_ps(a, a));
        a = _mm_add_ss(a, _mm_shuffle_ps(a, a, 1));
        return _mm_cvtss_f32(a);
    }

    int wholeSamples() const noexcept { return whole_; }
    bool fractional() const noexcept { return fractional_; }

private:
    int whole_ = 1;
    bool fractional_ = false;
    alignas(16) float h_[kLength] = {};
};

}  // namespace brunmoor::dsp
