/*
 * Instantiates the allpass half-band for its two existing coefficient sets.
 */
#include "dsp/oversampling/polyphase_allpass_half_band_2x.h"

namespace brunmoor::dsp {
template class PolyphaseAllpassHalfBand2x<6>;
template class PolyphaseAllpassHalfBand2x<3>;
} // namespace brunmoor::dsp
