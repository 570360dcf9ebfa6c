/*
 * Derives the solver's constants from an alloy and runs the core one sample at a time. configure
 * precomputes the reciprocals and products that processLanes loads, so they must change together.
 * Each sample starts from the stored M and previous field, which makes the result depend on
 * history. Both compiled forms continue from that same state.
 */
#include "dsp/circuits/jiles_atherton_core.h"

#include "dsp/circuits/circuit_fma_solvers.h"
#include "dsp/circuits/jiles_atherton_core_solver.h"

#include <cmath>

namespace brunmoor::dsp {

using circuit::allFinite;
using circuit::clampOr;

// Ms, a and k are divisors and must be nonzero.
void JilesAthertonCore::configure(const MagneticCoreAlloySpec& s) noexcept {
    Ms_ = s.Ms;
    inv_Ms_ = 1.0 / s.Ms;
    inv_m_smooth_ = 1.0 / (0.02 * s.Ms);
    a_ = s.a;
    inv_a_ = 1.0 / s.a;
    alpha_ = s.alpha;
    k_ = s.k;
    c_ = s.c;
    // One over Ms / 4, so H times this is the 4H / Ms part of the flux.
    inv_H_air_ = 1.0 / (0.25 * s.Ms);
    ms_inv_a_c_ = s.Ms * inv_a_ * s.c;
    alpha_inv_a_ = s.alpha * inv_a_;
    ms_inv_m_smooth_ = s.Ms * inv_m_smooth_;
    irreversible_scale_ = ((1.0 - s.c) / s.k) * (0.02 * s.Ms);
    // M from a stronger alloy could exceed the new saturation.
    M_ = clampOr(M_, -Ms_, Ms_, 0.0);
}

void JilesAthertonCore::reset() noexcept {
    M_ = 0.0;
    H_prev_ = 0.0;
    B_ = 0.0;
}

float JilesAthertonCore::lastNormH() const noexcept {
    // A field of 600 reads 0.5; from 1440 up it stays at 1.2.
    return static_cast<float>(clampOr(H_prev_ * (1.0 / 1200.0), -1.2, 1.2, 0.0));
}

float JilesAthertonCore::lastNormB() const noexcept { return static_cast<float>(clampOr(B_, -1.2, 1.2, 0.0)); }

void JilesAthertonCore::evalLangevin(double x, double& L, double& dL) noexcept {
    // The solver itself uses langevinFraction, so a change to the ranges or polynomials has to be
    // made in both.
    langevin<circuit::ScalarOps>(x, L, dL);
}

double JilesAthertonCore::susceptibilityPrecompDh(double H, double M, double direction) const noexcept {
    const JilesAthertonCore* self[1] = {this};
    // Forms the same two arguments as a Runge-Kutta stage, but leaves M and the field history
    // untouched.
    return susceptibility<circuit::ScalarOps>(loadMaterial<circuit::ScalarOps>(self), H * inv_a_ + alpha_inv_a_ * M,
                                              inv_m_smooth_ * M, direction);
}

double JilesAthertonCore::processSample(double Hin) noexcept {
    if (simdPath_ == CircuitSimdPath::Fma) return circuit::coreSampleFma(this, Hin);
    JilesAthertonCore* self[1] = {this};
    return processLanes<circuit::ScalarOps>(self, Hin);
}

template double JilesAthertonCore::processLanes<circuit::ScalarOps>(JilesAthertonCore* const*, double) noexcept;
template circuit::LaneOps::V JilesAthertonCore::processLanes<circuit::LaneOps>(JilesAthertonCore* const*,
                                                                              circuit::LaneOps::V) noexcept;

bool JilesAthertonCore::sanitizeState() noexcept {
    if (allFinite(M_, H_prev_, B_)) return false;
    reset();
    return true;
}

}  // namespace brunmoor::dsp
