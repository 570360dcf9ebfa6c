#pragma once
// Broadcast pentode gain stage solved per sample as a three-node circuit
// (plate, screen grid, cathode): trapezoidal rule for the capacitors and
// Newton's method for the tube.

#include "dsp/circuits/circuit_simd_path.h"

namespace brunmoor::dsp {

class PentodeStageEF86 {
public:
    // Plate and screen currents with their partial derivatives by the plate,
    // screen and cathode voltages; V is double or a lane vector.
    template <typename V>
    struct CurrentsOf {
        V ip, ig2;
        V dIp_dvp, dIp_dvg2, dIp_dvk;
        V dIg2_dvp, dIg2_dvg2, dIg2_dvk;
    };
    using Currents = CurrentsOf<double>;

    PentodeStageEF86() noexcept;

    // Sets the rate and everything derived from it.
    void setRate(double fs) noexcept;
    // DC operating point for a grid voltage of 0; initialises the histories.
    void reset() noexcept;

    // Tube law and its exact partial derivatives.
    void evalCurrentsAndPartials(double vp, double vg2, double vk, double vg, Currents& out) const noexcept;

    double processSample(double vin) noexcept;
    // Which compiled form of the solver runs; the fastest the processor has
    // unless set otherwise.
    void setSimdPath(CircuitSimdPath path) noexcept { simdPath_ = path; }
    CircuitSimdPath simdPath() const noexcept { return simdPath_; }
    // One sample of each stage in `stages` (Ops::kLanes of them), their grid
    // inputs in the lanes of `vin`; processSample is the one-lane case.
    template <typename Ops>
    static typename Ops::V processLanes(PentodeStageEF86* const* stages, typename Ops::V vin) noexcept;

    // Clears the stage back to its operating point when any state is non-finite.
    bool sanitizeState() noexcept;

    double plateVoltage() const noexcept { return v_p_; }
    double screenVoltage() const noexcept { return v_g2_; }
    double cathodeVoltage() const noexcept { return v_k_; }
    double plateCurrent() const noexcept { return ip_prev_; }
    double screenCurrent() const noexcept { return ig2_prev_; }

    double v_supply() const noexcept { return v_supply_; }
    double r_plate() const noexcept { return r_plate_; }
    double r_screen() const noexcept { return r_screen_; }
    double r_cathode() const noexcept { return r_cathode_; }

    // Newton's method: residual tolerance, iteration cap, and the
    // smallest Jacobian determinant taken as regular.
    static constexpr double kTolerance = 2e-9;
    static constexpr int kMaxIterations = 4;
    static constexpr double kMinDet = 1e-24;
    // A Newton step below this (volts, every node) is the last one.
    static constexpr double kAcceptStep = 0.1;

private:
    template <typename V>
    struct TubeLaw;
    template <typename Ops>
    static TubeLaw<typename Ops::V> loadTubeLaw(const PentodeStageEF86* const* stages) noexcept;
    template <typename Ops>
    [[gnu::always_inline]] static void evalCurrents(const TubeLaw<typename Ops::V>& law, typename Ops::V vp, typename Ops::V vg2,
                             typename Ops::V vk, typename Ops::V vg,
                             CurrentsOf<typename Ops::V>& out) noexcept;

    double fs_ = 192000.0, dt_ = 1.0 / 192000.0;
    double v_supply_ = 250.0;
    double r_plate_ = 82000.0;
    double r_screen_ = 330000.0;
    double r_cathode_ = 1100.0;
    // Their conductances: the solver multiplies where it would divide.
    double g_plate_ = 1.0 / r_plate_, g_screen_ = 1.0 / r_screen_, g_cathode_ = 1.0 / r_cathode_;
    double c_plate_ = 6.5e-11;
    double c_screen_ = 2.2e-6;
    double c_cathode_ = 6.8e-5;
    double inv_mu_g2_ = 1.0 / 38.0;
    double kp_ = 60.0, inv_kp_ = 1.0 / 60.0;
    double inv_kg1_ = 1.0 / 1150.0;
    double kvb_ = 34.0;
    double beta_g2_ = 0.18;
    double gamma_steal_ = 0.65;
    double v_p_ = 115.0, v_g2_ = 138.0, v_k_ = 2.2;
    double vp_prev2_ = 115.0, vg2_prev2_ = 138.0, vk_prev2_ = 2.2;
    double prev_vp_ = 115.0, hp_state_ = 0.0;
    double ip_prev_ = 0.0, ig2_prev_ = 0.0;

    // Derived from the rate in setRate.
    double cpOverH_ = 0.0, csOverH_ = 0.0, ckOverH_ = 0.0, hpCoef_ = 0.0;
    CircuitSimdPath simdPath_ = bestCircuitSimdPath();
};

}  // namespace brunmoor::dsp
