/*
 * Derives the triode stage's step constants from the rate, settles its bias point and picks the
 * baseline or the fused multiply-add solver for each sample. The solver reads step_,
 * quietSubSteps_ and hpCoef_, so setRate() must run before processing at a new rate; it leaves the
 * voltages alone. reset() recomputes the voltages and keeps the rate constants, and
 * sanitizeState() falls back on it.
 */
#include "dsp/circuits/tube_stage_12ax7.h"

#include "dsp/circuits/circuit_fma_solvers.h"
#include "dsp/circuits/tube_stage_12ax7_solver.h"

#include <cmath>

namespace brunmoor::dsp {

using circuit::allFinite;
using circuit::clampOr;

TubeStage12AX7::TubeStage12AX7() noexcept { setRate(192000.0); }

void TubeStage12AX7::setRate(double fs) noexcept {
    fs_ = fs;
    dt_ = 1.0 / fs;
    // At 48000 Hz the ratio 3.675 rounds up to 4 sub-steps. At 44100 Hz it is 4, and the 1e-9
    // keeps a rounding error from making it 5.
    quietSubSteps_ = static_cast<int>(std::ceil(kLowestStepRate / fs - 1e-9));
    quietSubSteps_ = quietSubSteps_ > 1 ? quietSubSteps_ : 1;
    for (int refine = 0; refine < 2; ++refine) {
        const double h = dt_ / (quietSubSteps_ << refine);
        StepConstants& k = step_[refine];
        k.cmOverH = c_miller_ / h;
        k.ckOverH = c_cathode_ / h;
        k.csOverH = c_sag_ / h;
        // D multiplies the new B+ voltage in its trapezoidal node equation, and ab is the plate
        // voltage's weight in the solution, so the solver needs no fourth unknown.
        k.D = k.csOverH + 0.5 * (1.0 / r_plate_ + 1.0 / r_sag_);
        k.invD = 1.0 / k.D;
        k.ab = (0.5 / r_plate_) / k.D;
    }
    // Takes the full sample period, not h, because the high-pass runs once per sample after the
    // last sub-step.
    hpCoef_ = 0.01 / (0.01 + dt_);
}

double TubeStage12AX7::gridCurrent(double vgk, double* dIg) noexcept {
    const auto t = gridTerms<circuit::ScalarOps>(vgk);
    if (dIg) *dIg = gridSlope<circuit::ScalarOps>(t);
    return t.ig;
}

void TubeStage12AX7::evalPlateCurrentAndPartials(double vpk, double vgk, PlateCurrent& o) const noexcept {
    const TubeStage12AX7* self[1] = {this};
    const auto law = loadTubeLaw<circuit::ScalarOps>(self);
    o = withPartials<circuit::ScalarOps>(law, plateTerms<circuit::ScalarOps>(law, vpk, vgk));
}

void TubeStage12AX7::reset() noexcept {
    v_bplus_ = 238.0;
    v_p_ = 155.0;
    v_k_ = 1.35;
    v_g_ = 0.0;
    PlateCurrent pc{};
    // Damped fixed-point iteration: each voltage moves a quarter of the way to the value its
    // resistors give at the present currents.
    for (int n = 0; n < 120; ++n) {
        evalPlateCurrentAndPartials(v_p_ - v_k_, v_g_ - v_k_, pc);
        const double ig = gridCurrent(v_g_ - v_k_);
        v_bplus_ += 0.25 * ((v_supply_ - pc.ip * r_sag_) - v_bplus_);
        v_p_ += 0.25 * ((v_bplus_ - pc.ip * r_plate_) - v_p_);
        v_k_ += 0.25 * ((pc.ip + ig) * r_cathode_ - v_k_);
        v_g_ += 0.25 * (-ig * kRg - v_g_);
    }
    // With equal history the first extrapolated guess is the bias point itself, and the high-pass
    // sees no jump.
    prev_vp_ = vp_prev2_ = v_p_;
    vg_prev2_ = v_g_;
    vk_prev2_ = v_k_;
    vin_prev_ = 0.0;
    hp_state_ = 0.0;
    evalPlateCurrentAndPartials(v_p_ - v_k_, v_g_ - v_k_, pc);
    ip_prev_ = pc.ip;
    ig_prev_ = gridCurrent(v_g_ - v_k_);
    lastSubSteps_ = quietSubSteps_;
}

double TubeStage12AX7::processSample(double vin) noexcept {
    if (simdPath_ == CircuitSimdPath::Fma) return circuit::triodeSampleFma(this, vin);
    TubeStage12AX7* self[1] = {this};
    return processLanes<circuit::ScalarOps>(self, vin);
}

// The body is in the solver header, so code that includes only the class header links against
// these instantiations.
template double TubeStage12AX7::processLanes<circuit::ScalarOps>(TubeStage12AX7* const*, double) noexcept;
template circuit::LaneOps::V TubeStage12AX7::processLanes<circuit::LaneOps>(TubeStage12AX7* const*,
                                                                            circuit::LaneOps::V) noexcept;

bool TubeStage12AX7::sanitizeState() noexcept {
    // These values all carry over to the next sample, so one NaN or infinity could persist. True
    // means the stage was reset.
    if (allFinite(v_bplus_, v_p_, v_k_, v_g_, vg_prev2_, vp_prev2_, vk_prev2_, prev_vp_, vin_prev_, hp_state_,
                  ip_prev_, ig_prev_))
        return false;
    reset();
    return true;
}

}  // namespace brunmoor::dsp
