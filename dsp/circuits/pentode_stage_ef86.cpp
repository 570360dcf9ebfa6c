#include "dsp/circuits/pentode_stage_ef86.h"

#include "dsp/circuits/circuit_numerics.h"
#include "dsp/circuits/tube_math.h"

#include <cmath>

namespace brunmoor::dsp {

using circuit::allFinite;
using circuit::clampOr;
using circuit::solveCramer3;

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
    // Screen voltage: smooth maximum with 2 V.
    const double s = vg2 - vk - 2.0;
    const double rs = std::sqrt(s * s + 1.0);
    const double Vs = 2.0 + 0.5 * (s + rs);
    const double dVs_ds = 0.5 * (1.0 + s / rs);
    // Effective grid voltage: rises 0.48 as fast above about -0.35 V.
    const double vgk = vg - vk;
    const double t = vgk + 0.35;
    const double rt = std::sqrt(t * t + 0.64);
    const double Vg = vgk - 0.52 * 0.5 * (t + rt);
    const double dVg_dvgk = 1.0 - 0.26 * (1.0 + t / rt);

    const double z = kp_ * (Vg / Vs + inv_mu_g2_);
    const SoftplusSigmoid ss = softplusSigmoid(z);
    const double E1 = Vs * inv_kp_ * ss.softplus;
    const double dE1_dVs = inv_kp_ * ss.softplus - ss.sigmoid * Vg / Vs;
    const double dE1_dVg = ss.sigmoid;
    const double rE = std::sqrt(E1 * E1 + 0.12);
    const double E = 0.5 * (E1 + rE);
    const double dE_dE1 = 0.5 * (1.0 + E1 / rE);

    double Ik = 0.0, dIk_dE = 0.0;
    if (E > 1e-18) {
        const double p04 = fast_pow_0_4(E);
        Ik = inv_kg1_ * E * p04;
        dIk_dE = 1.4 * p04 * inv_kg1_;
    }
    const double dIk_dvg2 = dIk_dE * dE_dE1 * dE1_dVs * dVs_ds;
    const double dIk_dvk = dIk_dE * dE_dE1 * (-dE1_dVs * dVs_ds - dE1_dVg * dVg_dvgk);

    // Plate knee.
    const double y = vp - vk - 4.0;
    const double ry = std::sqrt(y * y + 36.0);
    const double Vp = 4.0 + 0.5 * (y + ry);
    const double dVp_dy = 0.5 * (1.0 + y / ry);
    const double q = Vp * Vp + kvb_ * kvb_;
    const double rq = std::sqrt(q);
    const double knee = Vp / rq;
    const double dknee_dvp = kvb_ * kvb_ / (q * rq) * dVp_dy;

    const double share = beta_g2_ + gamma_steal_ * (1.0 - knee);
    o.ip = Ik * knee;
    o.ig2 = Ik * share;
    o.dIp_dvp = Ik * dknee_dvp;
    o.dIp_dvg2 = dIk_dvg2 * knee;
    o.dIp_dvk = dIk_dvk * knee - Ik * dknee_dvp;
    o.dIg2_dvp = -Ik * gamma_steal_ * dknee_dvp;
    o.dIg2_dvg2 = dIk_dvg2 * share;
    o.dIg2_dvk = dIk_dvk * share + Ik * gamma_steal_ * dknee_dvp;
}

