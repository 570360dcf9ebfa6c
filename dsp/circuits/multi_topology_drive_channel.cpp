/*
 * Runs one channel's sample through an input low-pass, the selected circuit, the transformer core
 * and the linear filters behind it. prepare derives the coefficients from the oversampled rate and
 * has to run before audio, while selectCircuit swaps circuit and alloy without touching state. The
 * tube circuits and the core sit between an emphasis filter and its inverse, so both ends must
 * change together. processOversampledSample advances only the selected circuit; the others hold
 * their state.
 */
#include "dsp/circuits/multi_topology_drive_channel.h"

#include "dsp/circuits/circuit_numerics.h"
#include "dsp/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brunmoor::dsp {

using circuit::allFinite;
using circuit::firstOrderStep;

namespace {
constexpr double kPi = std::numbers::pi;
// Below this oversampled rate the air restorers are left out.
constexpr double kAirRestoreMinRate = 88000.0;
}  // namespace

void MultiTopologyDriveChannel::OnePoleLowPass::setup(double fs, double cutoffHz) noexcept {
    fs_ = fs;
    piOverFs_ = kPi / fs;
    maxFc_ = 0.48 * fs;
    s_ = 0.0;
    cachedCutoff_ = cutoffHz;
    // The clamp holds the tangent's argument to 0.48 pi, short of the pole at pi/2. At 44100 Hz a
    // 21500 Hz cutoff becomes 21168 Hz; at 48000 Hz it stays.
    const double g = padeTan(std::min(cutoffHz, maxFc_) * piOverFs_);
    G_ = g / (1.0 + g);
}

MultiTopologyDriveChannel::MultiTopologyDriveChannel() noexcept {
    pentode_.reset();
    triode12ax7_.reset();
    inputGridLp_.piOverFs_ = kPi / 48000.0;
    inputGridLp_.maxFc_ = 0.48 * 48000.0;
    interstageLp1_ = inputGridLp_;
    iron_.setRate(192000.0);
    iron_.configureAlloy(MagneticCoreAlloySpec{});
    triDcR_ = 0.045 * osRate_ / (1.0 + 0.045 * osRate_);
}

