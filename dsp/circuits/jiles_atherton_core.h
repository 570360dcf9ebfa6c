#pragma once
// Jiles-Atherton hysteresis core, advanced with a third-order Runge-Kutta
// step over each change of the field. Records its last B-H point.

#include "dsp/circuits/circuit_simd_path.h"

#include "dsp/circuits/magnetic_core_alloy.h"

namespace brunmoor::dsp {

class JilesAthertonCore {
public:
    JilesAthertonCore() noexcept { configure(MagneticCoreAlloySpec{}); }

    // Loads the material constants; keeps M (clamped to the new +-Ms).
    void configure(const MagneticCoreAlloySpec& spec) noexcept;
    // Zeroes M, the previous field and the B-H point.
    void reset() noexcept;

    // Advances to field H and returns the normalised flux (M + 4H) / Ms.
    double processSample(double H) noexcept;
    // Which compiled form of the solver runs; the fastest the processor has
    // unless set otherwise.
    void setSimdPath(CircuitSimdPath path) noexcept { simdPath_ = path; }
    CircuitSimdPath simdPath() const noexcept { return simdPath_; }
    // One sample of each core in `cores` (Ops::kLanes of them), their fields
    // in the lanes of `H`; processSample is the one-lane case.
    template <typename Ops>
    static typename Ops::V processLanes(JilesAthertonCore* const* cores, typename Ops::V H) noexcept;
    // dM/dH at (H, M) for a field direction 0 (falling) .. 1 (rising).
    double susceptibilityPrecompDh(double H, double M, double direction) const noexcept;
    // Langevin function coth(x) - 1/x and its derivative.
    static void evalLangevin(double x, double& L, double& dL) noexcept;

    bool sanitizeState() noexcept;

    double magnetisation() const noexcept { return M_; }
    double saturation() const noexcept { return Ms_; }
    // The last B-H point, both within +-1.2 (H in units of 1200); 0 for a
    // non-finite value.
    float lastNormH() const noexcept;
    float lastNormB() const noexcept;

    static constexpr double kFieldLimit = 50000.0;

private:
    template <typename V>
    struct Material;
    template <typename Ops>
    static Material<typename Ops::V> loadMaterial(const JilesAthertonCore* const* cores) noexcept;
    template <typename Ops>
    [[gnu::always_inline]] static typename Ops::V susceptibility(const Material<typename Ops::V>& k, typename Ops::V x,
                                                                 typename Ops::V s, typename Ops::V direction) noexcept;

    double Ms_ = 0.0, inv_Ms_ = 0.0;
    double inv_m_smooth_ = 0.0;
    double a_ = 0.0, inv_a_ = 0.0;
    double alpha_ = 0.0, k_ = 0.0, c_ = 0.0;
    double inv_H_air_ = 0.0;
    double ms_inv_a_c_ = 0.0;  // Ms / a * c, the reversible part's factor
    double alpha_inv_a_ = 0.0;
    double ms_inv_m_smooth_ = 0.0;
    double irreversible_scale_ = 0.0;  // (1 - c) / k * 0.02 Ms
    double M_ = 0.0;
    double H_prev_ = 0.0;
    double B_ = 0.0;  // the flux returned last
    CircuitSimdPath simdPath_ = bestCircuitSimdPath();
};

}  // namespace brunmoor::dsp
