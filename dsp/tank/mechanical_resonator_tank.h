#pragma once
// The reverb tank of Mode A: 1,024 damped modal oscillators synthesised
// either for a dispersive helical spring of four coils or for a thin steel
// plate, with a non-linear tension that couples four bands of modes, strike
// and bow excitation, two pickups and, for the spring, delay taps and a
// dispersive all-pass chain on the output.
//
// Both mode sets are built in prepare(); a routing change only copies the
// prepared set into the live arrays, so it is safe on the audio thread.

#include "dsp/brunmoor_params.h"
#include "dsp/tank/reference_damping_fitter.h"
#include "dsp/tank/mechanical_resonator_tank_kernels.h"
#include "dsp/tank/fractional_delay_tap.h"
#include "dsp/tank/pickup_defaults.h"
#include "dsp/tank/quad_dispersive_chirp_chain_160.h"
#include "dsp/tank/tension_system.h"

#include <cstdint>
#include <type_traits>

namespace brunmoor::dsp {

inline constexpr int kTankModeCount = 1024;
inline constexpr int kTankBandCount = 4;
inline constexpr int kTankModesPerBand = 256;
inline constexpr int kTankBowModeCount = 48;
inline constexpr int kTankDelayLength = 16384;
inline constexpr int kTankVisModeCount = 48;
inline constexpr int kTankVisPoints = 16;
inline constexpr int kTankSpringVisHarmonics = 24;
inline constexpr int kTankSpringVisCells = 64;

// The spring's wave-field table, kLut[r][k] = sin((r + 1) pi (k + 0.5) / 64),
// built once per process on the first call (thread-safe) and read-only after.
const float (*tankSpringWaveLut())[kTankSpringVisCells];

// Quadratic (eta) and linear (tau) band coupling of the non-linear tension.
struct alignas(64) BandCouplingMatrix {
    double eta[4][4] = {};
    double tau[4][4] = {};
};

// Gestures, each handed to the tank whole.
struct TankPickups {
    double xL = kDefaultPickXL, yL = kDefaultPickYL, xR = kDefaultPickXR, yR = kDefaultPickYR;
    bool operator==(const TankPickups&) const = default;
};
struct CrashGesture {
    double strength = 1.1;  // limited to 0.1..2.5
};
struct PluckGesture {
    double x = 0.5, y = 0.5;
    double strength = 2.2;  // limited to 0..2.5
};
struct BowGesture {
    bool active = false;
    double x = 0.5, y = 0.5;
};
struct FingerDampGesture {
    bool active = false;
    double x = 0.5, y = 0.5;
};

// Everything of one routing's mode set that does not depend on the pickups,
// the decay or the running state.
struct TankModeSet {
    alignas(64) float omega[kTankModeCount];
    alignas(64) float omega2[kTankModeCount];
    alignas(64) float k2[kTankModeCount];
    alignas(64) float driveGain[kTankModeCount];
    alignas(64) float driveGainSide[kTankModeCount];
    alignas(64) float crashShape[kTankModeCount];    // the fixed crash pattern
    alignas(64) float pluckRolloff[kTankModeCount];  // 1 / (1 + (f / 620)^1.85)
    double couplingWeight[kTankModeCount];  // 1 / sqrt(1 + (f / 2400)^1.35)
    alignas(64) float losslessInvDComplement[kTankModeCount];  // 1 - 1 / (1 + dt^2 omega^2 / 4), paired with omega2
    alignas(64) float bowRolloff[kTankBowModeCount];   // 0.48 / (1 + (f / 620)^2.2), 0 for odd k >= 13
    int mx[kTankModeCount];
    int ny[kTankModeCount];
    double freqHz[kTankModeCount];
    double rawSigma[kTankModeCount];
    double padPow035[kTankModeCount];
    double logTiltRatio[kTankModeCount];
    int visModeIdx[kTankVisModeCount];
    float visSinX[kTankVisModeCount][kTankVisPoints];
    float visSinY[kTankVisModeCount][kTankVisPoints];
    // Pickup weights for the pickups they were last computed for.
    alignas(64) float pickupGainL[kTankModeCount];
    alignas(64) float pickupGainR[kTankModeCount];
    TankPickups pickupsOfGains;
    bool pickupGainsValid = false;
};

// Each step of a tank that runs at 1/ratio of the rate it models stands for
// `ratio` steps of the modelled tank. The midpoint update maps a mode's
// continuous pole s to z = (1 + s dt/2) / (1 - s dt/2), so a mode's pole
// after one long step should be the modelled pole to the power ratio. The
// lossless frequency follows from the tangent form of that map; the damping
// is then chosen so that the pole's magnitude matches (its angle moves by
// terms of order (sigma dt)^2, far below hearing).
struct TankStepWarp {
    int ratio = 1;
    double halfDt = 0.5 / 48000.0;       // of a step
    double modelHalfDt = 0.5 / 48000.0;  // of a modelled step