void MultiTopologyDriveChannel::prepare(double fs) noexcept {
    osRate_ = fs;
    pentode_.setRate(fs);
    triode12ax7_.setRate(fs);
    diodeBridge_.setRate(fs);
    pentode_.reset();
    triode12ax7_.reset();
    diodeBridge_.reset();

    inputGridLp_.setup(fs, 21500.0);
    interstageLp1_.setup(fs, 22000.0);

    // exp(-2 pi * 5 / fs), a 5 Hz corner: about 0.99984 at 192000 Hz.
    outDcAlpha_ = std::exp(-10.0 * kPi / std::max(fs, 8000.0));
    dcBlock12at7_ = prev12at7_ = outDcState_ = outDcPrev_ = 0.0;
    triDcR_ = 0.045 * fs / (1.0 + 0.045 * fs);

    // Emphasis pair around the tubes: unity at DC, 1/22 above 780 Hz, and its inverse.
    const double m = std::tan(780.0 * kPi / fs);
    const double k = 1.0 / 22.0;
    // The pre filter's gain is 2m/2m = 1 at DC and 2k/2 = 1/22 at Nyquist; the post filter swaps
    // its numerator and denominator.
    pentPreB0_ = (m + k) / (m + 1.0);
    pentPreB1_ = (m - k) / (m + 1.0);
    pentPreA1_ = (m - 1.0) / (m + 1.0);
    pentPostB0_ = (m + 1.0) / (m + k);
    pentPostB1_ = (m - 1.0) / (m + k);
    pentPostA1_ = (m - k) / (m + k);
    pentPreZ1_ = pentPostZ1_ = triPreZ1_ = triPostZ1_ = 0.0;

    // Air restorers: zero at the low-pass corner they undo, pole at ft.
    const double ft = std::max(2000.0, std::min(0.42 * fs, 72000.0));
    const double t = padeTan(kPi * ft / fs);
    // Gain is 1 at DC and t/A at Nyquist. The restorers run from 88 kHz up, where the 0.45 * fs
    // limit does not bite, so A and c match the two low-pass corners.
    const double A = padeTan(kPi * std::min(0.45 * fs, 21500.0) / fs);
    const double c = padeTan(kPi * std::min(0.45 * fs, 22000.0) / fs);
    airRest1_.b0_ = (t / A) * (1.0 + A) / (1.0 + t);
    airRest1_.b1_ = airRest1_.b0_ * (A - 1.0) / (A + 1.0);
    airRest1_.a1_ = (t - 1.0) / (t + 1.0);
    airRest2_.b0_ = (t / c) * (1.0 + c) / (1.0 + t);
    airRest2_.b1_ = airRest2_.b0_ * (c - 1.0) / (c + 1.0);
    airRest2_.a1_ = (t - 1.0) / (t + 1.0);
    airRestTriExtra_ = airRest2_;
    airRest1_.z1_ = airRest2_.z1_ = airRestTriExtra_.z1_ = 0.0;

    // Bass restorer: (F/h)(1 - h z^-1)/(1 - F z^-1), 4.2 at DC.
    const double T = 1.0 / std::max(fs, 8000.0);
    // From 8000 Hz up, h equals the pole of the pentode's 10 ms output high-pass (hpCoef_). The
    // zero cancels that pole and F replaces it, moving the corner from about 15.9 Hz to 3.8 Hz.
    const double F = 0.042 / (T + 0.042);
    const double h = 0.01 / (T + 0.01);
    bassRest_.b0_ = F / h;
    bassRest_.b1_ = -F;
    bassRest_.a1_ = -F;
    bassRest_.z1_ = 0.0;

    iron_.setRate(fs);
    // selectCircuit below loads nothing for an out-of-range circuit, so the current alloy is
    // applied here at the new rate.
    iron_.configureAlloy(iron_.spec());
    iron_.reset();
    selectCircuit(circuit_);
}

void MultiTopologyDriveChannel::selectCircuit(int circuit) noexcept {
    circuit_ = circuit;
    // The range check also guards the table index, so the preset order has to follow the circuit
    // numbers.
    if (isCircuit(circuit)) iron_.configureAlloy(kCoreAlloyPresets[circuit]);
}

void MultiTopologyDriveChannel::reset() noexcept {
    pentode_.reset();
    triode12ax7_.reset();
    diodeBridge_.reset();
    inputGridLp_.s_ = 0.0;
    interstageLp1_.s_ = 0.0;
    pentPreZ1_ = pentPostZ1_ = triPreZ1_ = triPostZ1_ = 0.0;
    airRest1_.z1_ = airRest2_.z1_ = airRestTriExtra_.z1_ = bassRest_.z1_ = 0.0;
    iron_.reset();
    dcBlock12at7_ = prev12at7_ = outDcState_ = outDcPrev_ = 0.0;
}

double MultiTopologyDriveChannel::circuitInput(double x) noexcept {
    const double y = inputGridLp_.process(x);
    // The tube circuits share coefficients but not histories; the diode bridge gets the low-passed
    // signal without emphasis.
    if (circuit_ == kCircuitTriode) return firstOrderStep(y, pentPreB0_, pentPreB1_, pentPreA1_, triPreZ1_);
    if (circuit_ == kCircuitPentode) return firstOrderStep(y, pentPreB0_, pentPreB1_, pentPreA1_, pentPreZ1_);
    return y;
}

