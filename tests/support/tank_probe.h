/*
 * Wraps a tank in a thin view: inspect() builds a TankInspector around a const reference, and each
 * accessor reads the tank's member at the moment of the call. The view caches nothing, so one made
 * before processing also shows the state after it. Accessors take no lock.
 */
#pragma once
// Read access for tests to a tank's mode tables, gesture state and taps,
// which the engine itself never reads.

#include "dsp/tank/mechanical_resonator_tank.h"

#include <cstdint>

namespace brunmoor::dsp {

// Does not own the tank, which must outlive the inspector.
class TankInspector {
public:
    explicit TankInspector(const MechanicalResonatorTank& tank) : t_(tank) {}

    int routing() const { return t_.routing_; }
    std::uint32_t driftCounter() const { return t_.driftCounter_; }
    const FittedAcousticProfile& plateProfile() const { return t_.plateProfile_; }
    const FittedAcousticProfile& springProfile() const { return t_.springProfile_; }
    // The table accessors return bare pointers without a length, so the caller must bound the
    // index. The entries are not copied: a test comparing a table before and after a change has to
    // save the old values first.
    const int* modeMx() const { return t_.mx_; }
    const int* modeNy() const { return t_.ny_; }
    const double* modeFreqHz() const { return t_.modeFreqHz_; }
    const float* modeOmega() const { return t_.omega_; }
    const float* modeSigma() const { return t_.sigma_; }
    const float* fingerSigma() const { return t_.fingerSigma_; }
    const float* invD() const { return t_.inv_d_; }
    const float* driveGain() const { return t_.driveGain_; }
    const float* pickupGainL() const { return t_.pickupGainL_; }
    const float* pickupGainR() const { return t_.pickupGainR_; }
    const float* strikeShape() const { return t_.strikeShape_; }
    double strikePhase() const { return t_.strikePhase_; }
    double strikePhaseInc() const { return t_.strikePhaseInc_; }
    double strikeForce() const { return t_.strikeForce_; }
    bool bowActive() const { return t_.bowActive_; }
    double bowX() const { return t_.bowX_; }
    double bowY() const { return t_.bowY_; }
    double bowTargetX() const { return t_.bowTargetX_; }
    double bowTargetY() const { return t_.bowTargetY_; }
    double bowVelocity() const { return t_.bowVelSmooth_; }
    bool fingerActive() const { return t_.fingerActive_; }
    int springTapL1() const { return t_.springTapL1_; }
    int springTapR1() const { return t_.springTapR1_; }
    int springTapL2() const { return t_.springTapL2_; }
    int springTapR2() const { return t_.springTapR2_; }

private:
    const MechanicalResonatorTank& t_;
};

// Shares its name with the overload for BrunmoorEngine; the argument type picks the inspector.
inline TankInspector inspect(const MechanicalResonatorTank& tank) { return TankInspector(tank); }

}  // namespace brunmoor::dsp
