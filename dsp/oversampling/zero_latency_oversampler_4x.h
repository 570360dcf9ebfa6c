#pragma once

#include "dsp/oversampling/half_band_cascade.h"
#include "dsp/oversampling/polyphase_allpass_half_band_2x.h"

namespace brunmoor::dsp {

// 4x (or 2x) oversampling around a per-sample kernel with no bulk delay:
// two cascaded polyphase allpass half-bands. Same call order and kernel
// contract as Oversampler4x. Its response shifts phase (group delay about
// 4.5 base samples at low frequencies for 4x, 3.5 for 2x), so a dry signal
// mixed with its output goes through processPhaseAlign4x/2x of an instance
// of its own.
struct ZeroLatencyOversamplerDesign {
    static constexpr int kStage1Sections = 6; // base rate <-> 2x
    static constexpr int kStage2Sections = 3; // 2x <-> 4x
    using Stage1 = PolyphaseAllpassHalfBand2x<kStage1Sections>;
    using Stage2 = PolyphaseAllpassHalfBand2x<kStage2Sections>;
};

class ZeroLatencyOversampler4x
    : public ZeroLatencyOversamplerDesign,
      public HalfBandCascade<ZeroLatencyOversamplerDesign::Stage1, ZeroLatencyOversamplerDesign::Stage2> {
public:
    // The same paths with an identity kernel: the phase response a signal
    // needs to line up with the kernel path.
    double processPhaseAlign4x(double x) noexcept;
    double processPhaseAlign2x(double x) noexcept;
};

} // namespace brunmoor::dsp