    TankStepWarp() = default;
    TankStepWarp(double stepRate, int stepRatio)
        : ratio(stepRatio == 2 || stepRatio == 4 ? stepRatio : 1),
          halfDt(0.5 / stepRate),
          modelHalfDt(halfDt / ratio) {}

    // The angular frequency to step with for a lossless mode of omega.
    double losslessOmega(double omega) const;
    // A mode's level after the long step, relative to the modelled one, is
    // (cos(theta'/2) / cos(theta/2))^2 (theta the pole angles): the drive
    // enters through the implicit factor 1 / d = cos^2(theta/2) of the
    // lossless step. The pickups take the inverse of it.
    double responseCompensation(double omega) const;
    // dt sigma' + dt^2 omega'^2 / 4 of the step for a mode of the modelled
    // omega, the step's omega'^2 and a loss sigma.
    double dampedStepFactor(double omega, double stepOmega2, double sigma) const;
};

class TankInspector;

template <typename Sample>
class MechanicalResonatorTankT {
    static_assert(std::is_same_v<Sample, float>, "the tank keeps its per-mode state in 32-bit floats");

public:
    explicit MechanicalResonatorTankT(double sampleRate);

    // Fits both references, builds both mode sets and the spring tables for
    // the rate, configures the current routing and clears the running
    // state. With a step ratio of 2 or 4 the tank steps at sampleRate while
    // its modes ring and decay as those of a tank stepping at that many
    // times the rate (see TankStepWarp). With a chain ratio of 2 the
    // spring's dispersion chain steps at that many times sampleRate (a
    // divisor of the step ratio), outside the tank step: see stepToChain.
    // Not for the audio thread.
    void prepare(double sampleRate, int stepRatio = 1, int chainRatio = 1);
    // Clears the running state (modes, tension, strike, bow, delay lines,
    // chain); keeps the configuration.
    void clearState();

    // Switches to a routing's mode set (copied from the one built in
    // prepare) and sets the decay; the running sound carries over. Audio-thread
    // safe: no allocation, no mode synthesis. kRoutingSpring selects the
    // spring; every other routing the plate.
    void configureRouting(int routing, double decaySeconds, bool zeroDamping);
    // Drive and pickup weights from the mode indices and the pickups.
    void updateSpatialCoupling();
    // Damping per mode for a reverb time and tail tilt.
    void updateDecayAndTilt(double decaySeconds, double tilt);
    // Implicit-update factors from omega, damping, finger damping and freeze.
    void refreshPrecomputedDiagonal();

    // One sample of Mode A: mid and side drive and the tension amount in,
    // the stereo wet signal out.
    void processSampleMidSide(double mid, double side, double tension, double& outL, double& outR);

    // True while the spring runs with its chain stepping faster than the
    // tank (prepared with a chain ratio above 1). Then each tank step is
    // stepToChain, which hands back the chain's four lane inputs, and the
    // caller brings them to the chain's rate and runs chainSample on each.
    bool chainOutsideStep() const { return chainRatio_ > 1 && isSpring(); }
    void stepToChain(double mid, double side, double tension, float chainIn[4]);
    // One sample of the spring's chain at its own rate: lane inputs in, the
    // spring's stereo output out.
    void chainSample(const float chainIn[4], double& outL, double& outR);
    // N (1, 2 or 4) consecutive samples of the same, oldest first; chainIn
    // is used up.
    template <int N>
    void chainSamples(float (&chainIn)[N][4], double (&outL)[N], double (&outR)[N]);

