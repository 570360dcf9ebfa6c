/*
 * Prepares the pentode stage and routes its samples to the solver. setRate turns the capacitances
 * into per-step conductances, reset finds the resting point the solver starts from, and
 * processSample picks the fused or the baseline solver.
 */
#include "dsp/circuits/pentode_stage_ef86.h"

#include "dsp/circuits/circuit_fma_solvers.h"
#include "dsp/circuits/pentode_stage_ef86_solver.h"

#include <cmath>

namespace brunmoor::dsp {

using circuit::allFinite;
using circuit::clampOr;

PentodeStageEF86::PentodeStageEF86() noexcept { setRate(192000.0); }

void PentodeStageEF86::setRate(double fs) noexcept {
    fs_ = fs;
    dt_ = 1.0 / fs;
    cpOverH_ = c_plate_ / dt_;
    csOverH_ = c_screen_ / dt_;
    ckOverH_ = c_cathode_ / dt_;
    hpCoef_ = 0.01 / (0.01 + dt_);
}

void PentodeStageEF86::evalCurrentsAndPartials(double vp, double vg2, double vk, double vg,
                                               Currents& o) const noexcept {
    const PentodeStageEF86* self[1] = {this};
    evalCurrents<circuit::ScalarOps>(loadTubeLaw<circuit::ScalarOps>(self), vp, vg2, vk, vg, o);
}

void PentodeStageEF86::reset() noexcept {
    v_p_ = 115.0;
    v_g2_ = 138.0;
    v_k_ = 2.2;
    Currents c{};
    // Each pass closes a quarter of the gap, as the targets shift with the currents. With ip = 1.6
    // mA the plate aims at 250 - 131.2 = 118.8 V and moves from 115 to 115.95 V.
    for (int n = 0; n < 150; ++n) {
        evalCurrentsAndPartials(v_p_, v_g2_, v_k_, 0.0, c);
        v_p_ += 0.25 * ((v_supply_ - r_plate_ * c.ip) - v_p_);
        v_g2_ += 0.25 * ((v_supply_ - r_screen_ * c.ig2) - v_g2_);
        v_k_ += 0.25 * ((c.ip + c.ig2) * r_cathode_ - v_k_);
    }
    // Equal histories make the first prediction stand still. The currents are evaluated once more
    // because c predates the last voltage update.
    vp_prev2_ = v_p_;
    vg2_prev2_ = v_g2_;
    vk_prev2_ = v_k_;
    prev_vp_ = v_p_;
    hp_state_ = 0.0;
    evalCurrentsAndPartials(v_p_, v_g2_, v_k_, 0.0, c);
    ip_prev_ = c.ip;
    ig2_prev_ = c.ig2;
}

double PentodeStageEF86::processSample(double vin) noexcept {
    if (simdPath_ == CircuitSimdPath::Fma) return circuit::pentodeSampleFma(this, vin);
    PentodeStageEF86* self[1] = {this};
    return processLanes<circuit::ScalarOps>(self, vin);
}

template double PentodeStageEF86::processLanes<circuit::ScalarOps>(PentodeStageEF86* const*, double) noexcept;
template circuit::LaneOps::V PentodeStageEF86::processLanes<circuit::LaneOps>(PentodeStageEF86* const*,
                                                                              circuit::LaneOps::V) noexcept;

bool PentodeStageEF86::sanitizeState() noexcept {
    if (allFinite(v_p_, v_g2_, v_k_, vp_prev2_, vg2_prev2_, vk_prev2_, prev_vp_, hp_state_, ip_prev_, ig2_prev_))
        return false;
    // reset starts from fixed voltages, so no bad voltage carries over.
    reset();
    return true;
}

}  // namespace brunmoor::dsp
