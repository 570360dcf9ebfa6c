/*
 * Resets the oversampler by clearing its two half-band stages.
 */
#include "dsp/oversampling/oversampler_4x.h"

namespace brunmoor::dsp {

void Oversampler4x::clear() noexcept {
    s1_.clear();
    s2_.clear();
}

} // namespace brunmoor::dsp
