/*
 * Advances the pentode circuit by one sample. processLanes folds the last sample's voltages and
 * currents into constants, predicts the new node voltages and refines them by Newton's method,
 * with evalCurrents supplying the tube currents and their partial derivatives. Voltages and
 * matching currents are stored for the next sample, so setRate and reset must have run first.
 */
#pragma once
// The solver of PentodeStageEF86, written once over a number policy
// (circuit_number.h): pentode_stage_ef86.cpp instantiates it for the baseline
// policies, pentode_stage_ef86_avx2.cpp for the fused multiply-add ones.

#include "dsp/circuits/pentode_stage_ef86.h"
#include "dsp/circuits/circuit_lanes.h"
#include "dsp/circuits/circuit_number.h"
#include "dsp/circuits/circuit_numerics.h"
#include "dsp/circuits/tube_math.h"

#include <cmath>

namespace brunmoor::dsp {

template <typename V>
struct PentodeStageEF86::TubeLaw {
    V kp, invKp, invMuG2, invKg1, kvb, betaG2, gammaSteal;
};

template <typename Ops>
PentodeStageEF86::TubeLaw<typename Ops::V> PentodeStageEF86::loadTubeLaw(
    const PentodeStageEF86* const* s) noexcept {
    using P = PentodeStageEF86;
    // Filled by position: the order must match TubeLaw's fields, and a swap would still compile
    // because they share one type.
    return {Ops::load(s, &P::kp_),      Ops::load(s, &P::inv_kp_),  Ops::load(s, &P::inv_mu_g2_),
            Ops::load(s, &P::inv_kg1_), Ops::load(s, &P::kvb_),     Ops::load(s, &P::beta_g2_),
            Ops::load(s, &P::gamma_steal_)};
}

template <typename Ops>
[[gnu::always_inline]] inline void PentodeStageEF86::evalCurrents(const TubeLaw<typename Ops::V>& k,
                                                                  typename Ops::V vp, typename Ops::V vg2,
                                                                  typename Ops::V vk, typename Ops::V vg,
                                                                  CurrentsOf<typename Ops::V>& o) noexcept {
    using V = typename Ops::V;
    // Screen voltage: smooth maximum with 2 V.
    const V s = vg2 - vk - 2.0;
    const V rs = Ops::sqrt(s * s + 1.0);
    // Stays above 2 V, which keeps the divisions by Vs finite; at vg2 - vk = 2 V, s is 0 and Vs is
    // 2.5 V. Square roots replace a hard maximum so that Newton's method sees continuous
    // derivatives.
    const V Vs = 2.0 + 0.5 * (s + rs);
    const V dVs_ds = 0.5 * (1.0 + s / rs);
    // Effective grid voltage: rises 0.48 as fast above about -0.35 V.
    const V vgk = vg - vk;
    const V t = vgk + 0.35;
    const V rt = Ops::sqrt(t * t + 0.64);
    // At vgk = -0.35 V, t is 0 and Vg is -0.35 - 0.26 * 0.8 = -0.558 V; far below that, Vg
    // approaches vgk.
    const V Vg = vgk - 0.52 * 0.5 * (t + rt);
    const V dVg_dvgk = 1.0 - 0.26 * (1.0 + t / rt);

    const V z = k.kp * (Vg / Vs + k.invMuG2);
    const auto ss = Ops::softplusSigmoid(z);
    const V E1 = Vs * k.invKp * ss.softplus;
    // kp has cancelled against invKp here and in dE1_dVg, so the two constants must stay
    // reciprocal or the Jacobian no longer fits the currents.
    const V dE1_dVs = k.invKp * ss.softplus - ss.sigmoid * Vg / Vs;
    const V dE1_dVg = ss.sigmoid;
    const V rE = Ops::sqrt(E1 * E1 + 0.12);
    // Softplus keeps E1 from going negative, so in cutoff E levels off near 0.173, half the root
    // of 0.12.
    const V E = 0.5 * (E1 + rE);
    const V dE_dE1 = 0.5 * (1.0 + E1 / rE);

    const auto conducting = Ops::gt(E, Ops::splat(1e-18));
    const V p04 = Ops::fastPow04Scaled(E);
    const V Ik = Ops::select(conducting, k.invKg1 * E * p04, Ops::splat(0.0));
    const V dIk_dE = Ops::select(conducting, 1.4 * p04 * k.invKg1, Ops::splat(0.0));
    const V dIk_dvg2 = dIk_dE * dE_dE1 * dE1_dVs * dVs_ds;
    // Raising the cathode lowers both the screen and the grid voltage relative to it, so both
    // terms enter with a minus sign.
    const V dIk_dvk = dIk_dE * dE_dE1 * (Ops::neg(dE1_dVs) * dVs_ds - dE1_dVg * dVg_dvgk);

    // Plate knee.
    const V y = vp - vk - 4.0;
    const V ry = Ops::sqrt(y * y + 36.0);
    const V Vp = 4.0 + 0.5 * (y + ry);
    const V dVp_dy = 0.5 * (1.0 + y / ry);
    const V q = Vp * Vp + k.kvb * k.kvb;
    const V rq = Ops::sqrt(q);
    // At vp - vk = 4 V, Vp is 7 V and knee is 7 / 34.7 = 0.20; at 115 V knee is about 0.96.
    const V knee = Vp / rq;
    const V dknee_dvp = k.kvb * k.kvb / (q * rq) * dVp_dy;

    // A low plate voltage shifts current to the screen: share is about 0.21 at a knee of 0.96 and
    // 0.70 at 0.20.
    const V share = k.betaG2 + k.gammaSteal * (1.0 - knee);
    o.ip = Ik * knee;
    o.ig2 = Ik * share;
    // Ik does not depend on vp, so the plate acts through knee alone. vk acts through both, hence
    // the second term in the cathode partials.
    o.dIp_dvp = Ik * dknee_dvp;
    o.dIp_dvg2 = dIk_dvg2 * knee;
    o.dIp_dvk = dIk_dvk * knee - Ik * dknee_dvp;
    o.dIg2_dvp = Ops::neg(Ik) * k.gammaSteal * dknee_dvp;
    o.dIg2_dvg2 = dIk_dvg2 * share;
    o.dIg2_dvk = dIk_dvk * share + Ik * k.gammaSteal * dknee_dvp;
}

// Each lane leaves the Newton loop where a run of its own would (converged,
// singular, non-finite step or the iteration cap) and is held there while
// another continues.
template <typename Ops>
typename Ops::V PentodeStageEF86::processLanes(PentodeStageEF86* const* s, typename Ops::V vin) noexcept {
    using V = typename Ops::V;
    using P = PentodeStageEF86;
    const TubeLaw<V> law = loadTubeLaw<Ops>(s);
    const V cpOverH = Ops::load(s, &P::cpOverH_), csOverH = Ops::load(s, &P::csOverH_);
    const V ckOverH = Ops::load(s, &P::ckOverH_);
    const V gPlate = Ops::load(s, &P::g_plate_), gScreen = Ops::load(s, &P::g_screen_);
    const V gCathode = Ops::load(s, &P::g_cathode_);
    const V vSupply = Ops::load(s, &P::v_supply_);
    const V v_p = Ops::load(s, &P::v_p_), v_g2 = Ops::load(s, &P::v_g2_), v_k = Ops::load(s, &P::v_k_);
    const V ipPrev = Ops::load(s, &P::ip_prev_), ig2Prev = Ops::load(s, &P::ig2_prev_);

    const V vg = Ops::clampOr(vin, -80.0, 80.0, Ops::splat(0.0));

    // Trapezoidal rule: these gather the terms known from the last sample and stay fixed during
    // the iteration. The supply counts twice because it belongs to both ends of the step; the
    // cathode node has no supply term.
    const V Kp = Ops::neg(cpOverH) * v_p + 0.5 * ((v_p - 2.0 * vSupply) * gPlate + ipPrev);
    const V Ks = Ops::neg(csOverH) * v_g2 + 0.5 * ((v_g2 - 2.0 * vSupply) * gScreen + ig2Prev);
    const V Kk = Ops::neg(ckOverH) * v_k + 0.5 * (v_k * gCathode - ipPrev - ig2Prev);

    // Predicts along a straight line: 118 V, then 120 V, gives 122 V. These limits do not reach
    // beyond those of the Newton update.
    V vp = Ops::clampOr(2.0 * v_p - Ops::load(s, &P::vp_prev2_), 0.5, 265.0, v_p);
    V vg2 = Ops::clampOr(2.0 * v_g2 - Ops::load(s, &P::vg2_prev2_), 10.0, 255.0, v_g2);
    V vk = Ops::clampOr(2.0 * v_k - Ops::load(s, &P::vk_prev2_), 0.0, 45.0, v_k);

    CurrentsOf<V> c{};
    // Active lanes still iterate and accepted ones hold a solution; a lane that fails leaves
    // active without entering accepted.
    auto active = Ops::allLanes();
    auto accepted = Ops::none();
    auto carried = Ops::none();  // lanes whose currents followed a small last step
    V ipCarried = Ops::splat(0.0), ig2Carried = Ops::splat(0.0);
    for (int it = 0; it < kMaxIterations; ++it) {
        evalCurrents<Ops>(law, vp, vg2, vk, vg, c);
        const V Fp = cpOverH * vp + 0.5 * (vp * gPlate + c.ip) + Kp;
        const V Fs = csOverH * vg2 + 0.5 * (vg2 * gScreen + c.ig2) + Ks;
        const V Fk = ckOverH * vk + 0.5 * (vk * gCathode - c.ip - c.ig2) + Kk;
        // A NaN residual never counts as converged.
        const V tol = Ops::splat(kTolerance);
        const auto converged =
            Ops::both(Ops::both(Ops::lt(Ops::abs(Fp), tol), Ops::lt(Ops::abs(Fs), tol)), Ops::lt(Ops::abs(Fk), tol));
        accepted = Ops::either(accepted, Ops::both(active, converged));
        active = Ops::andNot(active, converged);
        if (!Ops::any(active)) break;
        // Derivatives of Fp, Fs and Fk by vp, vg2 and vk. Both tube currents flow into the cathode
        // node, so the third row takes the negated sum of their partials.
        const V j11 = cpOverH + 0.5 * (gPlate + c.dIp_dvp);
        const V j12 = 0.5 * c.dIp_dvg2;
        const V j13 = 0.5 * c.dIp_dvk;
        const V j21 = 0.5 * c.dIg2_dvp;
        const V j22 = csOverH + 0.5 * (gScreen + c.dIg2_dvg2);
        const V j23 = 0.5 * c.dIg2_dvk;
        const V j31 = -0.5 * (c.dIp_dvp + c.dIg2_dvp);
        const V j32 = -0.5 * (c.dIp_dvg2 + c.dIg2_dvg2);
        const V j33 = ckOverH + 0.5 * (gCathode - c.dIp_dvk - c.dIg2_dvk);

        const auto step = circuit::solveCramer3(j11, j12, j13, j21, j22, j23, j31, j32, j33, Fp, Fs, Fk);
        // A singular (or NaN) system or a non-finite step keeps the last finite point.
        active = Ops::both(active, Ops::gt(Ops::abs(step.det), Ops::splat(kMinDet)));
        const V dvp = step.x1, dvg2 = step.x2, dvk = step.x3;
        active = Ops::both(active, Ops::both(Ops::both(Ops::isFinite(dvp), Ops::isFinite(dvg2)), Ops::isFinite(dvk)));
        if (!Ops::any(active)) break;

        // Limits the move, then the result: dvp = -60 V at vp = 120 V is cut to -40 V and gives
        // 160 V, not 180 V.
        const V vpNext = Ops::clampOr(vp - Ops::clampOr(dvp, -40.0, 40.0, Ops::splat(0.0)), 0.3, 270.0, vp);
        const V vg2Next = Ops::clampOr(vg2 - Ops::clampOr(dvg2, -25.0, 25.0, Ops::splat(0.0)), 5.0, 260.0, vg2);
        const V vkNext = Ops::clampOr(vk - Ops::clampOr(dvk, -10.0, 10.0, Ops::splat(0.0)), 0.0, 55.0, vk);
        // A step this small ends inside the tolerance: it is taken and the
        // currents follow it to first order, instead of a second evaluation
        // that would only confirm convergence.
        const V acceptStep = Ops::splat(kAcceptStep);
        const auto small = Ops::both(
            active, Ops::both(Ops::both(Ops::lt(Ops::abs(dvp), acceptStep), Ops::lt(Ops::abs(dvg2), acceptStep)),
                              Ops::lt(Ops::abs(dvk), acceptStep)));
        if (Ops::any(small)) {
            // The distance moved after limiting, which can be shorter than the raw step.
            const V ep = vpNext - vp, eg2 = vg2Next - vg2, ek = vkNext - vk;
            ipCarried = Ops::select(small, c.ip + (c.dIp_dvp * ep + c.dIp_dvg2 * eg2 + c.dIp_dvk * ek), ipCarried);
            ig2Carried =
                Ops::select(small, c.ig2 + (c.dIg2_dvp * ep + c.dIg2_dvg2 * eg2 + c.dIg2_dvk * ek), ig2Carried);
            carried = Ops::either(carried, small);
            accepted = Ops::either(accepted, small);
        }
        // active is trimmed after this, so a lane taking its small last step still moves.
        vp = Ops::select(active, vpNext, vp);
        vg2 = Ops::select(active, vg2Next, vg2);
        vk = Ops::select(active, vkNext, vk);
        active = Ops::andNot(active, small);
        if (!Ops::any(active)) break;
    }
    // Lanes held since acceptance evaluate to the same currents again.
    if (!Ops::all(accepted)) evalCurrents<Ops>(law, vp, vg2, vk, vg, c);
    // Evaluations made for another lane overwrite c, so the carried currents go in last and a lane
    // ends as it would alone.
    if (Ops::any(carried)) {
        c.ip = Ops::select(carried, ipCarried, c.ip);
        c.ig2 = Ops::select(carried, ig2Carried, c.ig2);
    }

    const V hp = Ops::load(s, &P::hpCoef_) * (vp + Ops::load(s, &P::hp_state_) - Ops::load(s, &P::prev_vp_));

    Ops::store(s, &P::ip_prev_, c.ip);
    Ops::store(s, &P::ig2_prev_, c.ig2);
    Ops::store(s, &P::vp_prev2_, v_p);
    Ops::store(s, &P::vg2_prev2_, v_g2);
    Ops::store(s, &P::vk_prev2_, v_k);
    Ops::store(s, &P::v_p_, vp);
    Ops::store(s, &P::v_g2_, vg2);
    Ops::store(s, &P::v_k_, vk);
    Ops::store(s, &P::hp_state_, hp);
    Ops::store(s, &P::prev_vp_, vp);
    // The plate falls as the grid rises, so the sign is turned back; a sudden 48 V drop gives
    // about +0.5.
    return Ops::neg(hp) / 96.0;
}

}  // namespace brunmoor::dsp
