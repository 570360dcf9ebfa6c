#pragma once
// Dual-triode gain stage solved per sample as a circuit: grid resistor with
// grid-current conduction, Miller capacitance, cathode bypass and a sagging
// B+ supply. Below a channel rate of 176.4 kHz each sample is solved in as many
// sub-steps as bring the step within that rate's; twice as many while the grid
// is near conduction.

#include "dsp/circuits/circuit_simd_path.h"

namespace brunmoor::dsp {

class TubeStage12AX7 {
public:
    // Plate current and its partial derivatives by the plate-to-cathode and
    // grid-to-cathode voltages; V is double or a lane vector.
    template <typename V>
    struct PlateCurrentOf {
        V ip, dIp_dvpk, dIp_dvgk;
    };
    using PlateCurrent = PlateCurrentOf<double>;

    TubeStage12AX7() noexcept;

    void setRate(double fs) noexcept;
    void reset() noexcept;

    void evalPlateCurrentAndPartials(double vpk, double vgk, PlateCurrent& out) const noexcept;
    // Grid current and its derivative for a grid-to-cathode voltage.
    static double gridCurrent(double vgk, double* dIg_dvgk = nullptr) noexcept;

    double processSample(double vin) noexcept;
    // Which compiled form of the solver runs; the fastest the processor has
    // unless set otherwise.
    void setSimdPath(CircuitSimdPath path) noexcept { simdPath_ = path; }
    CircuitSimdPath simdPath() const noexcept { return simdPath_; }
    // One sample of each stage in `stages` (Ops::kLanes of them), their grid
    // inputs in the lanes of `vin`; processSample is the one-lane case.
    template <typename Ops>
    static typename Ops::V processLanes(TubeStage12AX7* const* stages, typename Ops::V vin) noexcept;

    bool sanitizeState() noexcept;

    double supplyVoltage() const noexcept { return v_bplus_; }
    double plateVoltage() const noexcept { return v_p_; }
    double cathodeVoltage() const noexcept { return v_k_; }
    double gridVoltage() const noexcept { return v_g_; }
    double plateCurrent() const noexcept { return ip_prev_; }
    // Sub-steps taken by the last sample: quietSubSteps(), or twice that
    // while the grid is near conduction.
    int lastSubSteps() const noexcept { return lastSubSteps_; }
    int quietSubSteps() const noexcept { return quietSubSteps_; }

    static constexpr double kGridResistor = 68000.0;

    // Newton's method: residual tolerance, iteration cap, and the
    // smallest Jacobian determinant taken as regular.
    static constexpr double kTolerance = 2e-9;
    static constexpr int kMaxIterations = 4;
    static constexpr double kMinDet = 1e-24;

    // The longest step the trapezoidal rule takes, as a rate. The Miller
    // capacitance against the grid and plate resistors leaves modes far faster
    // than any step; the rule passes them with a factor near -1 per step, and
    // the nearer -1 the weaker their damping. With longer steps the plate
    // current's cut-off pumps them into a sustained alternation at half the
    // step rate after a loud passage; lower channel rates take sub-steps.
    static constexpr double kLowestStepRate = 176400.0;

private:
    template <typename V>
    struct TubeLaw;
    template <typename Ops>
    static TubeLaw<typename Ops::V> loadTubeLaw(const TubeStage12AX7* const* stages) noexcept;
    // The currents come first and their partials only where Newton's method
    // takes another step: the terms carry what the partials reuse.
    template <typename Ops>
    struct PlateTerms;
    template <typename Ops>
    struct GridTerms;
    template <typename Ops>
    [[gnu::always_inline]] static PlateTerms<Ops> plateTerms(const TubeLaw<typename Ops::V>& law, typename Ops::V vpk,
                                                               typename Ops::V vgk) noexcept;
    template <typename Ops>
    [[gnu::always_inline]] static PlateCurrentOf<typename Ops::V> withPartials(const TubeLaw<typename Ops::V>& law,
                                                                              const PlateTerms<Ops>& t) noexcept;
    template <typename Ops>
    [[gnu::always_inline]] static GridTerms<Ops> gridTerms(typename Ops::V vgk) noexcept;
    template <typename Ops>
    [[gnu::always_inline]] static typename Ops::V gridSlope(const GridTerms<Ops>& t) noexcept;

    struct StepConstants {
        double cmOverH, ckOverH, csOverH, D, invD, ab;
    };

    double fs_ = 192000.0, dt_ = 1.0 / 192000.0;
    double v_supply_ = 250.0;
    double r_sag_ = 12000.0;
    double c_sag_ = 1e-5;
    double r_plate_ = 100000.0;
    double r_cathode_ = 1500.0;
    double c_cathode_ = 6.8e-5;
    double c_miller_ = 1.7e-12;
    double inv_mu_ = 0.01;
    double ex_ = 1.4;
    double inv_kg1_ = 1.0 / 1060.0;
    double kp_ = 600.0, inv_kp_ = 1.0 / 600.0;
    double kvb_ = 300.0;
    double v_bplus_ = 238.0;
    double v_p_ = 155.0, v_k_ = 1.35, v_g_ = 0.0;
    double vg_prev2_ = 0.0, vp_prev2_ = 155.0, vk_prev2_ = 1.35;
    double prev_vp_ = 155.0;
    double vin_prev_ = 0.0;
    double hp_state_ = 0.0;
    double ip_prev_ = 0.0, ig_prev_ = 0.0;

    // Derived from the rate: index 0 for quietSubSteps_ sub-steps, 1 for twice
    // as many.
    StepConstants step_[2]{};
    int quietSubSteps_ = 1;
    double hpCoef_ = 0.0;
    int lastSubSteps_ = 1;
    CircuitSimdPath simdPath_ = bestCircuitSimdPath();
};

}  // namespace brunmoor::dsp
