#include "dsp/tank/mechanical_resonator_tank.h"
#include "dsp/cpu_features.h"
#include "dsp/tank/symmetric_4x4_solve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

namespace brunmoor::dsp {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Spring: fundamentals of the four coils, Hz.
constexpr double kCoilFund[4] = {37.5, 41.2, 44.8, 49.1};
constexpr double kSpringCeilingHz = 11800.0;
constexpr double kSpringCeilingRatio = 0.41;

// Plate: bending stiffness term of omega^2 = T k^2 + B k^4, and the ceiling.
constexpr double kPlateB = 0.5832808380579081;
constexpr double kPlateCeilingHz = 14200.0;
constexpr double kPlateCeilingRatio = 0.415;
constexpr int kPlateMaxBumps = 32;

constexpr double kGoldenAngle = 2.399963229728653;

// Limits of the per-mode damping rate: T60 between 0.04 s and 86.3 s.
constexpr double kSigmaMin = 0.08;
constexpr double kSigmaMax = 172.69388197455345;

// Drive weight of a mode at its antinode, before the roll-off.
constexpr double kSpringDriveGain = 40.0;
constexpr double kPlateDriveGain = 16.5;

// Output scaling.
constexpr double kPlateOutGain = 0.16;
constexpr double kSpringOutGain = 0.145;
// Share of the way the tension variables move toward their definition on a
// drift sample.
constexpr double kDriftPull = 0.004;

// Bloom. The tension's four collective variables move too little energy into
// the upper modes at the tank's real displacements, so the shimmer amount also
// drives the bands from kBloomFloorHz up with the square of the lower bands'
// pickup sum, taken relative to the routing's drive weight so that it reads
// in units of the drive signal: its sum and difference tones land on the
// upper modes, and being quadratic it grows twice as fast (in dB) as the
// playing. The gain sets where it engages (at full shimmer the upper partials
// of a 0 dBFS hit stand well above the tank's own); the limit bounds the
// added drive at any level.
constexpr double kBloomFloorHz = 2500.0;
constexpr double kBloomGain = 1.2e5;
constexpr double kBloomMaxDrive = 1.0;
constexpr double kMaxTension = 120.0;

struct ModeCandidate {
    int mx;
    int ny;
    double omega;
    double k2;
};

double clampUnitCoord(double v, double lo, double hi) {
    if (!std::isfinite(v)) v = 0.5;
    return std::clamp(v, lo, hi);
}

// Picks float values of omega^2 and of G = 1 - D, D = 1 / (1 + h^2 omega^2)
// the lossless update factor, so that (1 - G) (1 + h^2 omega^2) = 1 as
// closely as floats allow. The undamped midpoint update keeps its energy
// exactly only when this holds; with D itself rounded to a float each low
// mode would gain or lose about 1e-3 of its energy per second, which a
// frozen tail accumulates audibly. Keeping G (small for low modes) instead
// of D gives the low modes full float precision.
void pairLosslessFactor(double omega2, float h, float& omega2Out, float& complementOut) {
    const double hh = double(h) * double(h);
    const auto err = [hh](float w, float g) { return std::fabs((1.0 - double(g)) * (1.0 + hh * double(w)) - 1.0); };
    const auto complementOf = [hh](float w) {
        const double x = hh * double(w);
        return static_cast<float>(x / (1.0 + x));
    };
    float bestW = static_cast<float>(omega2);
    float bestG = complementOf(bestW);
    double bestErr = err(bestW, bestG);
    float w = static_cast<float>(omega2);
    for (int i = 0; i < 8; ++i) w = std::nextafter(w, 0.0f);
    for (int i = 0; i <= 16; ++i, w = std::nextafter(w, 1e30f)) {
        float g = complementOf(w);
        for (int j = 0; j < 2; ++j) g = std::nextafter(g, 0.0f);
        for (int j = 0; j <= 4; ++j, g = std::nextafter(g, 2.0f)) {
            const double e = err(w, g);
            if (e < bestErr) {
                bestErr = e;
                bestW = w;
                bestG = g;
            }
        }
    }
    omega2Out = bestW;
    complementOut = bestG;
}

int clampTap(double samples) {
    const double t = std::trunc(samples);
    if (!(t >= 1.0)) return 1;
    if (t > 16382.0) return 16382;
    return static_cast<int>(t);
}

void sweepBandsOnPath(TankSimdPath path, const tank_kernels::SweepArgs (&bands)[tank_kernels::kSweepBands],
                      bool descending, tank_kernels::SweepSums (&out)[tank_kernels::kSweepBands]) {
    if (path == TankSimdPath::Avx512) return tank_kernels::sweepBandsAvx512(bands, descending, out);
    if (path == TankSimdPath::Avx2) return tank_kernels::sweepBandsAvx2(bands, descending, out);
    tank_kernels::sweepBandsSse2(bands, descending, out);
}

tank_kernels::CarriedSums primeOnPath(TankSimdPath path, const tank_kernels::SweepArgs& args) {
    if (path == TankSimdPath::Avx512) return tank_kernels::primeAvx512(args);
    if (path == TankSimdPath::Avx2) return tank_kernels::primeAvx2(args);
    return tank_kernels::primeSse2(args);
}

}  // namespace

double TankStepWarp::losslessOmega(double omega) const {
    if (ratio == 1) return omega;
    return std::tan(ratio * std::atan(omega * modelHalfDt)) / halfDt;
}

double TankStepWarp::responseCompensation(double omega) const {
    if (ratio == 1) return 1.0;
    const double half = std::atan(omega * modelHalfDt);
    const double c = std::cos(half) / std::cos(ratio * half);
    return c * c;
}

double TankStepWarp::dampedStepFactor(double omega, double stepOmega2, double sigma) const {
    // |z|^2 of the modelled step, raised to the ratio; then the step's loss
    // that gives the same magnitude with the step's frequency term.
    const double am = 1.0 + modelHalfDt * modelHalfDt * omega * omega;
    const double gm = 2.0 * modelHalfDt * sigma;
    double mag2 = (am - gm) / (am + gm);
    for (int r = ratio; r > 1; r /= 2) mag2 *= mag2;
    const double w = halfDt * halfDt * stepOmega2;
    return (1.0 + w) * (1.0 - mag2) / (1.0 + mag2) + w;
}

