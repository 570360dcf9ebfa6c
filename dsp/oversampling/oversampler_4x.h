#pragma once

#include "dsp/oversampling/half_band_2x_stage.h"
#include "dsp/oversampling/half_band_cascade.h"

namespace brunmoor::dsp {

// The linear-phase oversampler's two Kaiser half-band stages and the delays
// they add up to.
struct LinearPhaseOversamplerDesign {
    static constexpr int kStage1SideTaps = 48;  // base rate <-> 2x, 191 taps
    static constexpr int kStage2SideTaps = 20;  // 2x <-> 4x, 79 taps
    static constexpr double kStage1Beta = 13.4;
    static constexpr double kStage2Beta = 12.6;
    // Whole base-rate delays of the two paths with an identity kernel, from
    // the stages' delays at 2x: the first stage's interpolation (2N1 - 2),
    // the second stage's round trip (2N2 - 1), and the first stage's
    // decimation, whose odd alignment (2N1 - 1) makes the 4x total even;
    // the 2x path decimates with the even alignment (2N1).
    static constexpr int kLatency4x =
        ((2 * kStage1SideTaps - 2) + (2 * kStage2SideTaps - 1) + (2 * kStage1SideTaps - 1)) / 2;
    static constexpr int kLatency2x = ((2 * kStage1SideTaps - 2) + 2 * kStage1SideTaps) / 2;

    using Stage1 = HalfBand2xStage<kStage1SideTaps>;
    using Stage2 = HalfBand2xStage<kStage2SideTaps>;
};

// Linear-phase 4x (or 2x) oversampling around a per-sample kernel. One
// instance per signal path (each channel owns one).
class Oversampler4x
    : public LinearPhaseOversamplerDesign,
      public HalfBandCascade<LinearPhaseOversamplerDesign::Stage1, LinearPhaseOversamplerDesign::Stage2,
                             &LinearPhaseOversamplerDesign::Stage1::downsampleOdd> {
public:
    Oversampler4x() noexcept : HalfBandCascade(Stage1(kStage1Beta), Stage2(kStage2Beta)) {}
};

} // namespace brunmoor::dsp
