/*
 * Builds the Init parameter set from fixed values laid over the defaults of BrunmoorParams, so a
 * field not assigned here keeps its default; only the zero-latency flag comes from the caller.
 */
#include "plugin/init_preset.h"

namespace brunmoor::plugin {

dsp::BrunmoorParams initPresetParams(bool zeroLatency) {
    dsp::BrunmoorParams p;
    p.topology = dsp::kRoutingPlate;
    p.driveCircuit = dsp::kCircuitPentode;
    p.tubeDriveDb = 6.0;
    p.ironSaturation = 0.35;
    p.nonLinearTension = 16.0;
    p.decaySeconds = 2.4;
    p.filterCutoffHz = 8500.0;
    p.filterResonance = 0.15;
    p.filterMorph = 0.0;
    p.feedbackAmount = 0.15;
    p.lowCutHz = 80.0;
    // A fraction, where the parameter table counts the mix in percent.
    p.dryWetMix = 0.35;
    p.autoGainEnabled = true;
    p.zeroLatencyLiveMode = zeroLatency;
    p.envAttackMs = 12.0;
    p.envReleaseMs = 220.0;
    p.envDepth = 0.0;
    p.envTarget = 0;
    p.lfoRateHz = 0.65;
    p.lfoShape = 0;
    p.lfoDepth = 0.0;
    p.lfoTarget = 0;
    p.preDelayMs = 12.0;
    p.preDelaySyncDiv = 0;
    p.stereoWidth = 1.0;
    p.magneticFreeze = false;
    p.hfDampingTilt = 0.0;
    p.outputTrimDb = 0.0;
    return p;
}

}  // namespace brunmoor::plugin
