/*
 * Brackets the hysteresis core with a shelf and its exact inverse. A sample passes through
 * coreField, the core and outputFromCore in that order, once each, because they carry state. The
 * coefficients depend on the rate, so configureAlloy must follow setRate.
 */
#include "dsp/circuits/faraday_transformer_stage.h"

#include "dsp/circuits/circuit_numerics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brunmoor::dsp {

using circuit::firstOrderStep;

double FaradayTransformerStage::configureAlloy(const MagneticCoreAlloySpec& spec) noexcept {
    spec_ = spec;
    core_.configure(spec);

    const double w = std::numbers::pi * std::clamp(spec.cornerHz, 40.0, 600.0);
    const double l = std::tan(w / fs_);
    // The pre-core shelf has gain 1 at DC and r at Nyquist: a ratio of 4 gives 0.25.
    const double r = 1.0 / std::max(spec.shelfRatio, 2.0);
    p_b0_ = (l + r) / (l + 1.0);
    p_b1_ = (l - r) / (l + 1.0);
    p_a1_ = (l - 1.0) / (l + 1.0);
    q_b0_ = (l + 1.0) / (l + r);
    q_b1_ = (l - 1.0) / (l + r);
    q_a1_ = (l - r) / (l + r);

    // Slope of M at the origin: L'(0) = 1/3 gives rho, which alpha feeds back. The 4 below is the
    // flux's 4H term.
    const double rho = spec.c * spec.Ms / (3.0 * spec.a);
    const double chi0 = rho / (1.0 - spec.alpha * rho);
    invLinGain_ = spec.Ms / (chi0 + 4.0);
    return invLinGain_;
}

void FaradayTransformerStage::reset() noexcept {
    core_.reset();
    pz1_ = 0.0;
    qz1_ = 0.0;
}

double FaradayTransformerStage::coreField(double y, double hScale) noexcept {
    const double e = firstOrderStep(y, p_b0_, p_b1_, p_a1_, pz1_);
    return e * hScale;
}

double FaradayTransformerStage::outputFromCore(double B, double hScale) noexcept {
    const double b = B * invLinGain_ / std::max(hScale, 1.0);
    return firstOrderStep(b, q_b0_, q_b1_, q_a1_, qz1_);
}

bool FaradayTransformerStage::sanitizeState() noexcept {
    bool cleared = core_.sanitizeState();
    // A bad shelf state clears the core too, whereas a bad core alone leaves the shelves running.
    if (!std::isfinite(pz1_) || !std::isfinite(qz1_)) {
        reset();
        cleared = true;
    }
    return cleared;
}

}  // namespace brunmoor::dsp
