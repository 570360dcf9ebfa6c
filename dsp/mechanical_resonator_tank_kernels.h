#pragma once
// The two per-sample passes of the resonator tank over one band of modes, in
// three interchangeable forms: a plain scalar reference, SSE2 (four modes per
// step, baseline x86-64) and AVX2+FMA (eight modes per step, chosen at run
// time). All three keep partial sums per vector lane and reduce them at the
// end of the band.

namespace brunmoor::dsp {

enum class TankSimdPath : int { Scalar = 0, Sse2 = 1, Avx2 = 2 };

// True when the CPU can run the AVX2+FMA kernels.
bool tankCpuHasAvx2Fma();
// The fastest path this CPU supports.
TankSimdPath tankBestSimdPath();

namespace tank_kernels {

// Pass 1: forcing and uncoupled midpoint velocity of every mode of a band.
struct Pass1Args {
    const float* q;
    const float* p;
    const float* invDComplement;  // 1 - 1/d: the update factor as v* = X - (1 - 1/d) X
    const float* invDk2;
    const float* invDalpha;
    const float* omega2;
    const float* k2;
    const float* alpha;
    const float* driveGain;
    const float* driveGainSide;
    const float* strikeShape;
    const float* bowShape;  // weights of the first bowCount modes
    float* vStar;           // receives the uncoupled midpoint velocities
    int count;              // modes in the band, a multiple of 8
    int bowCount;           // modes with a bow term (0 or 48), a multiple of 8
    float mid, side, strike, bow, halfDt, a, b;
    bool sideOn, strikeOn, sums;  // sums: the band sums are needed
};

// s1 = sum D (k q)^2, s2 = sum D alpha k q, s3 = sum v* k q, s4 = sum alpha v*.
struct Pass1Sums {
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
};

// Pass 2: coupled velocity, state update and pickup sums of a band.
struct Pass2Args {
    float* q;
    float* p;
    const float* vStar;
    const float* invDk2;
    const float* invDalpha;
    const float* k2;
    const float* alpha;
    const float* pickupL;
    const float* pickupR;
    int count;
    float dt, u, w;
    bool coupled;  // u and w may be non-zero
    bool drift;    // also sum energy and linear terms of the new displacement
};

struct Pass2Sums {
    float left = 0.0f, right = 0.0f, energy = 0.0f, linear = 0.0f;
};

Pass1Sums pass1Scalar(const Pass1Args& a);
Pass2Sums pass2Scalar(const Pass2Args& a);
Pass1Sums pass1Sse2(const Pass1Args& a);
Pass2Sums pass2Sse2(const Pass2Args& a);
Pass1Sums pass1Avx2(const Pass1Args& a);
Pass2Sums pass2Avx2(const Pass2Args& a);

}  // namespace tank_kernels
}  // namespace brunmoor::dsp