    // Gestures. Non-finite coordinates count as the centre of the tank.
    void setPickups(TankPickups pickups);  // non-finite values fall back to the defaults
    void crash(CrashGesture g);
    void pluck(PluckGesture g);            // a non-finite strength plays nothing
    void bow(BowGesture g);
    void fingerDamp(FingerDampGesture g);
    // Freeze: the per-mode update ignores all damping while set.
    void setMagneticFreeze(bool frozen);

    // Kernel path; defaults to the fastest the CPU supports. A path the CPU
    // cannot run falls back to SSE2. Rebuilds the tables the path rounds
    // its own way.
    void setSimdPath(TankSimdPath path);
    TankSimdPath simdPath() const { return simdPath_; }

    // Read access for the engine and the wave-field picture.
    double sampleRate() const { return fs_; }
    // The rate whose tank this one reproduces: sampleRate() times the step ratio.
    double modelRate() const { return fs_ * warp_.ratio; }
    bool magneticFreeze() const { return magneticFreeze_; }
    TankPickups pickups() const { return {pickXL_, pickYL_, pickXR_, pickYR_}; }
    const float* modeOmega2() const { return omega2_; }
    const float* displacement() const { return q_; }
    const float* velocity() const { return p_; }

    // The wave field for the editor's picture: 256 values within -1.5..1.5,
    // a line for the spring, a 16 x 16 surface (rows first) for the plate.
    void sampleWaveFieldGrid256(float* out) const;

    // State energy sum (p^2 + omega^2 q^2) / 2 over the modes plus psi^2 / 2;
    // constant while nothing drives or damps the tank.
    double stateEnergy() const;

private:
    friend class TankInspector;  // tests' read access to the internals

    void buildModeSet(int routing, TankModeSet& set) const;
    void computePickupGains(TankModeSet& set) const;
    void rebuildCoupling(double gamma);
    void updateBowShape();
    void pass1BandKernel(int firstMode, bool bowOn, float bowForce, bool strikeOn, float strikeValue,
                         bool sideOn, float mid, float side, float halfDt, float a, float b, float* scratch,
                         double& s1, double& s2, double& s3, double& s4, bool sums) const;
    void refreshForceAlphaSums();
    void invalidateCarriedSums() {
        carriedValid_ = false;
        tensionFactorValid_ = false;
    }
    void factorCarriedTension();
    // One sample's drive of the modes: mid, side, strike and bow forces, which
    // of them act, and each band's coefficients from the tension.
    struct SampleForces {
        double mid = 0.0, side = 0.0, strike = 0.0, bow = 0.0;
        bool sideOn = false, strikeOn = false, bowOn = false;
        double ac[4] = {}, bc[4] = {};
        // The bloom, added to the mid drive of the bands from bloomFrom up.
        double bloom = 0.0;
        int bloomFrom = kTankBandCount;
        double midOfBand(int band) const { return band >= bloomFrom ? mid + bloom : mid; }
    };
    // What the midpoint update of the modes hands back: the tension step, each
    // band's energy and linear tension term, whether this is a drift sample,
    // and the pickup sums.
    struct ModeUpdate {
        double x[4] = {};
        double energy[4] = {}, linear[4] = {};
        bool drift = false;
        double sumL = 0.0, sumR = 0.0;
        double bloomSource = 0.0;  // left plus right pickup sums of the bands under the bloom (tension on)
    };
    double nextStrikePulse();
    bool nextBowForce(double& force);
    void runScalarReference(const SampleForces& f, ModeUpdate& u);
    void runSweep(const SampleForces& f, ModeUpdate& u);
    void bindSweepArgs();
    tank_kernels::SweepArgs& bandSweepArgs(int band, const SampleForces& f);
    void solveTensionFromCarriedSums(const SampleForces& f, ModeUpdate& u);
    void advanceTension(const ModeUpdate& u);
    void advanceBloom(const ModeUpdate& u, double tension);
    ModeUpdate stepModes(double mid, double side, double tension);
    void springChainInput(double sumL, double sumR, float lanes[4]);
    bool solveTension(const double s1[4], const double s2[4], const double s3[4], const double s4[4],
                      double x[4]) const;
    bool advanceDriftClock();
    bool isSpring() const { return routing_ == kRoutingSpring; }
    const TankModeSet& activeSet() const { return isSpring() ? springSet_ : plateSet_; }
    TankModeSet& activeSet() { return isSpring() ? springSet_ : plateSet_; }

