#include "dsp/circuits/tube_stage_12ax7.h"

#include "dsp/circuits/circuit_numerics.h"
#include "dsp/circuits/tube_math.h"

#include <cmath>

namespace brunmoor::dsp {

using circuit::allFinite;
using circuit::clampOr;
using circuit::solveCramer3;

namespace {
constexpr double kRg = TubeStage12AX7::kGridResistor;
constexpr double kInvRg = 1.0 / kRg;
}  // namespace

TubeStage12AX7::TubeStage12AX7() noexcept { setRate(192000.0); }

void TubeStage12AX7::setRate(double fs) noexcept {
    fs_ = fs;
    dt_ = 1.0 / fs;
    for (int n = 1; n <= 2; ++n) {
        const double h = dt_ / n;
        StepConstants& k = step_[n - 1];
        k.cmOverH = c_miller_ / h;
        k.ckOverH = c_cathode_ / h;
        k.csOverH = c_sag_ / h;
        k.D = k.csOverH + 0.5 * (1.0 / r_plate_ + 1.0 / r_sag_);
        k.invD = 1.0 / k.D;
        k.ab = (0.5 / r_plate_) / k.D;
    }
    hpCoef_ = 0.01 / (0.01 + dt_);
}

double TubeStage12AX7::gridCurrent(double vgk, double* dIg) noexcept {
    const double a = vgk + 0.2;
    const double r = std::sqrt(a * a + 0.0004);
    const double s = 0.5 * (a + r);
    const double rs = std::sqrt(s);
    if (dIg) *dIg = 0.0018 * rs * 0.5 * (a / r + 1.0);
    return 0.0012 * s * rs;
}

void TubeStage12AX7::evalPlateCurrentAndPartials(double vpk, double vgk, PlateCurrent& o) const noexcept {
    const double a = vpk - 0.5;
    const double ra = std::sqrt(a * a + 0.01);
    const double Vp = 0.5 + 0.5 * (a + ra);
    const double w = std::sqrt(Vp * Vp + kvb_);
    const double invW = 1.0 / w;
    const double z = kp_ * (vgk / w + inv_mu_);
    const SoftplusSigmoid ss = softplusSigmoid(z);
    const double E1 = Vp * inv_kp_ * ss.softplus;
    const double rE = std::sqrt(E1 * E1 + 0.001);
    const double E = 0.5 * (E1 + rE);
    if (!(E > 1e-18)) {
        o = {0.0, 0.0, 0.0};
        return;
    }
    const double p04 = fast_pow_0_4(E);
    o.ip = E * p04 * inv_kg1_;
    const double dIp_dE = p04 * ex_ * inv_kg1_;
    const double dE_dE1 = 0.5 * (E1 / rE + 1.0);
    const double invW3 = invW * invW * invW;
    o.dIp_dvpk = 0.5 * (a / ra + 1.0) *
                 (inv_kp_ * ss.softplus - vgk * kp_ * Vp * invW3 * ss.sigmoid * Vp * inv_kp_) * dE_dE1 * dIp_dE;
    o.dIp_dvgk = ss.sigmoid * (Vp * invW) * dE_dE1 * dIp_dE;
}

void TubeStage12AX7::reset() noexcept {
    v_bplus_ = 238.0;
    v_p_ = 155.0;
    v_k_ = 1.35;
    v_g_ = 0.0;
    PlateCurrent pc{};
    for (int n = 0; n < 120; ++n) {
        evalPlateCurrentAndPartials(v_p_ - v_k_, v_g_ - v_k_, pc);
        const double ig = gridCurrent(v_g_ - v_k_);
        v_bplus_ += 0.25 * ((v_supply_ - pc.ip * r_sag_) - v_bplus_);
        v_p_ += 0.25 * ((v_bplus_ - pc.ip * r_plate_) - v_p_);
        v_k_ += 0.25 * ((pc.ip + ig) * r_cathode_ - v_k_);
        v_g_ += 0.25 * (-ig * kRg - v_g_);
    }
    prev_vp_ = vp_prev2_ = v_p_;
    vg_prev2_ = v_g_;
    vk_prev2_ = v_k_;
    vin_prev_ = 0.0;
    hp_state_ = 0.0;
    evalPlateCurrentAndPartials(v_p_ - v_k_, v_g_ - v_k_, pc);
    ip_prev_ = pc.ip;
    ig_prev_ = gridCurrent(v_g_ - v_k_);
    lastSubSteps_ = 1;
}

double TubeStage12AX7::processSample(double vin) noexcept {
    const double u = clampOr(vin, -80.0, 80.0, 0.0);
    const int n = (u - v_k_ > -0.25 || v_g_ - v_k_ > -0.25) ? 2 : 1;
    const StepConstants& k = step_[n - 1];
    lastSubSteps_ = n;

    double uStart = vin_prev_;
    for (int j = 1; j <= n; ++j) {
        const double uj = vin_prev_ + (static_cast<double>(j) / n) * (u - vin_prev_);
        const double vg0 = v_g_, vp0 = v_p_, vk0 = v_k_, vb0 = v_bplus_;

        const double Kg = 0.5 * ((vg0 - uStart) * kInvRg + ig_prev_) - k.cmOverH * (vg0 - vp0);
        const double Kp = 0.5 * ((vp0 - vb0) / r_plate_ + ip_prev_) - k.cmOverH * (vp0 - vg0);
        const double Kk = 0.5 * (vk0 / r_cathode_ - ip_prev_ - ig_prev_) - k.ckOverH * vk0;
        // The B+ node is linear: vb = ab * vp + bb.
        const double bb = (0.5 * v_supply_ / r_sag_ - 0.5 * ((vb0 - vp0) / r_plate_ + (vb0 - v_supply_) / r_sag_) +
                           k.csOverH * vb0) * k.invD;

        double vg = clampOr(2.0 * vg0 - vg_prev2_, -90.0, 90.0, vg0);
        double vp = clampOr(2.0 * vp0 - vp_prev2_, 0.5, 270.0, vp0);
        double vk = clampOr(2.0 * vk0 - vk_prev2_, 0.0, 50.0, vk0);

        PlateCurrent pc{};
        double ig = 0.0, gi = 0.0;
        bool accepted = false;
        for (int it = 0; it < kMaxIterations; ++it) {
            evalPlateCurrentAndPartials(vp - vk, vg - vk, pc);
            ig = gridCurrent(vg - vk, &gi);
            const double vb = k.ab * vp + bb;
            const double Fg = k.cmOverH * (vg - vp) + 0.5 * ((vg - uj) * kInvRg + ig) + Kg;
            const double Fp = k.cmOverH * (vp - vg) + 0.5 * ((vp - vb) / r_plate_ + pc.ip) + Kp;
            const double Fk = k.ckOverH * vk + 0.5 * (vk / r_cathode_ - pc.ip - ig) + Kk;
            // A NaN residual never counts as converged.
            if (std::fabs(Fg) < kTolerance && std::fabs(Fp) < kTolerance && std::fabs(Fk) < kTolerance) {
                accepted = true;
                break;
            }
            const double gp = pc.dIp_dvpk, gm = pc.dIp_dvgk;
            const double j11 = k.cmOverH + 0.5 * (kInvRg + gi);
            const double j12 = -k.cmOverH;
            const double j13 = -0.5 * gi;
            const double j21 = -k.cmOverH + 0.5 * gm;
            const double j22 = k.cmOverH + 0.5 * ((1.0 - k.ab) / r_plate_ + gp);
            const double j23 = -0.5 * (gp + gm);
            const double j31 = -0.5 * (gm + gi);
            const double j32 = -0.5 * gp;
            const double j33 = k.ckOverH + 0.5 * (1.0 / r_cathode_ + gp + gm + gi);

            const auto step = solveCramer3(j11, j12, j13, j21, j22, j23, j31, j32, j33, Fg, Fp, Fk);
            if (!(std::fabs(step.det) > kMinDet)) break;  // singular or NaN
            const double dvg = step.x1, dvp = step.x2, dvk = step.x3;
            if (!allFinite(dvg, dvp, dvk)) break;  // keep the last finite point

            vg = clampOr(vg - clampOr(dvg, -25.0, 25.0, 0.0), -100.0, 100.0, vg);
            vp = clampOr(vp - clampOr(dvp, -45.0, 45.0, 0.0), 0.2, 280.0, vp);
            vk = clampOr(vk - clampOr(dvk, -10.0, 10.0, 0.0), 0.0, 60.0, vk);
        }
        if (!accepted) {
            evalPlateCurrentAndPartials(vp - vk, vg - vk, pc);
            ig = gridCurrent(vg - vk);
        }
        ip_prev_ = pc.ip;
        ig_prev_ = ig;

        vg_prev2_ = vg0;
        vp_prev2_ = vp0;
        vk_prev2_ = vk0;
        v_g_ = vg;
        v_p_ = vp;
        v_k_ = vk;
        v_bplus_ = clampOr(k.ab * vp + bb, 50.0, 260.0, vb0);
        uStart = uj;
    }
    vin_prev_ = u;

    const double D = v_p_ + hp_state_ - prev_vp_;
    hp_state_ = hpCoef_ * D;
    prev_vp_ = v_p_;
    return hp_state_ / -55.0;
}

bool TubeStage12AX7::sanitizeState() noexcept {
    if (allFinite(v_bplus_, v_p_, v_k_, v_g_, vg_prev2_, vp_prev2_, vk_prev2_, prev_vp_, vin_prev_, hp_state_,
                  ip_prev_, ig_prev_))
        return false;
    reset();
    return true;
}

}  // namespace brunmoor::dsp