double MultiTopologyDriveChannel::circuitOutput(double c) noexcept {
    if (circuit_ != kCircuitTriode) return c;
    const double t = 0.42 * c;
    const double g = padeTanh(t);
    // The squared term bends the half-waves differently: g = 0.5 gives 1.04, g = -0.5 gives -1.01.
    // The DC blocker below takes out the resulting offset.
    const double l = 2.05 * g + 0.06 * g * g;
    const double d = triDcR_ * (l + dcBlock12at7_ - prev12at7_);
    dcBlock12at7_ = d;
    prev12at7_ = l;
    return 0.45 * d;
}

double MultiTopologyDriveChannel::coreField(double d, double hScale) noexcept {
    return iron_.coreField(interstageLp1_.process(d), hScale);
}

double MultiTopologyDriveChannel::outputFromCore(double B, double hScale) noexcept {
    double b = iron_.outputFromCore(B, hScale);

    // Undoes circuitInput's emphasis after the core, so tube and core both work on reduced highs.
    if (circuit_ == kCircuitPentode)
        b = firstOrderStep(b, pentPostB0_, pentPostB1_, pentPostA1_, pentPostZ1_);
    else if (circuit_ == kCircuitTriode)
        b = firstOrderStep(b, pentPostB0_, pentPostB1_, pentPostA1_, triPostZ1_);

    if (osRate_ >= kAirRestoreMinRate) {
        b = airRest1_.process(b);
        b = airRest2_.process(b);
        if (circuit_ == kCircuitTriode) b = airRestTriExtra_.process(b);
    }
    if (circuit_ != kCircuitDiodeBridge) b = bassRest_.process(b);

    // Comes after the bass restorer because that filter lifts an offset 4.2 times.
    const double r = outDcAlpha_ * (b + outDcState_ - outDcPrev_);
    outDcState_ = r;
    outDcPrev_ = b;
    return r;
}

double MultiTopologyDriveChannel::processOversampledSample(double x, double hScale) noexcept {
    double d = 0.0;
    // Without a valid circuit d stays 0, yet the core and its filters run on from their stored
    // state.
    if (hasPreamp()) {
        const double e = circuitInput(x);
        double c;
        if (circuit_ == kCircuitPentode)
            c = pentode_.processSample(e);
        else if (circuit_ == kCircuitTriode)
            c = triode12ax7_.processSample(e);
        else
            c = diodeBridge_.processSample(e);
        d = circuitOutput(c);
    }
    const double B = iron_.coreSample(coreField(d, hScale));
    return outputFromCore(B, hScale);
}

void MultiTopologyDriveChannel::setSimdPath(CircuitSimdPath path) noexcept {
    pentode_.setSimdPath(path);
    triode12ax7_.setSimdPath(path);
    diodeBridge_.setSimdPath(path);
    iron_.setSimdPath(path);
}

bool MultiTopologyDriveChannel::sanitizeState() noexcept {
    // |= does not short-circuit, so later stages are still checked after an earlier one was
    // cleared.
    bool cleared = pentode_.sanitizeState();
    cleared |= triode12ax7_.sanitizeState();
    cleared |= diodeBridge_.sanitizeState();
    cleared |= iron_.sanitizeState();
    if (!allFinite(inputGridLp_.s_, interstageLp1_.s_, pentPreZ1_, pentPostZ1_, triPreZ1_, triPostZ1_,
                   airRest1_.z1_, airRest2_.z1_, airRestTriExtra_.z1_, bassRest_.z1_, dcBlock12at7_,
                   prev12at7_, outDcState_, outDcPrev_)) {
        // One bad value clears these filter histories together, since a non-finite sample spreads
        // down the chain.
        inputGridLp_.s_ = interstageLp1_.s_ = 0.0;
        pentPreZ1_ = pentPostZ1_ = triPreZ1_ = triPostZ1_ = 0.0;
        airRest1_.z1_ = airRest2_.z1_ = airRestTriExtra_.z1_ = bassRest_.z1_ = 0.0;
        dcBlock12at7_ = prev12at7_ = outDcState_ = outDcPrev_ = 0.0;
        cleared = true;
    }
    return cleared;
}

}  // namespace brunmoor::dsp
