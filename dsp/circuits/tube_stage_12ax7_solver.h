/*
 * Advances the triode circuit by one sample per lane with the trapezoidal rule, in one or more
 * sub-steps. Grid, plate and cathode voltages are the unknowns of a 3x3 Newton iteration, while
 * the B+ voltage follows linearly from the plate's. Each iteration takes currents from plateTerms
 * and gridTerms, and asks withPartials and gridSlope for derivatives only if a lane is still
 * unsolved. State is loaded from the stages at the start and stored back at the end, so setRate()
 * must already have filled the step constants.
 */
#pragma once
// The solver of TubeStage12AX7, written once over a number policy
// (circuit_number.h): tube_stage_12ax7.cpp instantiates it for the baseline
// policies, tube_stage_12ax7_avx2.cpp for the fused multiply-add ones.

#include "dsp/circuits/tube_stage_12ax7.h"
#include "dsp/circuits/circuit_lanes.h"
#include "dsp/circuits/circuit_number.h"
#include "dsp/circuits/circuit_numerics.h"
#include "dsp/circuits/tube_math.h"

#include <cmath>

namespace brunmoor::dsp {

namespace {
constexpr double kRg = TubeStage12AX7::kGridResistor;
constexpr double kInvRg = 1.0 / kRg;
}  // namespace

// The tube's constants with one stage's values per lane, so paired stages need not share them.
template <typename V>
struct TubeStage12AX7::TubeLaw {
    V kvb, kp, invKp, invMu, ex, invKg1;
};

template <typename Ops>
TubeStage12AX7::TubeLaw<typename Ops::V> TubeStage12AX7::loadTubeLaw(const TubeStage12AX7* const* s) noexcept {
    using T = TubeStage12AX7;
    return {Ops::load(s, &T::kvb_), Ops::load(s, &T::kp_), Ops::load(s, &T::inv_kp_),
            Ops::load(s, &T::inv_mu_), Ops::load(s, &T::ex_), Ops::load(s, &T::inv_kg1_)};
}

template <typename Ops>
struct TubeStage12AX7::GridTerms {
    typename Ops::V ig, a, r, rs;
};

template <typename Ops>
[[gnu::always_inline]] inline TubeStage12AX7::GridTerms<Ops> TubeStage12AX7::gridTerms(typename Ops::V vgk) noexcept {
    using V = typename Ops::V;
    // s is a smooth form of max(a, 0), and the current is 0.0012 * s^1.5. At vgk = -0.2, a = 0, r
    // = 0.02, s = 0.01 and rs = 0.1, giving 1.2e-6 A. The added 0.0004 also keeps r above zero for
    // the division in gridSlope.
    const V a = vgk + 0.2;
    const V r = Ops::sqrt(a * a + 0.0004);
    const V s = 0.5 * (a + r);
    const V rs = Ops::sqrt(s);
    return {0.0012 * s * rs, a, r, rs};
}

template <typename Ops>
[[gnu::always_inline]] inline typename Ops::V TubeStage12AX7::gridSlope(const GridTerms<Ops>& t) noexcept {
    // The derivative of 0.0012 * s^1.5: 0.0018 is 1.5 * 0.0012, and 0.5 * (a / r + 1) is ds/da.
    // Changing the current's factor means changing this one too.
    return 0.0018 * t.rs * 0.5 * (t.a / t.r + 1.0);
}

template <typename Ops>
struct TubeStage12AX7::PlateTerms {
    using V = typename Ops::V;
    V ip, vgk, a, ra, Vp, invW, softplus, sigmoid, E1, rE, p04;
    typename Ops::Mask conducting;
};

template <typename Ops>
[[gnu::always_inline]] inline TubeStage12AX7::PlateTerms<Ops> TubeStage12AX7::plateTerms(
    const TubeLaw<typename Ops::V>& k, typename Ops::V vpk, typename Ops::V vgk) noexcept {
    using V = typename Ops::V;
    PlateTerms<Ops> t;
    t.vgk = vgk;
    // Vp is a smooth form of max(vpk, 0.5), so a plate driven below its cathode still gives a
    // positive Vp and a continuous slope. At vpk = 0.5, ra is 0.1 and Vp is 0.55.
    t.a = vpk - 0.5;
    t.ra = Ops::sqrt(t.a * t.a + 0.01);
    t.Vp = 0.5 + 0.5 * (t.a + t.ra);
    const V w = Ops::sqrt(t.Vp * t.Vp + k.kvb);
    t.invW = 1.0 / w;
    const V z = k.kp * (vgk / w + k.invMu);
    // The table's pair: its sigmoid is the slope of its own softplus, so Newton's
    // steps see the law they solve.
    const auto ss = Ops::softplusSigmoid(z);
    t.softplus = ss.softplus;
    t.sigmoid = ss.sigmoid;
    t.E1 = t.Vp * k.invKp * ss.softplus;
    // Rounds the corner at cut-off: with E1 = 0, rE is about 0.0316 and E about 0.0158, so the
    // current flattens out near 2.8e-6 A instead of meeting zero at a kink.
    t.rE = Ops::sqrt(t.E1 * t.E1 + 0.001);
    const V E = 0.5 * (t.E1 + t.rE);
    t.conducting = Ops::gt(E, Ops::splat(1e-18));
    t.p04 = Ops::fastPow04(E);
    // E * E^0.4 fixes the exponent at 1.4 whatever k.ex holds. k.ex enters only the partials, so
    // ex_ must stay 1.4 for the slopes to match this current.
    t.ip = Ops::select(t.conducting, E * t.p04 * k.invKg1, Ops::splat(0.0));
    return t;
}

template <typename Ops>
[[gnu::always_inline]] inline TubeStage12AX7::PlateCurrentOf<typename Ops::V> TubeStage12AX7::withPartials(
    const TubeLaw<typename Ops::V>& k, const PlateTerms<Ops>& t) noexcept {
    using V = typename Ops::V;
    const V dIp_dE = t.p04 * k.ex * k.invKg1;
    const V dE_dE1 = 0.5 * (t.E1 / t.rE + 1.0);
    const V invW3 = t.invW * t.invW * t.invW;
    // Chain rule through Vp, E1 and E. Vp acts on E1 twice, as its factor and through w inside z;
    // the second effect is the term with invW3.
    const V dIp_dvpk = 0.5 * (t.a / t.ra + 1.0) *
                       (k.invKp * t.softplus - t.vgk * k.kp * t.Vp * invW3 * t.sigmoid * t.Vp * k.invKp) * dE_dE1 *
                       dIp_dE;
    // kp cancels here: z grows by kp / w per grid volt and E1 carries 1 / kp.
    const V dIp_dvgk = t.sigmoid * (t.Vp * t.invW) * dE_dE1 * dIp_dE;
    const V zero = Ops::splat(0.0);
    return {t.ip, Ops::select(t.conducting, dIp_dvpk, zero), Ops::select(t.conducting, dIp_dvgk, zero)};
}

// A lane that takes one sub-step while another takes two is held through the
// second; within a sub-step each lane leaves the Newton loop where a run of
// its own would.
template <typename Ops>
typename Ops::V TubeStage12AX7::processLanes(TubeStage12AX7* const* s, typename Ops::V vin) noexcept {
    using V = typename Ops::V;
    using T = TubeStage12AX7;
    const TubeLaw<V> law = loadTubeLaw<Ops>(s);
    const V vSupply = Ops::load(s, &T::v_supply_), rSag = Ops::load(s, &T::r_sag_);
    const V rPlate = Ops::load(s, &T::r_plate_), rCathode = Ops::load(s, &T::r_cathode_);

    // The limited value is also what gets stored as vin_prev_, so the next sample's interpolation
    // starts from a bounded input.
    const V u = Ops::clampOr(vin, -80.0, 80.0, Ops::splat(0.0));
    // Twice the sub-steps while the grid is near conduction.
    int n[Ops::kLanes];
    int refine[Ops::kLanes];
    for (int i = 0; i < Ops::kLanes; ++i) {
        const double ui = Ops::lane(u, i);
        // Grid current sets in around -0.2 V, so the finer step starts just below that. Both the
        // new input and the present grid voltage are tested, since either can be the higher one.
        // With v_k_ = 1.35, an input of 1.2 gives -0.15 and refines; 1.0 gives -0.35 and does not
        // unless the grid itself is high.
        refine[i] = (ui - s[i]->v_k_ > -0.25 || s[i]->v_g_ - s[i]->v_k_ > -0.25) ? 1 : 0;
        n[i] = s[i]->quietSubSteps_ << refine[i];
        s[i]->lastSubSteps_ = n[i];
    }
    // Lanes may differ in step length, so each picks the constants of its own refinement.
    auto constant = [&](double StepConstants::*c) { return Ops::fromLanes([&](int i) { return s[i]->step_[refine[i]].*c; }); };
    const V cmOverH = constant(&StepConstants::cmOverH), ckOverH = constant(&StepConstants::ckOverH);
    const V csOverH = constant(&StepConstants::csOverH), invD = constant(&StepConstants::invD);
    const V ab = constant(&StepConstants::ab);

    V vgS = Ops::load(s, &T::v_g_), vpS = Ops::load(s, &T::v_p_), vkS = Ops::load(s, &T::v_k_);
    V vbS = Ops::load(s, &T::v_bplus_);
    V vgPrev2 = Ops::load(s, &T::vg_prev2_), vpPrev2 = Ops::load(s, &T::vp_prev2_), vkPrev2 = Ops::load(s, &T::vk_prev2_);
    V ipPrev = Ops::load(s, &T::ip_prev_), igPrev = Ops::load(s, &T::ig_prev_);
    const V vinPrev = Ops::load(s, &T::vin_prev_);

    V uStart = vinPrev;
    int steps = n[0];
    for (int i = 1; i < Ops::kLanes; ++i) steps = n[i] > steps ? n[i] : steps;
    for (int j = 1; j <= steps; ++j) {
        const auto stepping = Ops::maskFromLanes([&](int i) { return j <= n[i]; });
        // The input moves in a straight line from the last sample's value to u, reaching it at j =
        // n. For a lane already finished the fraction exceeds 1, but the selects at the end of the
        // sub-step discard its results.
        const V uj = vinPrev + Ops::fromLanes([&](int i) { return static_cast<double>(j) / n[i]; }) * (u - vinPrev);
        const V vg0 = vgS, vp0 = vpS, vk0 = vkS, vb0 = vbS;

        // The K terms gather what is known at the start of the sub-step: half of the old currents
        // and the capacitors' old charge. They stay fixed during the iteration. ipPrev and igPrev
        // must therefore belong to the voltages vg0, vp0 and vk0.
        const V Kg = 0.5 * ((vg0 - uStart) * kInvRg + igPrev) - cmOverH * (vg0 - vp0);
        const V Kp = 0.5 * ((vp0 - vb0) / rPlate + ipPrev) - cmOverH * (vp0 - vg0);
        const V Kk = 0.5 * (vk0 / rCathode - ipPrev - igPrev) - ckOverH * vk0;
        // The B+ node is linear: vb = ab * vp + bb.
        const V bb = (0.5 * vSupply / rSag - 0.5 * ((vb0 - vp0) / rPlate + (vb0 - vSupply) / rSag) + csOverH * vb0) *
                     invD;

        // The starting guess continues the last two points in a line: vp0 = 155 after 154 starts
        // at 156. It only saves iterations; the residuals decide the result.
        V vg = Ops::clampOr(2.0 * vg0 - vgPrev2, -90.0, 90.0, vg0);
        V vp = Ops::clampOr(2.0 * vp0 - vpPrev2, 0.5, 270.0, vp0);
        V vk = Ops::clampOr(2.0 * vk0 - vkPrev2, 0.0, 50.0, vk0);

        PlateTerms<Ops> plate{};
        GridTerms<Ops> grid{};
        // A lane leaves active when it converges or when its step is unusable, but only
        // convergence marks it accepted.
        auto active = stepping;
        auto accepted = Ops::none();
        for (int it = 0; it < kMaxIterations; ++it) {
            plate = plateTerms<Ops>(law, vp - vk, vg - vk);
            grid = gridTerms<Ops>(vg - vk);
            const V ip = plate.ip, ig = grid.ig;
            const V vb = ab * vp + bb;
            // Sums of the currents leaving the grid, plate and cathode nodes, zero at the
            // solution. kTolerance is therefore in amperes.
            const V Fg = cmOverH * (vg - vp) + 0.5 * ((vg - uj) * kInvRg + ig) + Kg;
            const V Fp = cmOverH * (vp - vg) + 0.5 * ((vp - vb) / rPlate + ip) + Kp;
            const V Fk = ckOverH * vk + 0.5 * (vk / rCathode - ip - ig) + Kk;
            // A NaN residual never counts as converged.
            const V tol = Ops::splat(kTolerance);
            const auto converged = Ops::both(Ops::both(Ops::lt(Ops::abs(Fg), tol), Ops::lt(Ops::abs(Fp), tol)),
                                             Ops::lt(Ops::abs(Fk), tol));
            accepted = Ops::either(accepted, Ops::both(active, converged));
            active = Ops::andNot(active, converged);
            if (!Ops::any(active)) break;
            const PlateCurrentOf<V> partials = withPartials<Ops>(law, plate);
            const V gi = gridSlope<Ops>(grid);
            const V gp = partials.dIp_dvpk, gm = partials.dIp_dvgk;
            const V j11 = cmOverH + 0.5 * (kInvRg + gi);
            const V j12 = Ops::neg(cmOverH);
            const V j13 = -0.5 * gi;
            const V j21 = Ops::neg(cmOverH) + 0.5 * gm;
            // (1 - ab) appears because the B+ voltage moves with vp by ab, which reduces the
            // change across the plate resistor.
            const V j22 = cmOverH + 0.5 * ((1.0 - ab) / rPlate + gp);
            const V j23 = -0.5 * (gp + gm);
            const V j31 = -0.5 * (gm + gi);
            // Raising vk lowers both vgk and vpk, hence the negated sums of partials in the third
            // column.
            const V j32 = -0.5 * gp;
            const V j33 = ckOverH + 0.5 * (1.0 / rCathode + gp + gm + gi);

            const auto step = circuit::solveCramer3(j11, j12, j13, j21, j22, j23, j31, j32, j33, Fg, Fp, Fk);
            // A singular (or NaN) system or a non-finite step keeps the last finite point.
            active = Ops::both(active, Ops::gt(Ops::abs(step.det), Ops::splat(kMinDet)));
            const V dvg = step.x1, dvp = step.x2, dvk = step.x3;
            active =
                Ops::both(active, Ops::both(Ops::both(Ops::isFinite(dvg), Ops::isFinite(dvp)), Ops::isFinite(dvk)));
            if (!Ops::any(active)) break;

            // Limits the step first, then the resulting voltage, so a poor slope cannot throw the
            // iteration far off: a dvg of 40 moves the grid by 25. Inactive lanes keep their
            // voltages.
            vg = Ops::select(active, Ops::clampOr(vg - Ops::clampOr(dvg, -25.0, 25.0, Ops::splat(0.0)), -100.0, 100.0, vg),
                             vg);
            vp = Ops::select(active, Ops::clampOr(vp - Ops::clampOr(dvp, -45.0, 45.0, Ops::splat(0.0)), 0.2, 280.0, vp),
                             vp);
            vk = Ops::select(active, Ops::clampOr(vk - Ops::clampOr(dvk, -10.0, 10.0, Ops::splat(0.0)), 0.0, 60.0, vk),
                             vk);
        }
        // Lanes held since acceptance evaluate to the same currents again.
        if (!Ops::all(Ops::either(accepted, Ops::notMask(stepping)))) {
            // A lane that used up its iterations has moved since its currents were computed. They
            // are taken again at the final voltages because the next sub-step's K terms rely on
            // the match.
            plate = plateTerms<Ops>(law, vp - vk, vg - vk);
            grid = gridTerms<Ops>(vg - vk);
        }
        ipPrev = Ops::select(stepping, plate.ip, ipPrev);
        igPrev = Ops::select(stepping, grid.ig, igPrev);
        vgPrev2 = Ops::select(stepping, vg0, vgPrev2);
        vpPrev2 = Ops::select(stepping, vp0, vpPrev2);
        vkPrev2 = Ops::select(stepping, vk0, vkPrev2);
        vgS = Ops::select(stepping, vg, vgS);
        vpS = Ops::select(stepping, vp, vpS);
        vkS = Ops::select(stepping, vk, vkS);
        // Uses the same linear relation as the residuals, with the final vp.
        vbS = Ops::select(stepping, Ops::clampOr(ab * vp + bb, 50.0, 260.0, vb0), vbS);
        uStart = Ops::select(stepping, uj, uStart);
    }

    // First-order high-pass that removes the plate's standing voltage. prev_vp_ lies a whole
    // sample back, whereas vp_prev2_ lies one sub-step back, so the two cannot be merged.
    const V hp = Ops::load(s, &T::hpCoef_) * (vpS + Ops::load(s, &T::hp_state_) - Ops::load(s, &T::prev_vp_));

    Ops::store(s, &T::ip_prev_, ipPrev);
    Ops::store(s, &T::ig_prev_, igPrev);
    Ops::store(s, &T::vg_prev2_, vgPrev2);
    Ops::store(s, &T::vp_prev2_, vpPrev2);
    Ops::store(s, &T::vk_prev2_, vkPrev2);
    Ops::store(s, &T::v_g_, vgS);
    Ops::store(s, &T::v_p_, vpS);
    Ops::store(s, &T::v_k_, vkS);
    Ops::store(s, &T::v_bplus_, vbS);
    Ops::store(s, &T::vin_prev_, u);
    Ops::store(s, &T::hp_state_, hp);
    Ops::store(s, &T::prev_vp_, vpS);
    // The plate falls when the grid rises, so the negative divisor restores the input's polarity:
    // a swing of -5.5 V comes out as 0.1.
    return hp / -55.0;
}

}  // namespace brunmoor::dsp
