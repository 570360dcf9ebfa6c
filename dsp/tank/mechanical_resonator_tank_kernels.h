#pragma once
// The per-sample update of the resonator tank over one band of modes.
//
// The scalar reference runs it in its plain form: pass 1 computes every mode's
// uncoupled midpoint velocity and the band sums of the tension system, pass 2
// applies the tension correction, advances the state and sums the pickups.
//
// The vector paths, SSE2 (four modes per step, baseline x86-64) and AVX2+FMA
// (eight modes per step, chosen at run time), sweep the arrays once per
// sample: while a mode is advanced for this sample, its contribution to the
// next sample's band sums is formed from the new state. Those sums are linear
// in the drive, strike and bow forces and in the band coefficients, so the
// sweep carries them split by force (see CarriedSums) and the next sample
// combines them with its own inputs before solving the tension system.
// Both forms keep partial sums per vector lane and reduce them at the end of
// the band.

namespace brunmoor::dsp {

// Avx512: the sweep sixteen modes per step where the CPU has AVX-512F; the
// rest of the tank (chirp chain, FMA) as on the AVX2 path.
enum class TankSimdPath : int { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

// The fastest path this CPU supports.
TankSimdPath tankBestSimdPath();
// Whether the CPU (and the system) runs AVX-512F as well as AVX2 and FMA.
bool tankCpuHasAvx512();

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

// One sweep over a band: finishes this sample and forms the next one's sums.
struct SweepArgs {
    float* q;
    float* p;
    const float* invDComplement;  // G = 1 - 1/d
    const float* omega2;
    const float* driveGain;
    const float* driveGainSide;
    const float* strikeShape;
    const float* bowShape;  // weights of the first bowCount modes
    const float* invDk2;
    const float* invDalpha;
    const float* k2;
    const float* alpha;
    const float* pickupL;
    const float* pickupR;
    float* vNext;                 // carried unforced midpoint velocity vb (coupled)
    const float* hDdriveGain;     // hD driveGain
    const float* hDdriveGainSide;  // hD driveGainSide, from halfStepScaled* (coupled)
    const float* hDstrikeShape;    // hD strikeShape, likewise
    int count;     // modes in the band, a multiple of 8
    int bowCount;  // modes with a bow term (0 or 48), a multiple of 8
    // Forces of this sample, the half and whole step, and the tension
    // correction v = D X - cq (D k2) q - ca (D alpha) of this band.
    float mid, side, strike, bow, halfDt, dt, cq, ca;
    bool sideOn;    // side drive this sample; its next-sample sum is formed too
    bool strikeOn;  // strike term this sample and/or its next-sample sum
    bool coupled;   // tension on: apply cq, ca and form the next-sample sums
    bool drift;     // also sum energy and linear terms of the new displacement
    bool hasAlpha;  // the band has linear coupling weights (all but band 0)
};

// The next sample's band sums, from the state the sweep leaves, with
// D = 1/d, hD = (dt/2) D and the uncoupled, unforced midpoint velocity
// vb = D (p - (dt/2) omega^2 q), which the coupled sweep also stores per mode
// (vNext) so that the next sample starts from it: v = vb + hD F - correction.
//   s1 = sum D (k q)^2     s2 = sum D alpha k q
//   b3 = sum vb k q        b4 = sum alpha vb
//   tm = sum hD driveGain k q, ts likewise with driveGainSide, tk with
//   strikeShape.
// With the next sample's forces and band coefficients a, b its tension sums
// are s3 = b3 + mid tm + side ts + strike tk + (bow term) - (dt/2)(a s1 + b s2)
// and s4 = b4 + the constant sums of hD alpha times the force weights
// - (dt/2)(a s2 + b sum D alpha^2).
struct CarriedSums {
    float s1 = 0.0f, s2 = 0.0f, b3 = 0.0f, b4 = 0.0f, tm = 0.0f, ts = 0.0f, tk = 0.0f;
};

struct SweepSums {
    float left = 0.0f, right = 0.0f, energy = 0.0f, linear = 0.0f;
    CarriedSums next;  // filled when coupled
};

// A sample's sweep over the four bands in one call, the last band first
// when descending; out[c] receives band c's sums. On the AVX-512 path count
// and bowCount must be multiples of 16.
inline constexpr int kSweepBands = 4;
void sweepBandsSse2(const SweepArgs (&bands)[kSweepBands], bool descending, SweepSums (&out)[kSweepBands]);
void sweepBandsAvx2(const SweepArgs (&bands)[kSweepBands], bool descending, SweepSums (&out)[kSweepBands]);
void sweepBandsAvx512(const SweepArgs (&bands)[kSweepBands], bool descending, SweepSums (&out)[kSweepBands]);
// The carried sums of the current state alone, for a sample whose previous
// sweep did not form them (tension just switched on, tables changed, a new
// strike). Reads q and p, writes vNext; sideOn and strikeOn choose ts and tk.
CarriedSums primeSse2(const SweepArgs& a);
CarriedSums primeAvx2(const SweepArgs& a);
CarriedSums primeAvx512(const SweepArgs& a);
// out = hD w (hD = halfDt - halfDt G) for count modes (a multiple of 16),
// rounded as the path's sweep rounds it, for the side and strike tables.
void halfStepScaledSse2(const float* G, const float* w, float halfDt, int count, float* out);
void halfStepScaledAvx2(const float* G, const float* w, float halfDt, int count, float* out);
void halfStepScaledAvx512(const float* G, const float* w, float halfDt, int count, float* out);

}  // namespace tank_kernels
}  // namespace brunmoor::dsp