void PentodeStageEF86::reset() noexcept {
    v_p_ = 115.0;
    v_g2_ = 138.0;
    v_k_ = 2.2;
    Currents c{};
    for (int n = 0; n < 150; ++n) {
        evalCurrentsAndPartials(v_p_, v_g2_, v_k_, 0.0, c);
        v_p_ += 0.25 * ((v_supply_ - r_plate_ * c.ip) - v_p_);
        v_g2_ += 0.25 * ((v_supply_ - r_screen_ * c.ig2) - v_g2_);
        v_k_ += 0.25 * ((c.ip + c.ig2) * r_cathode_ - v_k_);
    }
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
    const double vg = clampOr(vin, -80.0, 80.0, 0.0);

    const double Kp = -cpOverH_ * v_p_ + 0.5 * ((v_p_ - 2.0 * v_supply_) / r_plate_ + ip_prev_);
    const double Ks = -csOverH_ * v_g2_ + 0.5 * ((v_g2_ - 2.0 * v_supply_) / r_screen_ + ig2_prev_);
    const double Kk = -ckOverH_ * v_k_ + 0.5 * (v_k_ / r_cathode_ - ip_prev_ - ig2_prev_);

    double vp = clampOr(2.0 * v_p_ - vp_prev2_, 0.5, 265.0, v_p_);
    double vg2 = clampOr(2.0 * v_g2_ - vg2_prev2_, 10.0, 255.0, v_g2_);
    double vk = clampOr(2.0 * v_k_ - vk_prev2_, 0.0, 45.0, v_k_);

    Currents c{};
    bool accepted = false;
    for (int it = 0; it < kMaxIterations; ++it) {
        evalCurrentsAndPartials(vp, vg2, vk, vg, c);
        const double Fp = cpOverH_ * vp + 0.5 * (vp / r_plate_ + c.ip) + Kp;
        const double Fs = csOverH_ * vg2 + 0.5 * (vg2 / r_screen_ + c.ig2) + Ks;
        const double Fk = ckOverH_ * vk + 0.5 * (vk / r_cathode_ - c.ip - c.ig2) + Kk;
        // A NaN residual never counts as converged.
        if (std::fabs(Fp) < kTolerance && std::fabs(Fs) < kTolerance && std::fabs(Fk) < kTolerance) {
            accepted = true;
            break;
        }
        const double j11 = cpOverH_ + 0.5 * (1.0 / r_plate_ + c.dIp_dvp);
        const double j12 = 0.5 * c.dIp_dvg2;
        const double j13 = 0.5 * c.dIp_dvk;
        const double j21 = 0.5 * c.dIg2_dvp;
        const double j22 = csOverH_ + 0.5 * (1.0 / r_screen_ + c.dIg2_dvg2);
        const double j23 = 0.5 * c.dIg2_dvk;
        const double j31 = -0.5 * (c.dIp_dvp + c.dIg2_dvp);
        const double j32 = -0.5 * (c.dIp_dvg2 + c.dIg2_dvg2);
        const double j33 = ckOverH_ + 0.5 * (1.0 / r_cathode_ - c.dIp_dvk - c.dIg2_dvk);

        const auto step = solveCramer3(j11, j12, j13, j21, j22, j23, j31, j32, j33, Fp, Fs, Fk);
        if (!(std::fabs(step.det) > kMinDet)) break;  // singular or NaN
        const double dvp = step.x1, dvg2 = step.x2, dvk = step.x3;
        if (!allFinite(dvp, dvg2, dvk)) break;  // keep the last finite point

        vp = clampOr(vp - clampOr(dvp, -40.0, 40.0, 0.0), 0.3, 270.0, vp);
        vg2 = clampOr(vg2 - clampOr(dvg2, -25.0, 25.0, 0.0), 5.0, 260.0, vg2);
        vk = clampOr(vk - clampOr(dvk, -10.0, 10.0, 0.0), 0.0, 55.0, vk);
    }
    if (!accepted) evalCurrentsAndPartials(vp, vg2, vk, vg, c);
    ip_prev_ = c.ip;
    ig2_prev_ = c.ig2;

    vp_prev2_ = v_p_;
    vg2_prev2_ = v_g2_;
    vk_prev2_ = v_k_;
    v_p_ = vp;
    v_g2_ = vg2;
    v_k_ = vk;

    const double D = vp + hp_state_ - prev_vp_;
    hp_state_ = hpCoef_ * D;
    prev_vp_ = vp;
    return -hp_state_ / 96.0;
}

bool PentodeStageEF86::sanitizeState() noexcept {
    if (allFinite(v_p_, v_g2_, v_k_, vp_prev2_, vg2_prev2_, vk_prev2_, prev_vp_, hp_state_, ip_prev_, ig2_prev_))
        return false;
    reset();
    return true;
}

}  // namespace brunmoor::dsp
