#pragma once
// Level match: glides a gain that brings the loudness of the mixed output to
// the loudness of the dry input.

#include "dsp/loudness/k_weighted_loudness_tracker.h"

#include <cstdint>

namespace brunmoor::dsp {

class AutoGainMatcher {
public:
    static constexpr double kMinGain = 0.25;          // -12.04 dB
    static constexpr double kMaxGain = 2.81838293;    // +9 dB
    static constexpr double kGlideSeconds = 0.08;
    static constexpr std::uint32_t kTargetInterval = 8;
    static constexpr double kRefActive = 3.16e-5;     // about -45 dB mean square
    static constexpr double kWetActive = 1e-5;        // -50 dB
    static constexpr double kRefSilent = 3.16e-6;     // -55 dB
    // Added to both mean squares so quiet passages are corrected less hard.
    static constexpr double kQuietBias = 3.5e-5;
    static constexpr double kSilentReturn = 0.0025;
    // A fast detector on the dry input: its mean square over about 5 ms.
    // Below kInputStopped (-70 dB) the input counts as stopped and the gain
    // holds, so a reverb tail or a frozen sound is not pulled down as the slow
    // reference decays; above kInputReturned (-64 dB) matching resumes.
    static constexpr double kFastDetectorSeconds = 0.005;
    static constexpr double kInputStopped = 1e-7;
    static constexpr double kInputReturned = 4e-7;

    // Designs both trackers for the rate and restarts the applied gain at 1;
    // the target gain and the target counter are kept.
    void prepare(double rateHz);
    // Clears the trackers, both gains to 1, counter to 0.
    void reset();

    // One sample: feeds the dry and the mixed pair, updates the target every
    // eighth sample, glides the gain and returns the gain to apply. While the
    // dry input has stopped nothing moves: the gain in use is returned.
    double processSample(double dryL, double dryR, double mixL, double mixR);

    double currentGain() const { return currentGain_; }
    double targetGain() const { return targetGain_; }
    bool holding() const { return holding_; }
    const KWeightedLoudnessTracker& referenceTracker() const { return refTracker_; }
    const KWeightedLoudnessTracker& outputTracker() const { return wetTracker_; }

private:
    KWeightedLoudnessTracker refTracker_;
    KWeightedLoudnessTracker wetTracker_;
    double gainSmoothAlpha_ = 0.0;
    double fastAlpha_ = 0.0;
    double fastDryMeanSq_ = 0.0;
    bool holding_ = false;
    double currentGain_ = 1.0;
    double targetGain_ = 1.0;
    std::uint32_t divCounter_ = 0;
};

}  // namespace brunmoor::dsp
