#include "dsp/circuits/diode_bridge_stage_1975.h"

#include "dsp/circuits/circuit_numerics.h"
#include "dsp/dsp_math.h"

#include <cmath>

namespace brunmoor::dsp {

using circuit::allFinite;
using circuit::clampOr;

namespace {
constexpr double kGs = DiodeBridgeStage1975::kGs;
constexpr double kE20 = DiodeBridgeStage1975::kE20;
constexpr double kTolerance = DiodeBridgeStage1975::kTolerance;
constexpr int kMaxUpdates = DiodeBridgeStage1975::kMaxUpdates;

// Guarded exponential: exp below 20 (argument floored at -40), a quadratic
// continuation above. Writes the derivative.
inline double guardedExp(double z, double& dz) noexcept {
    if (z <= 20.0) {
        const double e = circuit::accurateExp(z > -40.0 ? z : -40.0);
        dz = e;
        return e;
    }
    const double d = z - 20.0;
    dz = kE20 * (1.0 + d);
    return kE20 * (1.0 + d + 0.5 * d * d);
}

struct NodeEval {
    double i;   // diode + shunt current
    double q;   // capacitor charge
    double dR;  // derivative of the residual
};

// The node's current, charge and residual slope at v. The divisions by the
// diode slopes and the capacitance knee are multiplications by their
// reciprocals; asinh and the exponentials are the inline accurate forms.
inline NodeEval evalNode(double v, double fs) noexcept {
    constexpr double kInvSlopeF = DiodeBridgeStage1975::kInvSlopeF, kInvSlopeR = DiodeBridgeStage1975::kInvSlopeR,
                     kInvKnee = DiodeBridgeStage1975::kInvKnee;
    constexpr double kShunt = DiodeBridgeStage1975::kShunt;
    double dxf, dxr;
    const double xf = guardedExp(v * kInvSlopeF, dxf);
    const double xr = guardedExp(-v * kInvSlopeR, dxr);
    const double y = v * kInvKnee;
    const double r = std::sqrt(1.0 + y * y);
    NodeEval e;
    e.i = 2.6e-4 * (xf - 1.0) - 3.2e-4 * (xr - 1.0) + v * kShunt;
    // asinh(y) = sign(y) log1p(|y| + y^2 / (1 + sqrt(1 + y^2))), sharing the root.
    const double ay = std::fabs(y);
    const double as = circuit::accurateLog1p(ay + ay * ay / (1.0 + r));
    e.q = 3.6e-9 * v + 5.525e-10 * (y < 0.0 ? -as : as);
    e.dR = fs * (3.6e-9 + 6.5e-10 / r) +
           0.5 * (0.000764705882352941 * dxf + 0.0008421052631578949 * dxr + (kShunt + kGs));
    return e;
}
}  // namespace

double DiodeBridgeStage1975::current(double v) noexcept {
    return evalNode(v, 0.0).i;
}

double DiodeBridgeStage1975::charge(double v) noexcept {
    return evalNode(v, 0.0).q;
}

double DiodeBridgeStage1975::processSample(double x) noexcept {
    const double u = kInputScale * clampOr(x, -80.0, 80.0, 0.0);
    const double f = -fs_ * q_prev_ + 0.5 * (kGs * (vd_ - vin_prev_) + id_prev_ - kGs * u);

    double v = clampOr(2.0 * vd_ - vd_prev2_, -2.5, 2.5, 0.0);
    NodeEval e{};
    bool atV = false;  // e belongs to v
    for (int it = 0; it < kMaxUpdates; ++it) {
        e = evalNode(v, fs_);
        const double R = fs_ * e.q + 0.5 * (e.i + kGs * v) + f;
        // A NaN residual never counts as converged.
        if (std::fabs(R) < kTolerance) {
            atV = true;
            break;
        }
        const double delta = R / e.dR;
        if (!std::isfinite(delta)) {  // keep the last finite point
            atV = true;
            break;
        }
        v = clampOr(v - clampOr(delta, -0.45, 0.45, 0.0), -kNodeLimit, kNodeLimit, v);
    }
    if (!atV) e = evalNode(v, fs_);

    id_prev_ = e.i;
    q_prev_ = e.q;
    vd_prev2_ = vd_;
    vd_ = v;
    vin_prev_ = u;
    return kOutputGain * v;
}

double DiodeBridgeStage1975::stepChaosFeedback(double x, double amount, double dt) noexcept {
    if (!(amount > 0.05)) {
        chaosX_ *= 0.995;
        chaosV_ *= 0.995;
        return x;
    }
    const double d = clampOr(x * amount, -2.5, 2.5, 0.0);
    double X = chaosX_, V = chaosV_;
    V = V + dt * (182548.20300254878 * (0.65 * X - 1.15 * X * X * X + 0.85 * d) - 162.35750833752053 * V);
    V = clampOr(V, -18.0, 18.0, 0.0);
    X = clampOr(X + dt * V, -1.8, 1.8, 0.0);
    chaosX_ = X;
    chaosV_ = V;
    const double g = clampOr(0.32 * (amount - 0.05), 0.0, 0.4, 0.0);
    return x * (1.0 + g * X) + 0.18 * g * padeTanh(1.7 * X);
}

bool DiodeBridgeStage1975::sanitizeState() noexcept {
    if (allFinite(vd_, vd_prev2_, vin_prev_, q_prev_, id_prev_, chaosX_, chaosV_)) return false;
    reset();
    return true;
}

}  // namespace brunmoor::dsp
