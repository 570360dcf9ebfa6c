#pragma once
// The solver of DiodeBridgeStage1975, written once over a number policy
// (circuit_number.h): diode_bridge_stage_1975.cpp instantiates it for the baseline
// policies, diode_bridge_stage_1975_avx2.cpp for the fused multiply-add ones.

#include "dsp/circuits/diode_bridge_stage_1975.h"
#include "dsp/circuits/circuit_lanes.h"
#include "dsp/circuits/circuit_number.h"
#include "dsp/circuits/circuit_numerics.h"
#include "dsp/dsp_math.h"

#include <cmath>

namespace brunmoor::dsp {

namespace {
constexpr double kGs = DiodeBridgeStage1975::kGs;
constexpr double kE20 = DiodeBridgeStage1975::kE20;

// Guarded exponential: exp below 20 (argument floored at -40), a quadratic
// continuation above. Writes the derivative.
template <typename Ops>
[[gnu::always_inline]] inline typename Ops::V guardedExp(typename Ops::V z, typename Ops::V& dz) noexcept {
    using V = typename Ops::V;
    const auto below = Ops::le(z, Ops::splat(20.0));
    const V e = Ops::accurateExp(Ops::select(Ops::gt(z, Ops::splat(-40.0)), z, Ops::splat(-40.0)));
    const V d = z - 20.0;
    dz = Ops::select(below, e, kE20 * (1.0 + d));
    return Ops::select(below, e, kE20 * (1.0 + d + 0.5 * d * d));
}

template <typename V>
struct NodeEval {
    V i;   // diode + shunt current
    V q;   // capacitor charge
    V dR;  // derivative of the residual
    V di;  // derivative of the current
    V dq;  // derivative of the charge
};

// The node's current, charge and residual slope at v. The divisions by the
// diode slopes and the capacitance knee are multiplications by their
// reciprocals; asinh and the exponentials are the inline accurate forms.
template <typename Ops>
[[gnu::always_inline]] inline NodeEval<typename Ops::V> evalNode(typename Ops::V v, typename Ops::V fs) noexcept {
    using V = typename Ops::V;
    constexpr double kInvSlopeF = DiodeBridgeStage1975::kInvSlopeF, kInvSlopeR = DiodeBridgeStage1975::kInvSlopeR,
                     kInvKnee = DiodeBridgeStage1975::kInvKnee;
    constexpr double kShunt = DiodeBridgeStage1975::kShunt;
    V dxf, dxr;
    const V xf = guardedExp<Ops>(v * kInvSlopeF, dxf);
    const V xr = guardedExp<Ops>(Ops::neg(v) * kInvSlopeR, dxr);
    const V y = v * kInvKnee;
    const V r = Ops::sqrt(1.0 + y * y);
    NodeEval<V> e;
    e.i = 2.6e-4 * (xf - 1.0) - 3.2e-4 * (xr - 1.0) + v * kShunt;
    // asinh(y) = sign(y) log1p(|y| + y^2 / (1 + sqrt(1 + y^2))), sharing the root.
    const V ay = Ops::abs(y);
    const V as = Ops::accurateLog1p(ay + ay * ay / (1.0 + r));
    e.q = 3.6e-9 * v + 5.525e-10 * Ops::select(Ops::lt(y, Ops::splat(0.0)), Ops::neg(as), as);
    e.dq = 3.6e-9 + 6.5e-10 / r;
    e.dR = fs * e.dq + 0.5 * (0.000764705882352941 * dxf + 0.0008421052631578949 * dxr + (kShunt + kGs));
    e.di = 0.000764705882352941 * dxf + 0.0008421052631578949 * dxr + kShunt;
    return e;
}
}  // namespace

// Each lane leaves the Newton loop where a run of its own would.
template <typename Ops>
typename Ops::V DiodeBridgeStage1975::processLanes(DiodeBridgeStage1975* const* s, typename Ops::V x) noexcept {
    using V = typename Ops::V;
    using D = DiodeBridgeStage1975;
    const V fs = Ops::load(s, &D::fs_);
    const V vd = Ops::load(s, &D::vd_);
    const V u = kInputScale * Ops::clampOr(x, -80.0, 80.0, Ops::splat(0.0));
    const V f = Ops::neg(fs) * Ops::load(s, &D::q_prev_) +
                0.5 * (kGs * (vd - Ops::load(s, &D::vin_prev_)) + Ops::load(s, &D::id_prev_) - kGs * u);

    V v = Ops::clampOr(2.0 * vd - Ops::load(s, &D::vd_prev2_), -2.5, 2.5, Ops::splat(0.0));
    NodeEval<V> e{};
    auto atV = Ops::none();      // lanes whose e belongs to their v
    auto carried = Ops::none();  // lanes whose current and charge followed a small last update
    V iCarried = Ops::splat(0.0), qCarried = Ops::splat(0.0);
    for (int it = 0; it < kMaxUpdates; ++it) {
        e = evalNode<Ops>(v, fs);
        const V R = fs * e.q + 0.5 * (e.i + kGs * v) + f;
        // A NaN residual never counts as converged; a non-finite update keeps the last finite point.
        atV = Ops::either(atV, Ops::lt(Ops::abs(R), Ops::splat(kTolerance)));
        const V delta = R / e.dR;
        atV = Ops::either(atV, Ops::notMask(Ops::isFinite(delta)));
        if (Ops::all(atV)) break;
        const V vNext =
            Ops::select(atV, v, Ops::clampOr(v - Ops::clampOr(delta, -0.45, 0.45, Ops::splat(0.0)), -kNodeLimit, kNodeLimit, v));
        // An update this small ends inside the tolerance: it is the last, and
        // the current and charge follow it to first order instead of a second
        // evaluation that would only confirm convergence.
        const auto small = Ops::andNot(Ops::lt(Ops::abs(delta), Ops::splat(kAcceptStep)), atV);
        if (Ops::any(small)) {
            const V dv = vNext - v;
            iCarried = Ops::select(small, e.i + e.di * dv, iCarried);
            qCarried = Ops::select(small, e.q + e.dq * dv, qCarried);
            carried = Ops::either(carried, small);
            atV = Ops::either(atV, small);
        }
        v = vNext;
        if (Ops::all(atV)) break;
    }
    // Lanes held since they stopped evaluate to the same node values again.
    if (!Ops::all(atV)) e = evalNode<Ops>(v, fs);
    if (Ops::any(carried)) {
        e.i = Ops::select(carried, iCarried, e.i);
        e.q = Ops::select(carried, qCarried, e.q);
    }

    Ops::store(s, &D::id_prev_, e.i);
    Ops::store(s, &D::q_prev_, e.q);
    Ops::store(s, &D::vd_prev2_, vd);
    Ops::store(s, &D::vd_, v);
    Ops::store(s, &D::vin_prev_, u);
    return kOutputGain * v;
}

}  // namespace brunmoor::dsp
