#include "dsp/circuits/stereo_drive_channel_pair.h"

#include "dsp/circuits/circuit_lanes.h"

namespace brunmoor::dsp {

using lanes::V;

namespace {

// JilesAthertonCore's Langevin function, lane by lane.
[[gnu::always_inline]] inline void langevin(V x, V& L, V& dL) noexcept {
    using namespace lanes;
    const V ax = abs(x);
    L = splat(0.0);  // NaN argument
    dL = splat(0.0);
    const V big = gt(ax, splat(25.0));
    const V exponential = le(ax, splat(25.0));
    const V pade = le(ax, splat(4.8));
    const V series = lt(ax, splat(0.002));
    const V positive = gt(x, splat(0.0));
    if (any(either(big, andNot(exponential, pade)))) {
        const V invX = 1.0 / x;
        const V Lb = select(positive, splat(1.0), splat(-1.0)) - invX;
        const V dLb = invX * invX;
        L = select(big, Lb, L);
        dL = select(big, dLb, dL);
        if (any(andNot(exponential, pade))) {
            const V t = accurateExp(-2.0 * select(lt(ax, splat(20.0)), ax, splat(20.0)));
            const V cothAbs = (1.0 + t) / (1.0 - t);
            const V coth = select(positive, cothAbs, neg(cothAbs));
            const V Le = coth - invX;
            const V dLe = 1.0 - coth * coth + invX * invX;
            L = select(exponential, Le, L);
            dL = select(exponential, dLe, dL);
        }
    }
    if (any(pade)) {
        const V x2 = x * x;
        const V x4 = x2 * x2;
        const V N = ((x2 + 990.0) * x2 + 135135.0) * x4 + (4729725.0 * x2 + 34459425.0);
        const V D = ((45.0 * x2 + 13860.0) * x2 + 945945.0) * x4 + (16216200.0 * x2 + 34459425.0);
        const V P = (44.0 * x2 + 12870.0) * x4 + (810810.0 * x2 + 11486475.0);
        const V invN = 1.0 / N;
        const V Pn = P * invN;
        L = select(pade, x * Pn, L);
        dL = select(pade, 1.0 - Pn * ((D + N) * invN), dL);
        if (any(series)) {
            const V Ls = x / 3.0 - x * x2 / 45.0 + 2.0 * x * x2 * x2 / 945.0;
            const V dLs = 1.0 / 3.0 - x2 / 15.0 + 2.0 * x2 * x2 / 189.0;
            L = select(series, Ls, L);
            dL = select(series, dLs, dL);
        }
    }
}

// The material constants of the two cores.
struct CoreConstants {
    V Ms, invMs, invMSmooth, alpha, invA, oneMinusCInvK, msInvAC, invHAir;
};

// JilesAthertonCore::susceptibility, lane by lane.
[[gnu::always_inline]] inline V susceptibility(const CoreConstants& k, V H, V M, V direction) noexcept {
    using namespace lanes;
    const V x = (H + k.alpha * M) * k.invA;
    V L, dL;
    langevin(x, L, dL);
    const V d = k.Ms * L - M;
    const V m = padeTanhInline(d * k.invMSmooth);
    const V s = 0.5 * (m + 1.0) + direction - 1.0;
    const V chi = s * k.oneMinusCInvK * d + k.msInvAC * dL;
    const V den = 1.0 - k.alpha * chi;
    const V r = chi / den;
    const V clipped = select(gt(r, splat(0.0)), r, splat(0.0));
    return select(ge(abs(den), splat(1e-9)), clipped, splat(0.0));
}

// PentodeStageEF86::Currents, lane by lane.
struct PentodeCurrents {
    V ip, ig2;
    V dIp_dvp, dIp_dvg2, dIp_dvk;
    V dIg2_dvp, dIg2_dvg2, dIg2_dvk;
};

struct PentodeConstants {
    V kp, invKp, invMuG2, invKg1, kvb, betaG2, gammaSteal;
};

// PentodeStageEF86::evalCurrentsAndPartials, lane by lane.
[[gnu::always_inline]] inline void evalPentode(const PentodeConstants& k, V vp, V vg2, V vk, V vg, PentodeCurrents& o) noexcept {
    using namespace lanes;
    const V s = vg2 - vk - 2.0;
    const V rs = sqrt(s * s + 1.0);
    const V Vs = 2.0 + 0.5 * (s + rs);
    const V dVs_ds = 0.5 * (1.0 + s / rs);
    const V vgk = vg - vk;
    const V t = vgk + 0.35;
    const V rt = sqrt(t * t + 0.64);
    const V Vg = vgk - 0.52 * 0.5 * (t + rt);
    const V dVg_dvgk = 1.0 - 0.26 * (1.0 + t / rt);

    const V z = k.kp * (Vg / Vs + k.invMuG2);
    const lanes::SoftplusSigmoid ss = lanes::softplusSigmoid(z);
    const V E1 = Vs * k.invKp * ss.softplus;
    const V dE1_dVs = k.invKp * ss.softplus - ss.sigmoid * Vg / Vs;
    const V dE1_dVg = ss.sigmoid;
    const V rE = sqrt(E1 * E1 + 0.12);
    const V E = 0.5 * (E1 + rE);
    const V dE_dE1 = 0.5 * (1.0 + E1 / rE);

    const V conducting = gt(E, splat(1e-18));
    const V p04 = fastPow04(E);
    const V Ik = select(conducting, k.invKg1 * E * p04, splat(0.0));
    const V dIk_dE = select(conducting, 1.4 * p04 * k.invKg1, splat(0.0));
    const V dIk_dvg2 = dIk_dE * dE_dE1 * dE1_dVs * dVs_ds;
    const V dIk_dvk = dIk_dE * dE_dE1 * (neg(dE1_dVs) * dVs_ds - dE1_dVg * dVg_dvgk);

    const V y = vp - vk - 4.0;
    const V ry = sqrt(y * y + 36.0);
    const V Vp = 4.0 + 0.5 * (y + ry);
    const V dVp_dy = 0.5 * (1.0 + y / ry);
    const V q = Vp * Vp + k.kvb * k.kvb;
    const V rq = sqrt(q);
    const V knee = Vp / rq;
    const V dknee_dvp = k.kvb * k.kvb / (q * rq) * dVp_dy;

    const V share = k.betaG2 + k.gammaSteal * (1.0 - knee);
    o.ip = Ik * knee;
    o.ig2 = Ik * share;
    o.dIp_dvp = Ik * dknee_dvp;
    o.dIp_dvg2 = dIk_dvg2 * knee;
    o.dIp_dvk = dIk_dvk * knee - Ik * dknee_dvp;
    o.dIg2_dvp = neg(Ik) * k.gammaSteal * dknee_dvp;
    o.dIg2_dvg2 = dIk_dvg2 * share;
    o.dIg2_dvk = dIk_dvk * share + Ik * k.gammaSteal * dknee_dvp;
}

// TubeStage12AX7::PlateCurrent, lane by lane.
struct TriodeCurrent {
    V ip, dIp_dvpk, dIp_dvgk;
};

struct TriodeConstants {
    V kvb, kp, invKp, invMu, ex, invKg1;
};

// TubeStage12AX7::evalPlateCurrentAndPartials, lane by lane.
[[gnu::always_inline]] inline TriodeCurrent evalTriode(const TriodeConstants& k, V vpk, V vgk) noexcept {
    using namespace lanes;
    const V a = vpk - 0.5;
    const V ra = sqrt(a * a + 0.01);
    const V Vp = 0.5 + 0.5 * (a + ra);
    const V w = sqrt(Vp * Vp + k.kvb);
    const V invW = 1.0 / w;
    const V z = k.kp * (vgk / w + k.invMu);
    const lanes::SoftplusSigmoid ss = lanes::softplusSigmoid(z);
    const V E1 = Vp * k.invKp * ss.softplus;
    const V rE = sqrt(E1 * E1 + 0.001);
    const V E = 0.5 * (E1 + rE);
    const V conducting = gt(E, splat(1e-18));
    const V p04 = fastPow04(E);
    const V ip = E * p04 * k.invKg1;
    const V dIp_dE = p04 * k.ex * k.invKg1;
    const V dE_dE1 = 0.5 * (E1 / rE + 1.0);
    const V invW3 = invW * invW * invW;
    const V dIp_dvpk = 0.5 * (a / ra + 1.0) *
                       (k.invKp * ss.softplus - vgk * k.kp * Vp * invW3 * ss.sigmoid * Vp * k.invKp) * dE_dE1 * dIp_dE;
    const V dIp_dvgk = ss.sigmoid * (Vp * invW) * dE_dE1 * dIp_dE;
    const V zero = splat(0.0);
    return {select(conducting, ip, zero), select(conducting, dIp_dvpk, zero), select(conducting, dIp_dvgk, zero)};
}

// TubeStage12AX7::gridCurrent, lane by lane.
[[gnu::always_inline]] inline V triodeGridCurrent(V vgk, V& dIg) noexcept {
    using namespace lanes;
    const V a = vgk + 0.2;
    const V r = sqrt(a * a + 0.0004);
    const V s = 0.5 * (a + r);
    const V rs = sqrt(s);
    dIg = 0.0018 * rs * 0.5 * (a / r + 1.0);
    return 0.0012 * s * rs;
}

// The diode bridge's guarded exponential, lane by lane.
[[gnu::always_inline]] inline V guardedExp(V z, V& dz) noexcept {
    using namespace lanes;
    using Stage = DiodeBridgeStage1975;
    const V below = le(z, splat(20.0));
    const V e = accurateExp(select(gt(z, splat(-40.0)), z, splat(-40.0)));
    const V d = z - 20.0;
    dz = select(below, e, Stage::kE20 * (1.0 + d));
    return select(below, e, Stage::kE20 * (1.0 + d + 0.5 * d * d));
}

struct NodeEval {
    V i, q, dR;
};

// The diode bridge's node evaluation, lane by lane.
[[gnu::always_inline]] inline NodeEval evalNode(V v, V fs) noexcept {
    using namespace lanes;
    using Stage = DiodeBridgeStage1975;
    V dxf, dxr;
    const V xf = guardedExp(v * Stage::kInvSlopeF, dxf);
    const V xr = guardedExp(neg(v) * Stage::kInvSlopeR, dxr);
    const V y = v * Stage::kInvKnee;
    const V r = sqrt(1.0 + y * y);
    NodeEval e;
    e.i = 2.6e-4 * (xf - 1.0) - 3.2e-4 * (xr - 1.0) + v * Stage::kShunt;
    const V ay = abs(y);
    const V as = accurateLog1p(ay + ay * ay / (1.0 + r));
    e.q = 3.6e-9 * v + 5.525e-10 * select(lt(y, splat(0.0)), neg(as), as);
    e.dR = fs * (3.6e-9 + 6.5e-10 / r) +
           0.5 * (0.000764705882352941 * dxf + 0.0008421052631578949 * dxr + (Stage::kShunt + Stage::kGs));
    return e;
}

}  // namespace

void StereoDriveChannelPair::coreSample(double hL, double hR, double& bL, double& bR) noexcept {
    using namespace lanes;
    JilesAthertonCore& cl = l_.iron_.core_;
    JilesAthertonCore& cr = r_.iron_.core_;
    const V Ms = make(cl.Ms_, cr.Ms_);
    const V H = clampOr(make(hL, hR), -JilesAthertonCore::kFieldLimit, JilesAthertonCore::kFieldLimit, splat(0.0));
    const V Hprev = make(cl.H_prev_, cr.H_prev_);
    V M = make(cl.M_, cr.M_);
    const V dH = H - Hprev;
    const V step = gt(abs(dH), splat(1e-13));
    if (any(step)) {
        const CoreConstants k{Ms,
                              make(cl.inv_Ms_, cr.inv_Ms_),
                              make(cl.inv_m_smooth_, cr.inv_m_smooth_),
                              make(cl.alpha_, cr.alpha_),
                              make(cl.inv_a_, cr.inv_a_),
                              make(cl.one_minus_c_inv_k_, cr.one_minus_c_inv_k_),
                              make(cl.ms_inv_a_c_, cr.ms_inv_a_c_),
                              make(cl.inv_H_air_, cr.inv_H_air_)};
        const V dir = 0.5 * (padeTanhInline(dH * (1.0 / 6.0)) + 1.0);
        const V half = 0.5 * dH;
        const V Hmid = Hprev + half;
        const V k1 = susceptibility(k, Hprev, M, dir);
        const V k2 = susceptibility(k, Hmid, M + half * k1, dir);
        const V k3 = susceptibility(k, Hmid, M + half * k2, dir);
        const V k4 = susceptibility(k, Hprev + dH, M + dH * k3, dir);
        const V next = clampOr(M + (dH * (1.0 / 6.0)) * ((k1 + k4) + 2.0 * (k2 + k3)), neg(Ms), Ms, M);
        M = select(step, next, M);
    }
    const V B = H * make(cl.inv_H_air_, cr.inv_H_air_) + M * make(cl.inv_Ms_, cr.inv_Ms_);
    const double h[2] = {left(H), right(H)};
    const double b[2] = {left(B), right(B)};
    JilesAthertonCore* cores[2] = {&cl, &cr};
    const double m[2] = {left(M), right(M)};
    for (int i = 0; i < 2; ++i) {
        JilesAthertonCore& c = *cores[i];
        c.M_ = m[i];
        c.H_prev_ = h[i];
        c.last_norm_H_ = static_cast<float>(circuit::clampOr(h[i] * (1.0 / 1200.0), -1.2, 1.2, 0.0));
        c.last_norm_B_ = static_cast<float>(circuit::clampOr(b[i], -1.2, 1.2, 0.0));
    }
    bL = b[0];
    bR = b[1];
}

// PentodeStageEF86::processSample for both channels. Each lane leaves the
// Newton loop where its scalar run would (converged, singular, non-finite
// step or the iteration cap) and is held there while the other continues.
void StereoDriveChannelPair::pentodeSample(double eL, double eR, double& cL, double& cR) noexcept {
    using namespace lanes;
    using Stage = PentodeStageEF86;
    Stage& a = l_.pentode_;
    Stage& b = r_.pentode_;
#define BOTH(member) make(a.member, b.member)
    const PentodeConstants k{BOTH(kp_),     BOTH(inv_kp_), BOTH(inv_mu_g2_),  BOTH(inv_kg1_),
                             BOTH(kvb_),    BOTH(beta_g2_), BOTH(gamma_steal_)};
    const V cpOverH = BOTH(cpOverH_), csOverH = BOTH(csOverH_), ckOverH = BOTH(ckOverH_);
    const V rPlate = BOTH(r_plate_), rScreen = BOTH(r_screen_), rCathode = BOTH(r_cathode_);
    const V vSupply = BOTH(v_supply_);
    const V v_p = BOTH(v_p_), v_g2 = BOTH(v_g2_), v_k = BOTH(v_k_);
    const V ipPrev = BOTH(ip_prev_), ig2Prev = BOTH(ig2_prev_);

    const V vg = clampOr(make(eL, eR), -80.0, 80.0, splat(0.0));

    const V Kp = neg(cpOverH) * v_p + 0.5 * ((v_p - 2.0 * vSupply) / rPlate + ipPrev);
    const V Ks = neg(csOverH) * v_g2 + 0.5 * ((v_g2 - 2.0 * vSupply) / rScreen + ig2Prev);
    const V Kk = neg(ckOverH) * v_k + 0.5 * (v_k / rCathode - ipPrev - ig2Prev);

    V vp = clampOr(2.0 * v_p - BOTH(vp_prev2_), 0.5, 265.0, v_p);
    V vg2 = clampOr(2.0 * v_g2 - BOTH(vg2_prev2_), 10.0, 255.0, v_g2);
    V vk = clampOr(2.0 * v_k - BOTH(vk_prev2_), 0.0, 45.0, v_k);

    PentodeCurrents c{};
    V active = allLanes();
    V accepted = none();
    for (int it = 0; it < Stage::kMaxIterations; ++it) {
        evalPentode(k, vp, vg2, vk, vg, c);
        const V Fp = cpOverH * vp + 0.5 * (vp / rPlate + c.ip) + Kp;
        const V Fs = csOverH * vg2 + 0.5 * (vg2 / rScreen + c.ig2) + Ks;
        const V Fk = ckOverH * vk + 0.5 * (vk / rCathode - c.ip - c.ig2) + Kk;
        const V tol = splat(Stage::kTolerance);
        const V converged = both(both(lt(abs(Fp), tol), lt(abs(Fs), tol)), lt(abs(Fk), tol));
        accepted = either(accepted, both(active, converged));
        active = andNot(active, converged);
        if (!any(active)) break;
        const V j11 = cpOverH + 0.5 * (1.0 / rPlate + c.dIp_dvp);
        const V j12 = 0.5 * c.dIp_dvg2;
        const V j13 = 0.5 * c.dIp_dvk;
        const V j21 = 0.5 * c.dIg2_dvp;
        const V j22 = csOverH + 0.5 * (1.0 / rScreen + c.dIg2_dvg2);
        const V j23 = 0.5 * c.dIg2_dvk;
        const V j31 = -0.5 * (c.dIp_dvp + c.dIg2_dvp);
        const V j32 = -0.5 * (c.dIp_dvg2 + c.dIg2_dvg2);
        const V j33 = ckOverH + 0.5 * (1.0 / rCathode - c.dIp_dvk - c.dIg2_dvk);

        const auto step = circuit::solveCramer3(j11, j12, j13, j21, j22, j23, j31, j32, j33, Fp, Fs, Fk);
        active = both(active, gt(abs(step.det), splat(Stage::kMinDet)));
        const V dvp = step.x1, dvg2 = step.x2, dvk = step.x3;
        active = both(active, both(both(isFinite(dvp), isFinite(dvg2)), isFinite(dvk)));
        if (!any(active)) break;

        vp = select(active, clampOr(vp - clampOr(dvp, -40.0, 40.0, splat(0.0)), 0.3, 270.0, vp), vp);
        vg2 = select(active, clampOr(vg2 - clampOr(dvg2, -25.0, 25.0, splat(0.0)), 5.0, 260.0, vg2), vg2);
        vk = select(active, clampOr(vk - clampOr(dvk, -10.0, 10.0, splat(0.0)), 0.0, 55.0, vk), vk);
    }
    // Lanes held since acceptance evaluate to the same currents again.
    if (!all(accepted)) evalPentode(k, vp, vg2, vk, vg, c);

    const V hpCoef = BOTH(hpCoef_);
    const V D = vp + BOTH(hp_state_) - BOTH(prev_vp_);
    const V hp = hpCoef * D;
    const V out = neg(hp) / 96.0;
#undef BOTH

    Stage* stages[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        auto lane = [i](V v) { return i == 0 ? left(v) : right(v); };
        Stage& s = *stages[i];
        s.ip_prev_ = lane(c.ip);
        s.ig2_prev_ = lane(c.ig2);
        s.vp_prev2_ = s.v_p_;
        s.vg2_prev2_ = s.v_g2_;
        s.vk_prev2_ = s.v_k_;
        s.v_p_ = lane(vp);
        s.v_g2_ = lane(vg2);
        s.v_k_ = lane(vk);
        s.hp_state_ = lane(hp);
        s.prev_vp_ = lane(vp);
    }
    cL = left(out);
    cR = right(out);
}

// TubeStage12AX7::processSample for both channels. A channel that takes one
// sub-step while the other takes two is held through the second; within a
// sub-step each lane leaves the Newton loop where its scalar run would.
void StereoDriveChannelPair::triodeSample(double eL, double eR, double& cL, double& cR) noexcept {
    using namespace lanes;
    using Stage = TubeStage12AX7;
    constexpr double kInvRg = 1.0 / Stage::kGridResistor;
    Stage& a = l_.triode12ax7_;
    Stage& b = r_.triode12ax7_;
#define BOTH(member) make(a.member, b.member)
    const TriodeConstants tc{BOTH(kvb_), BOTH(kp_), BOTH(inv_kp_), BOTH(inv_mu_), BOTH(ex_), BOTH(inv_kg1_)};
    const V vSupply = BOTH(v_supply_), rSag = BOTH(r_sag_), rPlate = BOTH(r_plate_), rCathode = BOTH(r_cathode_);

    const V u = clampOr(make(eL, eR), -80.0, 80.0, splat(0.0));
    const double uL = left(u), uR = right(u);
    const int nL = (uL - a.v_k_ > -0.25 || a.v_g_ - a.v_k_ > -0.25) ? 2 : 1;
    const int nR = (uR - b.v_k_ > -0.25 || b.v_g_ - b.v_k_ > -0.25) ? 2 : 1;
    a.lastSubSteps_ = nL;
    b.lastSubSteps_ = nR;
    const Stage::StepConstants& ka = a.step_[nL - 1];
    const Stage::StepConstants& kb = b.step_[nR - 1];
    const V cmOverH = make(ka.cmOverH, kb.cmOverH), ckOverH = make(ka.ckOverH, kb.ckOverH);
    const V csOverH = make(ka.csOverH, kb.csOverH), invD = make(ka.invD, kb.invD), ab = make(ka.ab, kb.ab);

    V vgS = BOTH(v_g_), vpS = BOTH(v_p_), vkS = BOTH(v_k_), vbS = BOTH(v_bplus_);
    V vgPrev2 = BOTH(vg_prev2_), vpPrev2 = BOTH(vp_prev2_), vkPrev2 = BOTH(vk_prev2_);
    V ipPrev = BOTH(ip_prev_), igPrev = BOTH(ig_prev_);
    const V vinPrev = BOTH(vin_prev_);

    V uStart = vinPrev;
    const int steps = nL > nR ? nL : nR;
    for (int j = 1; j <= steps; ++j) {
        const V stepping = _mm_castsi128_pd(_mm_set_epi64x(j <= nR ? -1 : 0, j <= nL ? -1 : 0));
        const V uj = vinPrev + make(static_cast<double>(j) / nL, static_cast<double>(j) / nR) * (u - vinPrev);
        const V vg0 = vgS, vp0 = vpS, vk0 = vkS, vb0 = vbS;

        const V Kg = 0.5 * ((vg0 - uStart) * kInvRg + igPrev) - cmOverH * (vg0 - vp0);
        const V Kp = 0.5 * ((vp0 - vb0) / rPlate + ipPrev) - cmOverH * (vp0 - vg0);
        const V Kk = 0.5 * (vk0 / rCathode - ipPrev - igPrev) - ckOverH * vk0;
        const V bb = (0.5 * vSupply / rSag - 0.5 * ((vb0 - vp0) / rPlate + (vb0 - vSupply) / rSag) +
                      csOverH * vb0) * invD;

        V vg = clampOr(2.0 * vg0 - vgPrev2, -90.0, 90.0, vg0);
        V vp = clampOr(2.0 * vp0 - vpPrev2, 0.5, 270.0, vp0);
        V vk = clampOr(2.0 * vk0 - vkPrev2, 0.0, 50.0, vk0);

        TriodeCurrent pc{};
        V ig = splat(0.0), gi = splat(0.0);
        V active = stepping;
        V accepted = none();
        for (int it = 0; it < Stage::kMaxIterations; ++it) {
            pc = evalTriode(tc, vp - vk, vg - vk);
            ig = triodeGridCurrent(vg - vk, gi);
            const V vb = ab * vp + bb;
            const V Fg = cmOverH * (vg - vp) + 0.5 * ((vg - uj) * kInvRg + ig) + Kg;
            const V Fp = cmOverH * (vp - vg) + 0.5 * ((vp - vb) / rPlate + pc.ip) + Kp;
            const V Fk = ckOverH * vk + 0.5 * (vk / rCathode - pc.ip - ig) + Kk;
            const V tol = splat(Stage::kTolerance);
            const V converged = both(both(lt(abs(Fg), tol), lt(abs(Fp), tol)), lt(abs(Fk), tol));
            accepted = either(accepted, both(active, converged));
            active = andNot(active, converged);
            if (!any(active)) break;
            const V gp = pc.dIp_dvpk, gm = pc.dIp_dvgk;
            const V j11 = cmOverH + 0.5 * (kInvRg + gi);
            const V j12 = neg(cmOverH);
            const V j13 = -0.5 * gi;
            const V j21 = neg(cmOverH) + 0.5 * gm;
            const V j22 = cmOverH + 0.5 * ((1.0 - ab) / rPlate + gp);
            const V j23 = -0.5 * (gp + gm);
            const V j31 = -0.5 * (gm + gi);
            const V j32 = -0.5 * gp;
            const V j33 = ckOverH + 0.5 * (1.0 / rCathode + gp + gm + gi);

            const auto step = circuit::solveCramer3(j11, j12, j13, j21, j22, j23, j31, j32, j33, Fg, Fp, Fk);
            active = both(active, gt(abs(step.det), splat(Stage::kMinDet)));
            const V dvg = step.x1, dvp = step.x2, dvk = step.x3;
            active = both(active, both(both(isFinite(dvg), isFinite(dvp)), isFinite(dvk)));
            if (!any(active)) break;

            vg = select(active, clampOr(vg - clampOr(dvg, -25.0, 25.0, splat(0.0)), -100.0, 100.0, vg), vg);
            vp = select(active, clampOr(vp - clampOr(dvp, -45.0, 45.0, splat(0.0)), 0.2, 280.0, vp), vp);
            vk = select(active, clampOr(vk - clampOr(dvk, -10.0, 10.0, splat(0.0)), 0.0, 60.0, vk), vk);
        }
        // Lanes held since acceptance evaluate to the same currents again.
        if (!all(either(accepted, notMask(stepping)))) {
            pc = evalTriode(tc, vp - vk, vg - vk);
            ig = triodeGridCurrent(vg - vk, gi);
        }
        ipPrev = select(stepping, pc.ip, ipPrev);
        igPrev = select(stepping, ig, igPrev);
        vgPrev2 = select(stepping, vg0, vgPrev2);
        vpPrev2 = select(stepping, vp0, vpPrev2);
        vkPrev2 = select(stepping, vk0, vkPrev2);
        vgS = select(stepping, vg, vgS);
        vpS = select(stepping, vp, vpS);
        vkS = select(stepping, vk, vkS);
        vbS = select(stepping, clampOr(ab * vp + bb, 50.0, 260.0, vb0), vbS);
        uStart = select(stepping, uj, uStart);
    }

    const V D = vpS + BOTH(hp_state_) - BOTH(prev_vp_);
    const V hp = BOTH(hpCoef_) * D;
    const V out = hp / -55.0;
#undef BOTH

    Stage* stages[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        auto lane = [i](V v) { return i == 0 ? left(v) : right(v); };
        Stage& s = *stages[i];
        s.ip_prev_ = lane(ipPrev);
        s.ig_prev_ = lane(igPrev);
        s.vg_prev2_ = lane(vgPrev2);
        s.vp_prev2_ = lane(vpPrev2);
        s.vk_prev2_ = lane(vkPrev2);
        s.v_g_ = lane(vgS);
        s.v_p_ = lane(vpS);
        s.v_k_ = lane(vkS);
        s.v_bplus_ = lane(vbS);
        s.vin_prev_ = lane(u);
        s.hp_state_ = lane(hp);
        s.prev_vp_ = lane(vpS);
    }
    cL = left(out);
    cR = right(out);
}

// DiodeBridgeStage1975::processSample for both channels, each lane leaving
// the Newton loop where its scalar run would.
void StereoDriveChannelPair::diodeBridgeSample(double eL, double eR, double& cL, double& cR) noexcept {
    using namespace lanes;
    using Stage = DiodeBridgeStage1975;
    Stage& a = l_.diodeBridge_;
    Stage& b = r_.diodeBridge_;
#define BOTH(member) make(a.member, b.member)
    const V fs = BOTH(fs_);
    const V vd = BOTH(vd_);
    const V u = Stage::kInputScale * clampOr(make(eL, eR), -80.0, 80.0, splat(0.0));
    const V f = neg(fs) * BOTH(q_prev_) + 0.5 * (Stage::kGs * (vd - BOTH(vin_prev_)) + BOTH(id_prev_) - Stage::kGs * u);

    V v = clampOr(2.0 * vd - BOTH(vd_prev2_), -2.5, 2.5, splat(0.0));
#undef BOTH
    NodeEval e{};
    V atV = none();  // lanes whose e belongs to their v
    for (int it = 0; it < Stage::kMaxUpdates; ++it) {
        e = evalNode(v, fs);
        const V R = fs * e.q + 0.5 * (e.i + Stage::kGs * v) + f;
        atV = either(atV, lt(abs(R), splat(Stage::kTolerance)));
        const V delta = R / e.dR;
        atV = either(atV, notMask(isFinite(delta)));
        if (all(atV)) break;
        v = select(atV, v, clampOr(v - clampOr(delta, -0.45, 0.45, splat(0.0)), -Stage::kNodeLimit, Stage::kNodeLimit, v));
    }
    // Lanes held since they stopped evaluate to the same node values again.
    if (!all(atV)) e = evalNode(v, fs);

    const V out = Stage::kOutputGain * v;
    Stage* stages[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        auto lane = [i](V x) { return i == 0 ? left(x) : right(x); };
        Stage& s = *stages[i];
        s.id_prev_ = lane(e.i);
        s.q_prev_ = lane(e.q);
        s.vd_prev2_ = s.vd_;
        s.vd_ = lane(v);
        s.vin_prev_ = lane(u);
    }
    cL = left(out);
    cR = right(out);
}

void StereoDriveChannelPair::processOversampledSample(double xL, double xR, double hScale, double& yL,
                                                      double& yR) noexcept {
    const int topology = l_.topology_;
    if (r_.topology_ != topology) {
        yL = l_.processOversampledSample(xL, hScale);
        yR = r_.processOversampledSample(xR, hScale);
        return;
    }
    double dL = 0.0, dR = 0.0;
    if (l_.hasPreamp()) {
        const double eL = l_.circuitInput(xL);
        const double eR = r_.circuitInput(xR);
        double cL, cR;
        if (topology == 0)
            pentodeSample(eL, eR, cL, cR);
        else if (topology == 1)
            triodeSample(eL, eR, cL, cR);
        else
            diodeBridgeSample(eL, eR, cL, cR);
        dL = l_.circuitOutput(cL);
        dR = r_.circuitOutput(cR);
    }
    const double hL = l_.coreField(dL, hScale);
    const double hR = r_.coreField(dR, hScale);
    double bL, bR;
    coreSample(hL, hR, bL, bR);
    yL = l_.outputFromCore(bL, hScale);
    yR = r_.outputFromCore(bR, hScale);
}

}  // namespace brunmoor::dsp