    double fs_ = 48000.0;
    double dt_ = 1.0 / 48000.0;
    TankStepWarp warp_;
    int chainRatio_ = 1;
    double driftPull_ = 0.004;
    int routing_ = kRoutingPlate;
    double decayScale_ = 2.8;
    double hfDampingTilt_ = 0.0;
    bool zeroDamping_ = false;
    bool magneticFreeze_ = false;
    std::uint32_t driftCounter_ = 0;
    double cachedGamma_ = -1.0;
    BandCouplingMatrix cachedC_;
    TensionSystemTerms tensionTerms_;  // from cachedC_, dt_ and precompQCC_
    bool coupled_ = false;  // cachedC_ is non-zero
    FittedAcousticProfile plateProfile_;
    FittedAcousticProfile springProfile_;
    TankSimdPath simdPath_ = TankSimdPath::Sse2;

    int mx_[kTankModeCount] = {};
    int ny_[kTankModeCount] = {};
    double modeFreqHz_[kTankModeCount] = {};
    double modeRawSigma_[kTankModeCount] = {};
    double modePadPow035_[kTankModeCount] = {};
    double modeLogTiltRatio_[kTankModeCount] = {};
    alignas(64) float omega_[kTankModeCount] = {};
    alignas(64) float sigma_[kTankModeCount] = {};
    alignas(64) float fingerSigma_[kTankModeCount] = {};
    alignas(64) float losslessInvDComplement_[kTankModeCount] = {};
    alignas(64) float inv_d_[kTankModeCount] = {};
    alignas(64) float driveGain_[kTankModeCount] = {};
    alignas(64) float vStar_[kTankModeCount] = {};  // pass-1 scratch of the scalar reference
    // The arrays the coupled sweep reads and writes, each a quarter page
    // (1 KiB, one band) further along the cache's sets than the one before.
    // Packed at whole pages, the same band of every array would fall into the
    // same quarter of the first-level cache's sets, twelve lines to a set of
    // eight ways, so no line would survive from one sample to the next; skewed,
    // each set holds lines of every band, and the arrays of the bands swept
    // last are still there when the next sample sweeps back over them. The
    // skew also keeps the stores to mode n off the low address bits of the
    // loads of the same mode's tables (which the CPU would wait on).
    alignas(64) float q_[kTankModeCount] = {};
    float skew0_[kTankModesPerBand] = {};
    alignas(64) float invDComplement_[kTankModeCount] = {};  // 1 - inv_d_, what the update uses
    float skew1_[kTankModesPerBand] = {};
    alignas(64) float k2_[kTankModeCount] = {};
    float skew2_[kTankModesPerBand] = {};
    alignas(64) float pickupGainL_[kTankModeCount] = {};
    float skew3_[kTankModesPerBand] = {};
    alignas(64) float p_[kTankModeCount] = {};
    float skew4_[kTankModesPerBand] = {};
    alignas(64) float omega2_[kTankModeCount] = {};
    float skew5_[kTankModesPerBand] = {};
    alignas(64) float inv_d_k2_[kTankModeCount] = {};
    float skew6_[kTankModesPerBand] = {};
    alignas(64) float pickupGainR_[kTankModeCount] = {};
    float skew7_[kTankModesPerBand] = {};
    alignas(64) float vNext_[kTankModeCount] = {};  // carried vb, valid with carried_
    float skew8_[kTankModesPerBand] = {};
    alignas(64) float hDdriveGain_[kTankModeCount] = {};  // (dt/2) inv_d_ driveGain_
    float skew9_[kTankModesPerBand] = {};
    alignas(64) float inv_d_alpha_[kTankModeCount] = {};
    float skew10_[kTankModesPerBand] = {};
    alignas(64) float alphaLin_[kTankModeCount] = {};
    float skew11_[kTankModesPerBand] = {};
    // (dt/2) D times the side and strike weights, rounded as the sweep of
    // the kernel path rounds them (see tank_kernels::halfStepScaledSse2).
    alignas(64) float hDdriveGainSide_[kTankModeCount] = {};
    float skew12_[kTankModesPerBand] = {};
    alignas(64) float hDstrikeShape_[kTankModeCount] = {};
    alignas(64) float driveGainSide_[kTankModeCount] = {};
    alignas(64) float strikeShape_[kTankModeCount] = {};
    // The vector paths' band sums for the next sample, formed by the last
    // sweep (see tank_kernels::CarriedSums), and whether they belong to the
    // current state and tables and include the side and strike terms.
    tank_kernels::CarriedSums carried_[kTankBandCount];
    bool carriedValid_ = false, carriedSide_ = false, carriedStrike_ = false;
    // The tension system's matrix factor from the carried s1, s2 (valid with
    // tensionFactorValid_), formed when the sweep that carries them ends, so
    // that the next sample's drive only has the short rest of the solve
    // ahead of its sweep.
    Symmetric4x4Factor tensionFactor_;
    bool tensionFactorValid_ = false;
    bool sweepDescending_ = false;  // band order of the last sweep
    // Each band's kernel arguments, bound to this tank's arrays and step
    // (sweepArgsDt_) by bindSweepArgs.
    static_assert(kTankBandCount == tank_kernels::kSweepBands);
    tank_kernels::SweepArgs sweepArgs_[kTankBandCount] = {};
    double sweepArgsDt_ = 0.0;
    // Per band, sum of (dt/2) D alpha times the mid, side and strike weights.
    double alphaMidSum_[kTankBandCount] = {};
    double alphaSideSum_[kTankBandCount] = {};
    double alphaStrikeSum_[kTankBandCount] = {};
    double psi_[kTankBandCount] = {};
    // Bloom: the square of the lower bands' motion, driving the upper bands
    // on the next sample (see advanceBloom); bloomFirstBand_ is the lowest
    // band it drives, which depends on where the routing's modes lie.
    double bloomDrive_ = 0.0;
    int bloomFirstBand_ = kTankBandCount;
    double precompQCC_[kTankBandCount] = {};
    double pickXL_ = kDefaultPickXL, pickYL_ = kDefaultPickYL, pickXR_ = kDefaultPickXR, pickYR_ = kDefaultPickYR;
    bool fingerActive_ = false;
    double fingerX_ = 0.5, fingerY_ = 0.5, fingerStrength_ = 35.0;
    double strikePhase_ = 1.0, strikePhaseInc_ = 0.01, strikeForce_ = 0.0;
    alignas(64) float bowShape_[kTankBowModeCount] = {};
    bool bowActive_ = false;
    double bowX_ = 0.5, bowY_ = 0.5, bowTargetX_ = 0.5, bowTargetY_ = 0.5, bowVelSmooth_ = 0.0;
    double bowShapeX_ = -1.0, bowShapeY_ = -1.0;  // position bowShape_ belongs to; -1 = stale
    double bowGlideCoeff_ = 0.0, bowVelCoeff_ = 0.0;
    QuadDispersiveChirpChain160 chirp160_;
    alignas(64) float delayBufL_[kTankDelayLength] = {};
    alignas(64) float delayBufR_[kTankDelayLength] = {};
    int delayPos_ = 0;
    int springTapL1_ = 512, springTapR1_ = 540, springTapL2_ = 610, springTapR2_ = 632;
    // Below the modelled rate: the taps L1, R1, L2, R2 between steps.
    FractionalDelayTap fractionalTap_[4];
    bool fractionalTaps_ = false;
    int plateVisModeIdx_[kTankVisModeCount] = {};
    float plateVisSinX_[kTankVisModeCount][kTankVisPoints] = {};
    float plateVisSinY_[kTankVisModeCount][kTankVisPoints] = {};

    TankModeSet springSet_;
    TankModeSet plateSet_;
};

using MechanicalResonatorTank = MechanicalResonatorTankT<float>;

extern template class MechanicalResonatorTankT<float>;

}  // namespace brunmoor::dsp