template <typename Sample>
MechanicalResonatorTankT<Sample>::MechanicalResonatorTankT(double sampleRate) {
    // Linear band weights: zero for band 0, each other band of unit length.
    for (int b = 1; b < kTankBandCount; ++b) {
        double a[kTankModesPerBand];
        double sum = 0.0;
        for (int r = 0; r < kTankModesPerBand; ++r) {
            const int n = kTankModesPerBand * b + r;
            a[r] = std::sin((n + 1) * kGoldenAngle) / std::sqrt(1.0 + 0.015 * r);
            sum += a[r] * a[r];
        }
        const double norm = std::sqrt(std::max(sum, 1e-12));
        for (int r = 0; r < kTankModesPerBand; ++r)
            alphaLin_[kTankModesPerBand * b + r] = static_cast<float>(a[r] / norm);
    }
    tankSpringWaveLut();  // built here, so the audio thread never builds it
    simdPath_ = tankBestSimdPath();
    prepare(sampleRate);
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::prepare(double sampleRate, int stepRatio, int chainRatio) {
    fs_ = sampleRate;
    dt_ = 1.0 / sampleRate;
    warp_ = TankStepWarp(sampleRate, stepRatio);
    chainRatio_ = chainRatio > 1 && warp_.ratio % chainRatio == 0 ? chainRatio : 1;
    // The drift pull per correction compounds over the model samples a step stands for.
    driftPull_ = warp_.ratio == 1 ? kDriftPull : 1.0 - std::pow(1.0 - kDriftPull, warp_.ratio);
    // A prepared tank corrects its drift on the same samples as a new one,
    // whatever number of steps the previous rate took.
    driftCounter_ = 0;
    bowGlideCoeff_ = 1.0 - std::exp(-1.0 / (0.018 * fs_));
    bowVelCoeff_ = 1.0 - std::exp(-1.0 / (0.025 * fs_));

    plateProfile_ = IrSpectrumAutoFitter::fit1957SteelPlateReference();
    springProfile_ = IrSpectrumAutoFitter::fitHelicalSpringReference(modelRate());
    chirp160_.configureSections(springProfile_.springSectionAllpassCoeff, warp_.ratio / chainRatio_);

    buildModeSet(kRoutingSpring, springSet_);
    buildModeSet(kRoutingPlate, plateSet_);

    const double L = springProfile_.springBaseDelayLSec;
    const double R = springProfile_.springBaseDelayRSec;
    // A tank stepping below the modelled rate takes the modelled taps to its
    // nearest step.
    const auto tap = [this](double seconds) {
        const int ratio = warp_.ratio;
        if (ratio == 1) return clampTap(seconds * fs_);
        return clampTap(std::round(std::trunc(seconds * modelRate()) / ratio));
    };
    springTapL1_ = tap(L);
    springTapR1_ = tap(R);
    springTapL2_ = tap(1.19 * L);
    springTapR2_ = tap(1.17 * R);
    // Stepping below the modelled rate, the taps read between steps, at the
    // modelled taps' own times.
    fractionalTaps_ = false;
    if (warp_.ratio > 1) {
        const double seconds[4] = {L, R, 1.19 * L, 1.17 * R};
        for (int i = 0; i < 4; ++i) {
            const double model = std::trunc(seconds[i] * modelRate());
            const int num = model >= 1.0 && model <= 16382.0 * warp_.ratio ? static_cast<int>(model) : 1;
            fractionalTap_[i].set(num, warp_.ratio);
            fractionalTaps_ = fractionalTaps_ || fractionalTap_[i].fractional();
        }
    }

    configureRouting(routing_, decayScale_, false);
    clearState();
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::clearState() {
    std::fill(std::begin(q_), std::end(q_), 0.0f);
    std::fill(std::begin(p_), std::end(p_), 0.0f);
    std::fill(std::begin(psi_), std::end(psi_), 0.0);
    bloomDrive_ = 0.0;
    chirp160_.clear();
    std::fill(std::begin(delayBufL_), std::end(delayBufL_), 0.0f);
    std::fill(std::begin(delayBufR_), std::end(delayBufR_), 0.0f);
    delayPos_ = 0;
    strikePhase_ = 1.0;
    strikeForce_ = 0.0;
    bowActive_ = false;
    bowVelSmooth_ = 0.0;
    invalidateCarriedSums();
}

namespace {

// The spring's modes: four coils, each with its harmonic series stretched by
// stiffness, soft-limited below the rate's ceiling.
void springModeCandidates(double fs, ModeCandidate* cand) {
    const double Fm = std::min(kSpringCeilingRatio * fs, kSpringCeilingHz);
    for (int i = 0; i < kTankModeCount; ++i) {
        const int n = i / 4 + 1;
        const int c = i % 4;
        double f = n * kCoilFund[c] * std::sqrt(1.0 + 0.00018 * n * n) / (1.0 + 0.0052 * n);
        if (!(f < Fm)) f = Fm * (0.85 + 0.15 * std::tanh((f - Fm) / Fm));
        cand[i] = {n, c + ((3 * n) % 5) + 1, kTwoPi * f, 0.014 * n * (1.0 + 0.004 * n)};
    }
}

// The plate's modes: wave numbers spread over the band, turned into (mx, ny)
// pairs no two of which are equal, with the bending-wave dispersion above the
// fitted transition.
void plateModeCandidates(double fs, double transitionHz, ModeCandidate* cand) {
    const double T = kTwoPi * transitionHz * 2.997633376649963 / 3.925;
    const double Fm = std::min(kPlateCeilingRatio * fs, kPlateCeilingHz);
    const double Omega = kTwoPi * Fm;
    for (int i = 0; i < kTankModeCount; ++i) {
        const double wt = kTwoPi * 46.0 * std::pow(Fm / 46.0, std::pow(i / 1023.0, 0.9));
        double kk = (std::sqrt(T * T + 2.3331233522316324 * wt * wt) - T) / 1.1665616761158162;
        kk = std::max(kk, 1.0);
        const double k = std::sqrt(kk);
        const double phase = 0.618033988749895 * (i + 1);
        const double theta = 0.085 + 1.4007963267948966 * (phase - std::floor(phase));
        int mx = std::max(1, static_cast<int>(std::round(2.0 * k * std::cos(theta) / kPi)));
        int ny = std::max(1, static_cast<int>(std::round(k * std::sin(theta) / kPi)));
        // Move off pairs already taken, alternating the axis.
        for (int bumps = 0; i > 0 && bumps < kPlateMaxBumps;) {
            bool taken = false;
            for (int s = 0; s < i; ++s) {
                if (cand[s].mx == mx && cand[s].ny == ny) {
                    taken = true;
                    break;
                }
            }
            if (!taken) break;
            if ((i + bumps) % 2 == 1)
                ++mx;
            else
                ++ny;
            ++bumps;
        }
        const double kx = kPi * mx / 2.0;
        const double ky = kPi * ny;
        const double v = kx * kx + ky * ky;
        double w = std::sqrt(T * v + kPlateB * v * v);
        if (w > Omega) w = Omega * (0.86 + 0.14 * std::tanh((w - Omega) / Omega));
        cand[i] = {mx, ny, w, 1.8e-5 * v};
    }
}

// Every per-mode table of a set from its candidates in ascending frequency
// order: losses from the fitted profile, drive and gesture weights from the
// mode shapes.
void fillModeTables(const ModeCandidate* cand, const int* order, const FittedAcousticProfile& P, double G,
                    const TankStepWarp& warp, TankModeSet& set) {
    const float halfDt = static_cast<float>(warp.halfDt);
    for (int k = 0; k < kTankModeCount; ++k) {
        const ModeCandidate& c = cand[order[k]];
        set.mx[k] = c.mx;
        set.ny[k] = c.ny;
        set.omega[k] = static_cast<float>(c.omega);
        const double stepOmega = warp.losslessOmega(c.omega);
        pairLosslessFactor(stepOmega * stepOmega, halfDt, set.omega2[k], set.losslessInvDComplement[k]);
        set.k2[k] = static_cast<float>(c.k2);
        const double f = c.omega / kTwoPi;
        set.freqHz[k] = f;

        const double g = std::clamp(f, 28.0, 20000.0);
        set.rawSigma[k] = std::max(P.lossAt(std::max(g, 25.0)), 0.05);
        set.padPow035[k] = std::pow(g / 1000.0, 0.35);
        set.logTiltRatio[k] = std::log((f + 220.0) / 1120.0);

        const double fw = f > 0.0 ? f : set.omega[k] / kTwoPi;
        const double w = 1.0 / std::sqrt(1.0 + std::pow(fw / 2400.0, 1.35));
        set.couplingWeight[k] = w;
        const double X = kPi * c.mx;
        const double Y = kPi * c.ny;
        const double centre = std::sin(0.283 * X) * std::sin(0.371 * Y);
        set.driveGain[k] = static_cast<float>(G * w * centre);
        set.driveGainSide[k] =
            static_cast<float>(1.15 * G * w * (centre + std::sin(-0.717 * X) * std::sin(0.629 * Y)));

        // Gesture roll-offs use the stored (float) angular frequency.
        const double fg = set.omega[k] / kTwoPi;
        const double m = c.mx;
        const double n = c.ny;
        const double pattern = std::sin(0.19 * kPi * m) * std::sin(0.27 * kPi * n) -
                               0.82 * std::sin(0.73 * kPi * m) * std::sin(0.41 * kPi * n) +
                               0.65 * std::sin(0.44 * kPi * m) * std::sin(0.83 * kPi * n);
        set.crashShape[k] = static_cast<float>(0.25 * pattern / (1.0 + std::pow(fg / 2800.0, 1.45)));
        set.pluckRolloff[k] = static_cast<float>(1.0 / (1.0 + std::pow(fg / 620.0, 1.85)));
        if (k < kTankBowModeCount) {
            const bool silent = k >= 13 && (k % 2) == 1;
            set.bowRolloff[k] = silent ? 0.0f : static_cast<float>(0.48 / (1.0 + std::pow(fg / 620.0, 2.2)));
        }
    }
}

// The modes the editor's plate picture draws and their shapes at its points.
void fillVisTables(TankModeSet& set) {
    for (int l = 0; l < kTankVisModeCount; ++l) {
        const int m = l < 32 ? 4 * l : 36 * l - 1024;
        set.visModeIdx[l] = m;
        for (int s = 0; s < kTankVisPoints; ++s) {
            set.visSinX[l][s] = static_cast<float>(std::sin(kPi * set.mx[m] * (s + 0.5) / kTankVisPoints));
            set.visSinY[l][s] = static_cast<float>(std::sin(kPi * set.ny[m] * (s + 0.5) / kTankVisPoints));
        }
    }
}

}  // namespace

template <typename Sample>
void MechanicalResonatorTankT<Sample>::buildModeSet(int routing, TankModeSet& set) const {
    ModeCandidate cand[kTankModeCount];
    const bool spring = routing == kRoutingSpring;
    if (spring)
        springModeCandidates(modelRate(), cand);
    else
        plateModeCandidates(modelRate(), plateProfile_.dispersionTransitionHz, cand);

    // Ascending frequency; equal frequencies keep their candidate order.
    int order[kTankModeCount];
    for (int i = 0; i < kTankModeCount; ++i) order[i] = i;
    std::sort(std::begin(order), std::end(order), [&](int a, int b) {
        if (cand[a].omega != cand[b].omega) return cand[a].omega < cand[b].omega;
        return a < b;
    });

    const double driveGain = spring ? kSpringDriveGain : kPlateDriveGain;
    fillModeTables(cand, order, spring ? springProfile_ : plateProfile_, driveGain, warp_, set);
    fillVisTables(set);
    set.pickupGainsValid = false;
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::configureRouting(int routing, double decaySeconds, bool zeroDamping) {
    routing_ = routing;
    decayScale_ = std::clamp(decaySeconds, 0.25, 12.0);
    zeroDamping_ = zeroDamping;

    const TankModeSet& set = activeSet();
    // The running sound carries over into the new mode set, but with each
    // mode's energy (p² + ω²q²)/2 kept rather than its displacement: moving a
    // low mode's displacement onto a high mode would multiply its energy by
    // (ω_new/ω_old)², and repeated switches would pump the tank until it
    // overflowed.
    for (int n = 0; n < kTankModeCount; ++n) {
        if (omega_[n] > 0.0f && set.omega[n] > 0.0f) q_[n] *= omega_[n] / set.omega[n];
    }
    std::memcpy(mx_, set.mx, sizeof mx_);
    std::memcpy(ny_, set.ny, sizeof ny_);
    std::memcpy(omega_, set.omega, sizeof omega_);
    std::memcpy(omega2_, set.omega2, sizeof omega2_);
    std::memcpy(losslessInvDComplement_, set.losslessInvDComplement, sizeof losslessInvDComplement_);
    std::memcpy(k2_, set.k2, sizeof k2_);
    std::memcpy(modeFreqHz_, set.freqHz, sizeof modeFreqHz_);
    std::memcpy(modeRawSigma_, set.rawSigma, sizeof modeRawSigma_);
    std::memcpy(modePadPow035_, set.padPow035, sizeof modePadPow035_);
    std::memcpy(modeLogTiltRatio_, set.logTiltRatio, sizeof modeLogTiltRatio_);
    std::memcpy(plateVisModeIdx_, set.visModeIdx, sizeof plateVisModeIdx_);
    std::memcpy(plateVisSinX_, set.visSinX, sizeof plateVisSinX_);
    std::memcpy(plateVisSinY_, set.visSinY, sizeof plateVisSinY_);
    std::fill(std::begin(fingerSigma_), std::end(fingerSigma_), 0.0f);
    bowShapeX_ = bowShapeY_ = -1.0;  // the bow weights belong to the old modes
    bloomFirstBand_ = kTankBandCount;
    for (int b = kTankBandCount - 1; b > 0 && modeFreqHz_[kTankModesPerBand * b] >= kBloomFloorHz; --b)
        bloomFirstBand_ = b;

    updateSpatialCoupling();
    updateDecayAndTilt(decayScale_, hfDampingTilt_);
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::computePickupGains(TankModeSet& set) const {
    double SL = 0.0;
    double SR = 0.0;
    double gl[kTankModeCount];
    double gr[kTankModeCount];
    for (int k = 0; k < kTankModeCount; ++k) {
        const double X = kPi * set.mx[k];
        const double Y = kPi * set.ny[k];
        const double w = set.couplingWeight[k];
        gl[k] = w * std::sin(X * pickXL_) * std::sin(Y * pickYL_);
        gr[k] = w * std::sin(X * pickXR_) * std::sin(Y * pickYR_);
        SL += gl[k] * gl[k];
        SR += gr[k] * gr[k];
    }
    double scaleL = 1.0;
    double scaleR = 1.0;
    if (&set == &springSet_ && SL > 1e-9 && SR > 1e-9) {
        // Bring both spring pickups to the same energy.
        const double target = std::sqrt((SL + SR) / 2.0);
        scaleL = target / std::sqrt(SL);
        scaleR = target / std::sqrt(SR);
    }
    for (int k = 0; k < kTankModeCount; ++k) {
        set.pickupGainL[k] = static_cast<float>(gl[k] * scaleL);
        set.pickupGainR[k] = static_cast<float>(gr[k] * scaleR);
    }
    if (warp_.ratio > 1) {
        for (int k = 0; k < kTankModeCount; ++k) {
            const double c = warp_.responseCompensation(kTwoPi * set.freqHz[k]);
            set.pickupGainL[k] = static_cast<float>(set.pickupGainL[k] * c);
            set.pickupGainR[k] = static_cast<float>(set.pickupGainR[k] * c);
        }
    }
    set.pickupsOfGains = {pickXL_, pickYL_, pickXR_, pickYR_};
    set.pickupGainsValid = true;
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::updateSpatialCoupling() {
    TankModeSet& set = activeSet();
    std::memcpy(driveGain_, set.driveGain, sizeof driveGain_);
    std::memcpy(driveGainSide_, set.driveGainSide, sizeof driveGainSide_);
    if (!set.pickupGainsValid || !(set.pickupsOfGains == pickups())) computePickupGains(set);
    std::memcpy(pickupGainL_, set.pickupGainL, sizeof pickupGainL_);
    std::memcpy(pickupGainR_, set.pickupGainR, sizeof pickupGainR_);
    refreshForceAlphaSums();
    invalidateCarriedSums();
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::updateDecayAndTilt(double decaySeconds, double tilt) {
    decayScale_ = std::clamp(decaySeconds, 0.25, 12.0);
    hfDampingTilt_ = std::clamp(tilt, -1.0, 1.0);
    if (zeroDamping_) {
        std::fill(std::begin(sigma_), std::end(sigma_), 0.0f);
    } else {
        const FittedAcousticProfile& P = isSpring() ? springProfile_ : plateProfile_;
        const double rho = (kLn1000 / std::max(P.lossAt(500.0), 0.05)) / decayScale_;
        double g = rho;
        double h = 0.0;
        if (rho > 1.05) {
            g = 0.12 + 0.88 * rho;
            h = 0.12 * (rho - 1.0);
        }
        const bool tilted = std::fabs(hfDampingTilt_) > 1e-4;
        for (int k = 0; k < kTankModeCount; ++k) {
            double s = std::clamp(modeRawSigma_[k] * g + h * modePadPow035_[k], kSigmaMin, kSigmaMax);
            if (tilted) {
                // [4/4] Pade form of exp(x).
                const double x = -0.68 * hfDampingTilt_ * modeLogTiltRatio_[k];
                const double x2 = x * x;
                const double x3 = x2 * x;
                const double x4 = x2 * x2;
                const double r = (1680.0 + 840.0 * x + 180.0 * x2 + 20.0 * x3 + x4) /
                                 (1680.0 - 840.0 * x + 180.0 * x2 - 20.0 * x3 + x4);
                s *= std::clamp(r, 0.18, 5.5);
            }
            sigma_[k] = static_cast<float>(s);
        }
    }
    refreshPrecomputedDiagonal();
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::refreshPrecomputedDiagonal() {
    const double dt = dt_;
    for (int k = 0; k < kTankModeCount; ++k) {
        const double loss = double(sigma_[k]) + double(fingerSigma_[k]);
        double invD;
        if (magneticFreeze_ || loss == 0.0) {
            invDComplement_[k] = losslessInvDComplement_[k];
            invD = 1.0 - double(losslessInvDComplement_[k]);
        } else if (warp_.ratio == 1) {
            const double w2 = double(omega_[k]) * double(omega_[k]);
            const double x = dt * loss + dt * dt * w2 / 4.0;
            invD = 1.0 / (1.0 + x);
            invDComplement_[k] = static_cast<float>(x * invD);
        } else {
            const double x = warp_.dampedStepFactor(double(omega_[k]), double(omega2_[k]), loss);
            invD = 1.0 / (1.0 + x);
            invDComplement_[k] = static_cast<float>(x * invD);
        }
        inv_d_[k] = static_cast<float>(invD);
        inv_d_k2_[k] = static_cast<float>(invD * k2_[k]);
        inv_d_alpha_[k] = static_cast<float>(invD * alphaLin_[k]);
    }
    for (int b = 0; b < kTankBandCount; ++b) {
        double s = 0.0;
        if (b > 0) {
            for (int k = kTankModesPerBand * b; k < kTankModesPerBand * (b + 1); ++k)
                s += double(alphaLin_[k]) * double(alphaLin_[k]) * double(inv_d_[k]);
        }
        precompQCC_[b] = s;
    }
    if (coupled_) tensionTerms_.build(cachedC_.eta, cachedC_.tau, 0.5 * dt_, precompQCC_);
    refreshForceAlphaSums();
    invalidateCarriedSums();
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::refreshForceAlphaSums() {
    const double h = static_cast<float>(0.5 * dt_);
    for (int n = 0; n < kTankModeCount; ++n)
        hDdriveGain_[n] = static_cast<float>(h * double(inv_d_[n]) * double(driveGain_[n]));
    const auto halfStepScaled = simdPath_ == TankSimdPath::Avx512 ? tank_kernels::halfStepScaledAvx512
                                : simdPath_ == TankSimdPath::Avx2   ? tank_kernels::halfStepScaledAvx2
                                                                    : tank_kernels::halfStepScaledSse2;
    if (simdPath_ != TankSimdPath::Scalar) {
        halfStepScaled(invDComplement_, driveGainSide_, static_cast<float>(h), kTankModeCount, hDdriveGainSide_);
        halfStepScaled(invDComplement_, strikeShape_, static_cast<float>(h), kTankModeCount, hDstrikeShape_);
    }
    for (int b = 0; b < kTankBandCount; ++b) {
        double m = 0.0, s = 0.0, k = 0.0;
        if (b > 0) {
            for (int n = kTankModesPerBand * b; n < kTankModesPerBand * (b + 1); ++n) {
                const double hDa = h * (1.0 - double(invDComplement_[n])) * double(alphaLin_[n]);
                m += double(hDdriveGain_[n]) * double(alphaLin_[n]);
                s += hDa * double(driveGainSide_[n]);
                k += hDa * double(strikeShape_[n]);
            }
        }
        alphaMidSum_[b] = m;
        alphaSideSum_[b] = s;
        alphaStrikeSum_[b] = k;
    }
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::setMagneticFreeze(bool frozen) {
    if (frozen == magneticFreeze_) return;
    magneticFreeze_ = frozen;
    refreshPrecomputedDiagonal();
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::setSimdPath(TankSimdPath path) {
    if (path == TankSimdPath::Avx512 && !tankCpuHasAvx512()) path = TankSimdPath::Avx2;
    if (path == TankSimdPath::Avx2 && !cpuHasAvx2Fma()) path = TankSimdPath::Sse2;
    simdPath_ = path;
    refreshForceAlphaSums();
    invalidateCarriedSums();
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::rebuildCoupling(double gamma) {
    cachedGamma_ = gamma;
    cachedC_ = BandCouplingMatrix{};
    const double g = std::max(gamma, 0.0);
    coupled_ = g > 1e-12;
    if (!coupled_) return;
    const double m = std::sqrt(2.0 * g);
    const double t = std::sqrt(g);
    static constexpr double kEta[4][4] = {
        {1.0, 1.0, 1.0, 1.0},
        {280.0, 25.0, 0.0, 0.0},
        {65.0, 85.0, 12.0, 0.0},
        {25.0, 35.0, 22.0, 4.0},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) cachedC_.eta[r][c] = kEta[r][c] * m;
    cachedC_.tau[1][1] = 16.0 * t;
    cachedC_.tau[2][2] = 38.0 * t;
    cachedC_.tau[3][3] = 88.0 * t;
    tensionTerms_.build(cachedC_.eta, cachedC_.tau, 0.5 * dt_, precompQCC_);
    tensionFactorValid_ = false;
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::updateBowShape() {
    if (bowX_ == bowShapeX_ && bowY_ == bowShapeY_) return;
    const TankModeSet& set = activeSet();
    for (int k = 0; k < kTankBowModeCount; ++k) {
        const float roll = set.bowRolloff[k];
        bowShape_[k] = roll == 0.0f ? 0.0f
                                    : static_cast<float>(std::sin(kPi * mx_[k] * bowX_) *
                                                         std::sin(kPi * ny_[k] * bowY_) * roll);
    }
    bowShapeX_ = bowX_;
    bowShapeY_ = bowY_;
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::pass1BandKernel(int firstMode, bool bowOn, float bowForce, bool strikeOn,
                                                       float strikeValue, bool sideOn, float mid, float side,
                                                       float halfDt, float a, float b, float* scratch, double& s1,
                                                       double& s2, double& s3, double& s4, bool sums) const {
    tank_kernels::Pass1Args args;
    const int o = firstMode;
    args.q = q_ + o;
    args.p = p_ + o;
    args.invDComplement = invDComplement_ + o;
    args.invDk2 = inv_d_k2_ + o;
    args.invDalpha = inv_d_alpha_ + o;
    args.omega2 = omega2_ + o;
    args.k2 = k2_ + o;
    args.alpha = alphaLin_ + o;
    args.driveGain = driveGain_ + o;
    args.driveGainSide = driveGainSide_ + o;
    args.strikeShape = strikeShape_ + o;
    args.bowShape = bowShape_;
    args.vStar = scratch + o;
    args.count = kTankModesPerBand;
    args.bowCount = (bowOn && firstMode == 0) ? kTankBowModeCount : 0;
    args.mid = mid;
    args.side = side;
    args.strike = strikeValue;
    args.bow = bowForce;
    args.halfDt = halfDt;
    args.a = a;
    args.b = b;
    args.sideOn = sideOn;
    args.strikeOn = strikeOn;
    args.sums = sums;
    const tank_kernels::Pass1Sums s = tank_kernels::pass1Scalar(args);
    s1 = s.s1;
    s2 = s.s2;
    s3 = s.s3;
    s4 = s.s4;
}

template <typename Sample>
bool MechanicalResonatorTankT<Sample>::advanceDriftClock() {
    if (zeroDamping_ || magneticFreeze_) return false;
    ++driftCounter_;
    return (driftCounter_ % 16u) == 0u;
}

template <typename Sample>
bool MechanicalResonatorTankT<Sample>::solveTension(const double s1[4], const double s2[4], const double s3[4],
                                                    const double s4[4], double x[4]) const {
    return tensionTerms_.solve(s1, s2, s3, s4, x);
}

// The plain form of the midpoint update, which the sweeps must match: pass 1
// over every band, the tension solve, pass 2.
template <typename Sample>
void MechanicalResonatorTankT<Sample>::runScalarReference(const SampleForces& f, ModeUpdate& u) {
    invalidateCarriedSums();
    const auto& eta = cachedC_.eta;
    const auto& tau = cachedC_.tau;
    const double h = 0.5 * dt_;
    const float hf = static_cast<float>(h);
    double s1[4] = {}, s2[4] = {}, s3[4] = {}, s4[4] = {};
    for (int c = 0; c < 4; ++c) {
        pass1BandKernel(kTankModesPerBand * c, f.bowOn, static_cast<float>(f.bow), f.strikeOn,
                        static_cast<float>(f.strike), f.sideOn, static_cast<float>(f.midOfBand(c)),
                        static_cast<float>(f.side), hf, static_cast<float>(f.ac[c]), static_cast<float>(f.bc[c]), vStar_,
                        s1[c], s2[c], s3[c], s4[c], coupled_);
    }
    if (coupled_) {
        double sol[4];
        if (solveTension(s1, s2, s3, s4, sol))
            for (int i = 0; i < 4; ++i) u.x[i] = sol[i];
    }
    u.drift = advanceDriftClock();
    for (int c = 0; c < 4; ++c) {
        double eu = 0.0;
        double tw = 0.0;
        for (int r = 0; r < 4; ++r) {
            eu += u.x[r] * eta[r][c];
            tw += u.x[r] * tau[r][c];
        }
        tank_kernels::Pass2Args args;
        const int o = kTankModesPerBand * c;
        args.q = q_ + o;
        args.p = p_ + o;
        args.vStar = vStar_ + o;
        args.invDk2 = inv_d_k2_ + o;
        args.invDalpha = inv_d_alpha_ + o;
        args.k2 = k2_ + o;
        args.alpha = alphaLin_ + o;
        args.pickupL = pickupGainL_ + o;
        args.pickupR = pickupGainR_ + o;
        args.count = kTankModesPerBand;
        args.dt = static_cast<float>(dt_);
        args.u = static_cast<float>(h * eu);
        args.w = static_cast<float>(h * tw);
        args.coupled = coupled_;
        args.drift = u.drift && coupled_;
        const tank_kernels::Pass2Sums s = tank_kernels::pass2Scalar(args);
        u.sumL += s.left;
        u.sumR += s.right;
        if (coupled_ && c < bloomFirstBand_) u.bloomSource += double(s.left) + double(s.right);
        u.energy[c] = s.energy;
        u.linear[c] = s.linear;
    }
}

// Each band's arrays and step for the sweep kernels: bound once (again after
// the tank was copied, or the step changed), so a sample only writes its
// forces.
template <typename Sample>
void MechanicalResonatorTankT<Sample>::bindSweepArgs() {
    for (int c = 0; c < kTankBandCount; ++c) {
        tank_kernels::SweepArgs& args = sweepArgs_[c];
        args = tank_kernels::SweepArgs{};
        const int o = kTankModesPerBand * c;
        args.q = q_ + o;
        args.p = p_ + o;
        args.invDComplement = invDComplement_ + o;
        args.omega2 = omega2_ + o;
        args.driveGain = driveGain_ + o;
        args.driveGainSide = driveGainSide_ + o;
        args.strikeShape = strikeShape_ + o;
        args.bowShape = bowShape_;
        args.invDk2 = inv_d_k2_ + o;
        args.invDalpha = inv_d_alpha_ + o;
        args.k2 = k2_ + o;
        args.alpha = alphaLin_ + o;
        args.pickupL = pickupGainL_ + o;
        args.pickupR = pickupGainR_ + o;
        args.vNext = vNext_ + o;
        args.hDdriveGain = hDdriveGain_ + o;
        args.hDdriveGainSide = hDdriveGainSide_ + o;
        args.hDstrikeShape = hDstrikeShape_ + o;
        args.count = kTankModesPerBand;
        args.halfDt = static_cast<float>(0.5 * dt_);
        args.dt = static_cast<float>(dt_);
        args.hasAlpha = c > 0;
    }
    sweepArgsDt_ = dt_;
}

// One band's arrays and this sample's forces for a sweep kernel; the band's
// tension coefficients and the drift flag are the caller's.
template <typename Sample>
tank_kernels::SweepArgs& MechanicalResonatorTankT<Sample>::bandSweepArgs(int c, const SampleForces& f) {
    if (sweepArgs_[0].q != q_ || sweepArgsDt_ != dt_) bindSweepArgs();
    tank_kernels::SweepArgs& args = sweepArgs_[c];
    args.bowCount = (f.bowOn && c == 0) ? kTankBowModeCount : 0;
    args.mid = static_cast<float>(f.midOfBand(c));
    args.side = static_cast<float>(f.side);
    args.strike = static_cast<float>(f.strike);
    args.bow = static_cast<float>(f.bow);
    args.cq = 0.0f;
    args.ca = 0.0f;
    args.sideOn = f.sideOn;
    args.strikeOn = f.strikeOn;
    args.coupled = coupled_;
    args.drift = false;
    return args;
}

// The tension solve of this sample from the sums the previous sweep carried
// over (primed afresh when they are missing or lack the side or strike
// terms), combined with this sample's forces and band coefficients.
template <typename Sample>
void MechanicalResonatorTankT<Sample>::solveTensionFromCarriedSums(const SampleForces& f, ModeUpdate& u) {
    const bool sideOn = f.sideOn, strikeOn = f.strikeOn, bowOn = f.bowOn;
    const double* ac = f.ac;
    const double* bc = f.bc;
    const double h = 0.5 * dt_;
    const float hf = static_cast<float>(h);
    const float sideF = static_cast<float>(f.side);
    const float strikeF = static_cast<float>(f.strike);
    const float bowF = static_cast<float>(f.bow);
    if (!carriedValid_ || (sideOn && !carriedSide_) || (strikeOn && !carriedStrike_)) {
        for (int c = 0; c < 4; ++c) carried_[c] = primeOnPath(simdPath_, bandSweepArgs(c, f));
        tensionFactorValid_ = false;
        carriedValid_ = true;
        carriedSide_ = sideOn;
        carriedStrike_ = strikeOn;
    }
    // The bow acts on modes 0..47 of band 0, where alpha is zero.
    double bowSum = 0.0;
    if (bowOn) {
        for (int k = 0; k < kTankBowModeCount; ++k) {
            const double hD = double(hf) * (1.0 - double(invDComplement_[k]));
            bowSum += hD * double(bowShape_[k]) * double(k2_[k]) * double(q_[k]);
        }
    }
    double s1[4], s2[4], s3[4], s4[4];
    for (int c = 0; c < 4; ++c) {
        const tank_kernels::CarriedSums& cs = carried_[c];
        s1[c] = cs.s1;
        s2[c] = cs.s2;
        const float midF = static_cast<float>(f.midOfBand(c));
        double f3 = double(midF) * cs.tm;
        double f4 = double(midF) * alphaMidSum_[c];
        if (sideOn) {
            f3 += double(sideF) * cs.ts;
            f4 += double(sideF) * alphaSideSum_[c];
        }
        if (strikeOn) {
            f3 += double(strikeF) * cs.tk;
            f4 += double(strikeF) * alphaStrikeSum_[c];
        }
        if (c == 0) f3 += double(bowF) * bowSum;
        s3[c] = cs.b3 + f3 - h * (ac[c] * s1[c] + bc[c] * s2[c]);
        s4[c] = cs.b4 + f4 - h * (ac[c] * s2[c] + bc[c] * precompQCC_[c]);
    }
    if (!tensionFactorValid_) factorCarriedTension();
    double sol[4];
    if (tensionTerms_.solveWith(tensionFactor_, s3, s4, sol))
        for (int i = 0; i < 4; ++i) u.x[i] = sol[i];
}

// The tension system's matrix part from the carried s1, s2.
template <typename Sample>
void MechanicalResonatorTankT<Sample>::factorCarriedTension() {
    double s1[4], s2[4];
    for (int c = 0; c < 4; ++c) {
        s1[c] = carried_[c].s1;
        s2[c] = carried_[c].s2;
    }
    tensionFactor_ = tensionTerms_.factor(s1, s2);
    tensionFactorValid_ = true;
}

// The midpoint update in one sweep per band: the tension sums of this sample come
// from the sums the previous sweep carried over, combined with this sample's
// forces and band coefficients; the sweep then applies the correction,
// advances the modes and forms the sums of the next sample.
template <typename Sample>
void MechanicalResonatorTankT<Sample>::runSweep(const SampleForces& f, ModeUpdate& u) {
    const bool sideOn = f.sideOn, strikeOn = f.strikeOn;
    const double* ac = f.ac;
    const double* bc = f.bc;
    const auto& eta = cachedC_.eta;
    const auto& tau = cachedC_.tau;
    const double h = 0.5 * dt_;
    // The strike runs on into the next sample: its sum is carried too.
    const bool strikeNext = strikePhase_ < 1.0;

    if (coupled_) solveTensionFromCarriedSums(f, u);
    u.drift = advanceDriftClock();

    // The bands run in alternating order from sample to sample, so that the
    // arrays of the bands swept last are still in the cache when the next
    // sample starts with them. Each band's sums do not depend on the order,
    // and the bands are added up in a fixed order.
    sweepDescending_ = !sweepDescending_;
    for (int c = 0; c < 4; ++c) {
        double eu = 0.0;
        double tw = 0.0;
        for (int r = 0; r < 4; ++r) {
            eu += u.x[r] * eta[r][c];
            tw += u.x[r] * tau[r][c];
        }
        tank_kernels::SweepArgs& args = bandSweepArgs(c, f);
        args.cq = static_cast<float>(h * (ac[c] + eu));
        args.ca = static_cast<float>(h * (bc[c] + tw));
        args.strikeOn = strikeOn || (coupled_ && strikeNext);
        args.drift = u.drift && coupled_;
    }
    tank_kernels::SweepSums s[tank_kernels::kSweepBands];
    sweepBandsOnPath(simdPath_, sweepArgs_, sweepDescending_, s);
    for (int c = 0; c < 4; ++c) {
        u.energy[c] = s[c].energy;
        u.linear[c] = s[c].linear;
        carried_[c] = s[c].next;
        u.sumL += s[c].left;
        u.sumR += s[c].right;
        if (coupled_ && c < bloomFirstBand_) u.bloomSource += double(s[c].left) + double(s[c].right);
    }
    carriedValid_ = coupled_;
    carriedSide_ = sideOn;
    carriedStrike_ = strikeOn || strikeNext;
    // Formed now, beside the spring's chain (or whatever follows the tank),
    // rather than after the next sample's drive arrives.
    if (coupled_)
        factorCarriedTension();
    else
        tensionFactorValid_ = false;
}

// The strike's raised-sine pulse for this sample.
template <typename Sample>
double MechanicalResonatorTankT<Sample>::nextStrikePulse() {
    if (!(strikePhase_ < 1.0)) return 0.0;
    const double s = std::sin(kPi * strikePhase_);
    const double P = s * s * strikeForce_;
    strikePhase_ += strikePhaseInc_;
    return P;
}

// The bow glides towards its target; its smoothed speed against the modes'
// velocity under it gives a stick-slip friction force. Returns whether it acts.
template <typename Sample>
bool MechanicalResonatorTankT<Sample>::nextBowForce(double& Fb) {
    Fb = 0.0;
    if (!(bowActive_ || bowVelSmooth_ > 1e-4)) return false;
    double V = 0.0;
    if (bowActive_) {
        const double dx = bowGlideCoeff_ * (bowTargetX_ - bowX_);
        const double dy = bowGlideCoeff_ * (bowTargetY_ - bowY_);
        bowX_ += dx;
        bowY_ += dy;
        V = std::min(2.5, fs_ * std::sqrt(dx * dx + dy * dy));
    }
    bowVelSmooth_ += bowVelCoeff_ * (V - bowVelSmooth_);
    if (!(bowVelSmooth_ > 1e-4)) return false;
    updateBowShape();
    double mu = 0.0;
    for (int k = 0; k < kTankBowModeCount; ++k) mu += double(bowShape_[k]) * double(p_[k]);
    const double rho = 0.85 * bowVelSmooth_ - 0.22 * mu;
    Fb = bowVelSmooth_ * 92.0 * rho * std::exp(-2.8344671201814062 * rho * rho);
    return true;
}

// The tension variables take the solved step, pulled back toward their
// definition from the band energies on drift samples.
template <typename Sample>
void MechanicalResonatorTankT<Sample>::advanceTension(const ModeUpdate& u) {
    const auto& eta = cachedC_.eta;
    const auto& tau = cachedC_.tau;
    for (int r = 0; r < 4; ++r) psi_[r] += 2.0 * u.x[r];
    if (u.drift) {
        for (int r = 0; r < 4; ++r) {
            double target = 0.0;
            for (int c = 0; c < 4; ++c) target += 0.5 * eta[r][c] * u.energy[c] + tau[r][c] * u.linear[c];
            psi_[r] += driftPull_ * (target - psi_[r]);
        }
    }
}

// The next sample's bloom from the lower bands' pickup sum of this one. Off
// without tension, and while frozen or lossless: a steady force on undamped
// modes would grow them without end.
template <typename Sample>
void MechanicalResonatorTankT<Sample>::advanceBloom(const ModeUpdate& u, double tension) {
    bloomDrive_ = 0.0;
    if (!coupled_ || !(tension > 0.0) || magneticFreeze_ || zeroDamping_ || bloomFirstBand_ >= kTankBandCount) return;
    const double y = u.bloomSource / (isSpring() ? kSpringDriveGain : kPlateDriveGain);
    const double amount = std::min(tension, kMaxTension) / kMaxTension;
    bloomDrive_ = std::min(kBloomGain * amount * y * y, kBloomMaxDrive);
}

// The spring's chain input: the pickups plus two delayed taps per side.
template <typename Sample>
void MechanicalResonatorTankT<Sample>::springChainInput(double sumL, double sumR, float lanes[4]) {
    const int pos = delayPos_;
    const float L = static_cast<float>(sumL);
    const float R = static_cast<float>(sumR);
    delayBufL_[pos] = L;
    delayBufR_[pos] = R;
    const int mask = kTankDelayLength - 1;
    float tL1, tR1, tL2, tR2;
    if (fractionalTaps_) {
        tL1 = fractionalTap_[0].read(delayBufL_, pos, mask);
        tR1 = fractionalTap_[1].read(delayBufR_, pos, mask);
        tL2 = fractionalTap_[2].read(delayBufL_, pos, mask);
        tR2 = fractionalTap_[3].read(delayBufR_, pos, mask);
    } else {
        tL1 = delayBufL_[(pos - springTapL1_) & mask];
        tR1 = delayBufR_[(pos - springTapR1_) & mask];
        tL2 = delayBufL_[(pos - springTapL2_) & mask];
        tR2 = delayBufR_[(pos - springTapR2_) & mask];
    }
    delayPos_ = (pos + 1) & mask;
    lanes[0] = 0.58f * L + 0.54f * tL1;
    lanes[1] = 0.58f * R + 0.54f * tR1;
    lanes[2] = 0.42f * L + 0.5f * tL2;
    lanes[3] = 0.42f * R + 0.5f * tR2;
}

// The spring's output: its chain input through the dispersive chirp chain.
template <typename Sample>
void MechanicalResonatorTankT<Sample>::chainSample(const float chainIn[4], double& outL, double& outR) {
    float lanes[1][4] = {{chainIn[0], chainIn[1], chainIn[2], chainIn[3]}};
    double l[1], r[1];
    chainSamples(lanes, l, r);
    outL = l[0];
    outR = r[0];
}

template <typename Sample>
template <int N>
void MechanicalResonatorTankT<Sample>::chainSamples(float (&chainIn)[N][4], double (&outL)[N], double (&outR)[N]) {
    if (simdPath_ >= TankSimdPath::Avx2)
        chirp160_.processSamplesFma(chainIn);
    else
        chirp160_.processSamples(chainIn);
    for (int j = 0; j < N; ++j) {
        outL[j] = kSpringOutGain * (0.58 * chainIn[j][0] + 0.42 * chainIn[j][2]);
        outR[j] = kSpringOutGain * (0.58 * chainIn[j][1] + 0.42 * chainIn[j][3]);
    }
}

template <typename Sample>
auto MechanicalResonatorTankT<Sample>::stepModes(double mid, double side, double tension) -> ModeUpdate {
    // The coupling matrices follow the tension amount.
    if (std::fabs(tension - cachedGamma_) > 1e-4) rebuildCoupling(tension);
    const auto& eta = cachedC_.eta;
    const auto& tau = cachedC_.tau;

    SampleForces f;
    f.mid = mid;
    f.side = side;
    f.strike = nextStrikePulse();
    f.bowOn = nextBowForce(f.bow);
    f.sideOn = std::fabs(side) > 1e-9;
    f.strikeOn = f.strike != 0.0;
    if (bloomDrive_ != 0.0) {
        f.bloom = bloomDrive_;
        f.bloomFrom = bloomFirstBand_;
    }
    // Each band's coefficients from the tension variables.
    if (coupled_) {
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                f.ac[c] += psi_[r] * eta[r][c];
                f.bc[c] += psi_[r] * tau[r][c];
            }
        }
    }

    ModeUpdate u;
    if (simdPath_ == TankSimdPath::Scalar)
        runScalarReference(f, u);
    else
        runSweep(f, u);
    advanceTension(u);
    if (coupled_ || bloomDrive_ != 0.0) advanceBloom(u, tension);
    return u;
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::processSampleMidSide(double mid, double side, double tension, double& outL,
                                                            double& outR) {
    const ModeUpdate u = stepModes(mid, side, tension);
    if (!isSpring()) {
        outL = kPlateOutGain * u.sumL;
        outR = kPlateOutGain * u.sumR;
        return;
    }
    float lanes[4];
    springChainInput(u.sumL, u.sumR, lanes);
    chainSample(lanes, outL, outR);
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::stepToChain(double mid, double side, double tension, float chainIn[4]) {
    const ModeUpdate u = stepModes(mid, side, tension);
    springChainInput(u.sumL, u.sumR, chainIn);
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::setPickups(TankPickups pk) {
    const auto fix = [](double v, double fallback) { return std::clamp(std::isfinite(v) ? v : fallback, kPickupMin, kPickupMax); };
    pickXL_ = fix(pk.xL, kDefaultPickXL);
    pickYL_ = fix(pk.yL, kDefaultPickYL);
    pickXR_ = fix(pk.xR, kDefaultPickXR);
    pickYR_ = fix(pk.yR, kDefaultPickYR);
    updateSpatialCoupling();
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::crash(CrashGesture g) {
    if (!std::isfinite(g.strength)) return;
    const TankModeSet& set = activeSet();
    std::memcpy(strikeShape_, set.crashShape, sizeof strikeShape_);
    strikePhase_ = 0.0;
    strikePhaseInc_ = 1.0 / std::max(0.0068 * fs_, 32.0);
    strikeForce_ = 960.0 * std::clamp(g.strength, 0.1, 2.5);
    refreshForceAlphaSums();
    carriedStrike_ = false;
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::pluck(PluckGesture g) {
    if (!std::isfinite(g.strength)) return;
    const double x = clampUnitCoord(g.x, 0.03, 0.97);
    const double y = clampUnitCoord(g.y, 0.03, 0.97);
    const TankModeSet& set = activeSet();
    for (int k = 0; k < kTankModeCount; ++k) {
        strikeShape_[k] = static_cast<float>(0.25 * std::sin(kPi * x * mx_[k]) * std::sin(kPi * y * ny_[k]) *
                                             set.pluckRolloff[k]);
    }
    strikePhase_ = 0.0;
    strikePhaseInc_ = 1.0 / std::max(0.0028 * fs_, 16.0);
    strikeForce_ = 420.0 * std::clamp(g.strength, 0.0, 2.5);
    refreshForceAlphaSums();
    carriedStrike_ = false;
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::bow(BowGesture g) {
    if (!g.active) {
        bowActive_ = false;
        return;
    }
    const double x = clampUnitCoord(g.x, 0.03, 0.97);
    const double y = clampUnitCoord(g.y, 0.03, 0.97);
    if (!bowActive_) {
        bowX_ = x;
        bowY_ = y;
        bowActive_ = true;
    }
    bowTargetX_ = x;
    bowTargetY_ = y;
}

template <typename Sample>
void MechanicalResonatorTankT<Sample>::fingerDamp(FingerDampGesture g) {
    fingerActive_ = g.active;
    fingerX_ = clampUnitCoord(g.x, 0.02, 0.98);
    fingerY_ = clampUnitCoord(g.y, 0.02, 0.98);
    fingerStrength_ = 35.0;
    if (fingerActive_) {
        for (int k = 0; k < kTankModeCount; ++k) {
            const double s = std::sin(kPi * fingerX_ * mx_[k]) * std::sin(kPi * fingerY_ * ny_[k]);
            fingerSigma_[k] = static_cast<float>(fingerStrength_ * s * s);
        }
    } else {
        std::fill(std::begin(fingerSigma_), std::end(fingerSigma_), 0.0f);
    }
    refreshPrecomputedDiagonal();
}

template <typename Sample>
double MechanicalResonatorTankT<Sample>::stateEnergy() const {
    double e = 0.0;
    for (int k = 0; k < kTankModeCount; ++k)
        e += 0.5 * double(p_[k]) * p_[k] + 0.5 * double(omega2_[k]) * double(q_[k]) * q_[k];
    for (double v : psi_) e += 0.5 * v * v;
    return e;
}

template class MechanicalResonatorTankT<float>;
template void MechanicalResonatorTankT<float>::chainSamples<1>(float (&)[1][4], double (&)[1], double (&)[1]);
template void MechanicalResonatorTankT<float>::chainSamples<2>(float (&)[2][4], double (&)[2], double (&)[2]);
template void MechanicalResonatorTankT<float>::chainSamples<4>(float (&)[4][4], double (&)[4], double (&)[4]);

}  // namespace brunmoor::dsp
