#include "dsp/brunmoor_engine.h"

#include "dsp/dsp_math.h"
#include "dsp/modulation/modulation_matrix.h"
#include "dsp/pure_circuit_kernel.h"
#include "dsp/scoped_flush_denormals.h"
#include "dsp/filters/stereo_width.h"
#include "dsp/tank_drive_kernel.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

namespace brunmoor::dsp {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kDryRingMask = BrunmoorEngine::kDryRingSize - 1;
constexpr int kPreRingMask = BrunmoorEngine::kPreDelayRingSize - 1;

// Pre-delay changes up to this many samples jump; larger ones crossfade.
constexpr double kPreDelayJumpSamples = 24.0;
// Feedback injection into the tank's mid/side input.
constexpr double kFeedbackInjectSpring = 0.030624999999999996;
constexpr double kFeedbackInjectPlate = 0.07424242424242423;
// The freeze gate counts as closed below this.
constexpr double kFreezeGateClosed = 1e-6;
// Soft limit of the output: unchanged up to the knee, then a tanh towards 1.95.
constexpr double kLimitKnee = 1.25;
constexpr double kLimitRange = 0.7;
constexpr double kLimitCeiling = kLimitKnee + kLimitRange;
// Output samples below this magnitude are written as zero.
constexpr double kOutputFloor = 1e-20;
// The wet low cut is bypassed up to this corner and never runs below the floor.
constexpr double kLowCutBypassHz = 20.2;
constexpr double kLowCutFloorHz = 20.0;
// Meter envelopes fall by this factor per block.
constexpr float kMeterDecayPerBlock = 0.88f;
constexpr int kTelemetryInterval = 800;

double driveGainOf(const BrunmoorParams& p) { return std::pow(10.0, p.tubeDriveDb / 20.0) * 1.228; }
double hScaleOf(const BrunmoorParams& p) { return 260.0 + 1150.0 * p.ironSaturation; }
double trimGainOf(const BrunmoorParams& p) { return std::pow(10.0, p.outputTrimDb / 20.0); }
double freezeGateOf(const BrunmoorParams& p) { return p.magneticFreeze ? 0.0 : 1.0; }

float clampPickup(float v, float fallback) {
    if (!std::isfinite(v)) return fallback;
    return std::clamp(v, static_cast<float>(kPickupMin), static_cast<float>(kPickupMax));
}

// Preamp supply of one channel by its circuit: diode-bridge sag, triode
// supply, pentode screen plus 102 V.
double supplyVoltsOf(const MultiTopologyDriveChannel& ch) noexcept {
    switch (ch.circuit()) {
        case kCircuitDiodeBridge:
            return 242.0 - 18.0 * std::min(1.4 * std::fabs(ch.diodeBridgeVolts()), 1.0);
        case kCircuitTriode:
            return ch.triodeSupplyVolts();
        case kCircuitPentode:
            return ch.pentodeScreenVolts() + 102.0;
        default:
            return kTelemetryRestSupplyVolts;
    }
}

// Meter level in dBFS, -100 at silence; a non-finite envelope reads as silence.
float peakDb(float env) {
    const float db = 20.0f * std::log10(std::max(env, 1e-5f));
    return std::isfinite(db) ? db : kTelemetryFloorPeakDb;
}

}  // namespace

BrunmoorEngine::BrunmoorEngine(double sampleRate) {
    // Every member starts at its construction value (48 kHz, default set,
    // smoothers at rest, rings empty, initial telemetry in both slots).
    appliedTopology_ = params_.topology;
    appliedDriveCircuit_ = params_.driveCircuit;
    appliedZeroLat_ = params_.zeroLatencyLiveMode;
    appliedDecaySeconds_ = params_.decaySeconds;
    appliedHfTilt_ = params_.hfDampingTilt;
    prepare(sampleRate);
}

BrunmoorEngine::~BrunmoorEngine() = default;

std::unique_ptr<BrunmoorEngine> BrunmoorEngine::tryCreate(double sampleRate) noexcept {
    try {
        return std::make_unique<BrunmoorEngine>(sampleRate);
    } catch (...) {
        return nullptr;
    }
}

void BrunmoorEngine::sizeRings() {
    // The rings keep their size after the first call, so later calls never allocate.
    if (preDelayRingL_.size() != static_cast<std::size_t>(kPreDelayRingSize)) {
        preDelayRingL_.assign(kPreDelayRingSize, 0.0f);
    }
    if (preDelayRingR_.size() != static_cast<std::size_t>(kPreDelayRingSize)) {
        preDelayRingR_.assign(kPreDelayRingSize, 0.0f);
    }
}

void BrunmoorEngine::clearOversamplers() noexcept {
    osL_.clear();
    osR_.clear();
    liveOsL_.clear();
    liveOsR_.clear();
    dryLiveAlignL_.clear();
    dryLiveAlignR_.clear();
    modeAPostOsL_.clear();
    modeAPostOsR_.clear();
}

void BrunmoorEngine::setSmootherTimes() noexcept {
    smDriveGain_.setTimeConstant(0.010, fs_);
    smHScale_.setTimeConstant(0.010, fs_);
    smTension_.setTimeConstant(0.012, fs_);
    smCutoffHz_.setTimeConstant(0.010, fs_);
    smResonance_.setTimeConstant(0.010, fs_);
    smMorph_.setTimeConstant(0.010, fs_);
    smFeedback_.setTimeConstant(0.010, fs_);
    smLowCutHz_.setTimeConstant(0.010, fs_);
    smDryWet_.setTimeConstant(0.010, fs_);
    smEnvDepth_.setTimeConstant(0.010, fs_);
    smLfoDepth_.setTimeConstant(0.010, fs_);
    smLfoRateHz_.setTimeConstant(0.015, fs_);
    smStereoWidth_.setTimeConstant(0.010, fs_);
    smFreezeGate_.setTimeConstant(0.018, fs_);
    smOutputTrimGain_.setTimeConstant(0.010, fs_);
}

void BrunmoorEngine::snapSmoothers() noexcept {
    const BrunmoorParams& p = params_;
    smDriveGain_.snap(driveGainOf(p));
    smHScale_.snap(hScaleOf(p));
    smTension_.snap(p.nonLinearTension);
    smCutoffHz_.snap(p.filterCutoffHz);
    smResonance_.snap(p.filterResonance);
    smMorph_.snap(p.filterMorph);
    smFeedback_.snap(p.feedbackAmount);
    smLowCutHz_.snap(p.lowCutHz);
    smDryWet_.snap(p.dryWetMix);
    smEnvDepth_.snap(p.envDepth);
    smLfoDepth_.snap(p.lfoDepth);
    smLfoRateHz_.snap(p.lfoRateHz);
    smStereoWidth_.snap(p.stereoWidth);
    smFreezeGate_.snap(freezeGateOf(p));
    smOutputTrimGain_.snap(trimGainOf(p));
}

void BrunmoorEngine::updateSmootherTargets() {
    const BrunmoorParams& p = params_;
    smDriveGain_.retarget(driveGainOf(p));
    smHScale_.retarget(hScaleOf(p));
    smTension_.retarget(p.nonLinearTension);
    smCutoffHz_.retarget(p.filterCutoffHz);
    smResonance_.retarget(p.filterResonance);
    smMorph_.retarget(p.filterMorph);
    smFeedback_.retarget(p.feedbackAmount);
    smLowCutHz_.retarget(p.lowCutHz);
    smDryWet_.retarget(p.dryWetMix);
    smEnvDepth_.retarget(p.envDepth);
    smLfoDepth_.retarget(p.lfoDepth);
    smLfoRateHz_.retarget(p.lfoRateHz);
    smStereoWidth_.retarget(p.stereoWidth);
    smFreezeGate_.retarget(freezeGateOf(p));
    smOutputTrimGain_.retarget(trimGainOf(p));
}

void BrunmoorEngine::updateFollowerTimes() noexcept {
    envFollower_.updateTimes(std::clamp(params_.envAttackMs, 0.5, 500.0),
                             std::clamp(params_.envReleaseMs, 5.0, 4000.0));
}

double BrunmoorEngine::preDelayTargetSamples() const noexcept {
    const double ms = params_.preDelaySyncDiv >= 1 ? computeSyncedPreDelayMs(params_.preDelaySyncDiv, hostBpm_)
                                                   : params_.preDelayMs;
    const double samples = ms * 0.001 * fs_;
    // A non-finite length reads as no pre-delay.
    if (!(samples >= 0.0)) return 0.0;
    return std::min(samples, kMaxPreDelaySamples);
}

void BrunmoorEngine::clearDelayLines() noexcept {
    std::fill(std::begin(dryDelayL_), std::end(dryDelayL_), 0.0f);
    std::fill(std::begin(dryDelayR_), std::end(dryDelayR_), 0.0f);
    std::fill(preDelayRingL_.begin(), preDelayRingL_.end(), 0.0f);
    std::fill(preDelayRingR_.begin(), preDelayRingR_.end(), 0.0f);
    dryWritePos_ = 0;
    preWritePos_ = 0;
    preTapASmp_ = preTapBSmp_ = preDelayTargetSamples();
    preXfadePhase_ = 1.0;
}

void BrunmoorEngine::clearFilterStates() noexcept {
    zdfL_.reset();
    zdfR_.reset();
    zdf2xL_.reset();
    zdf2xR_.reset();
    zdfOsL_.reset();
    zdfOsR_.reset();
    outClipperL_.reset();
    outClipperR_.reset();
    sideDriveClipper_.reset();
    lowCutL_.reset();
    lowCutR_.reset();
    sideHp_.reset();
}

void BrunmoorEngine::prepare(double sampleRate) {
    // 1. Rate.
    const double fs = std::isfinite(sampleRate) ? std::clamp(sampleRate, kMinSampleRate, kMaxSampleRate)
                                                : kDefaultSampleRate;
    fs_ = fs;
    baseDt_ = 1.0 / fs;
    maxCutoffHz_ = std::min(0.44 * fs, 20500.0);

    // 2. Oversampling factor and the linear-phase latency it brings.
    if (fs <= 60000.0) {
        osFactor_ = 4;
        activeHqLatency_.store(Oversampler4x::kLatency4x, std::memory_order_release);
    } else if (fs <= 120000.0) {
        osFactor_ = 2;
        activeHqLatency_.store(Oversampler4x::kLatency2x, std::memory_order_release);
    } else {
        osFactor_ = 1;
        activeHqLatency_.store(0, std::memory_order_release);
    }
    const double osRate = fs * osFactor_;

    // 3. Oversampler histories.
    clearOversamplers();

    // 4. Drive channels at the oversampled rate.
    driveL_.prepare(osRate);
    driveR_.prepare(osRate);
    driveL_.selectCircuit(params_.driveCircuit);
    driveR_.selectCircuit(params_.driveCircuit);

    // 5. Tank for the base rate.
    tank_.prepare(fs);

    // 6.-7. Filters and clippers.
    zdfL_.prepare(fs);
    zdfR_.prepare(fs);
    zdf2xL_.prepare(2.0 * fs);
    zdf2xR_.prepare(2.0 * fs);
    zdfOsL_.prepare(osRate);
    zdfOsR_.prepare(osRate);
    outClipperL_.reset();
    outClipperR_.reset();
    sideDriveClipper_.reset();
    lowCutL_.prepare(fs);
    lowCutR_.prepare(fs);
    sideHp_.prepare(fs);

    // 8. Level match, follower, LFO.
    autoGain_.prepare(fs);
    envFollower_.prepare(fs);
    updateFollowerTimes();
    modLfo_.prepare(fs);

    // 9. Smoother coefficients.
    setSmootherTimes();

    // 10. Declick and pre-delay crossfade lengths.
    stitchLenSamples_ = std::max(64, static_cast<int>(0.01 * fs));
    preXfadeInc_ = 1.0 / std::max(0.02 * fs, 64.0);

    // 11. Delay lines (the rings are allocated on the first call only).
    sizeRings();
    clearDelayLines();

    // 12. Histories, feedback, declick.
    std::fill(std::begin(bhHistH_), std::end(bhHistH_), 0.0f);
    std::fill(std::begin(bhHistB_), std::end(bhHistB_), 0.0f);
    std::fill(std::begin(modHistEnv_), std::end(modHistEnv_), 0.0f);
    std::fill(std::begin(modHistLfo_), std::end(modHistLfo_), 0.0f);
    bhWriteIdx_ = 0;
    modWriteIdx_ = 0;
    fbL_ = fbR_ = 0.0;
    lastSampleL_ = lastSampleR_ = 0.0f;
    stitchPending_ = false;
    stitchRemaining_ = 0;
    std::fill(std::begin(liveTargetMod_), std::end(liveTargetMod_), 0.0f);

    // 13. Applied fields and the tank configuration.
    appliedTopology_ = params_.topology;
    appliedDriveCircuit_ = params_.driveCircuit;
    appliedZeroLat_ = params_.zeroLatencyLiveMode;
    appliedDecaySeconds_ = params_.decaySeconds;
    appliedHfTilt_ = params_.hfDampingTilt;
    tank_.configureTopology(static_cast<TankTopology>(params_.topology), params_.decaySeconds, false);
    tank_.updateDecayAndTilt(params_.decaySeconds, params_.hfDampingTilt);

    // 14. Pickups.
    tank_.setPickups({clampPickup(pickXL_, kDefaultPickXL), clampPickup(pickYL_, kDefaultPickYL),
                      clampPickup(pickXR_, kDefaultPickXR), clampPickup(pickYR_, kDefaultPickYR)});

    // 15.-16.
    snapSmoothers();
    publishTelemetrySnapshotOnAudioThread();
}

void BrunmoorEngine::applyParams(const BrunmoorParams& params, bool snap) {
    const BrunmoorParams p = sanitizeParams(params);

    // 1. Change detection; the first call counts everything as changed, silently.
    bool topologyChanged = true;
    bool circuitChanged = true;
    bool latencyModeChanged = true;
    bool decayOrTiltChanged = true;
    bool levelMatchChanged = false;
    bool audioPresent = false;
    if (initializedOnce_) {
        topologyChanged = p.topology != appliedTopology_;
        circuitChanged = p.driveCircuit != appliedDriveCircuit_;
        latencyModeChanged = p.zeroLatencyLiveMode != appliedZeroLat_;
        decayOrTiltChanged = std::fabs(p.decaySeconds - appliedDecaySeconds_) > 1e-4 ||
                             std::fabs(p.hfDampingTilt - appliedHfTilt_) > 1e-4;
        levelMatchChanged = p.autoGainEnabled != params_.autoGainEnabled;
        audioPresent = std::fabs(lastSampleL_) > 1e-5f || std::fabs(lastSampleR_) > 1e-5f || outMeterEnv_ > 1e-4f;
    }

    // 2.-3.
    params_ = p;
    initializedOnce_ = true;
    updateFollowerTimes();

    // 4. Circuit.
    if (circuitChanged) {
        appliedDriveCircuit_ = p.driveCircuit;
        driveL_.selectCircuit(p.driveCircuit);
        driveR_.selectCircuit(p.driveCircuit);
    }

    // 5. Routing, decay and tilt.
    if (topologyChanged) {
        appliedTopology_ = p.topology;
        appliedDecaySeconds_ = p.decaySeconds;
        appliedHfTilt_ = p.hfDampingTilt;
        tank_.configureTopology(static_cast<TankTopology>(p.topology), p.decaySeconds, false);
        tank_.updateDecayAndTilt(p.decaySeconds, p.hfDampingTilt);
        zdfL_.reset();
        zdfR_.reset();
        zdf2xL_.reset();
        zdf2xR_.reset();
        zdfOsL_.reset();
        zdfOsR_.reset();
        modeAPostOsL_.clear();
        modeAPostOsR_.clear();
    } else if (decayOrTiltChanged) {
        appliedDecaySeconds_ = p.decaySeconds;
        appliedHfTilt_ = p.hfDampingTilt;
        tank_.updateDecayAndTilt(p.decaySeconds, p.hfDampingTilt);
    }

    // 6. Freeze.
    if (p.magneticFreeze != tank_.magneticFreeze()) tank_.setMagneticFreeze(p.magneticFreeze);

    // 7. Latency mode.
    if (latencyModeChanged) {
        appliedZeroLat_ = p.zeroLatencyLiveMode;
        osL_.clear();
        osR_.clear();
        liveOsL_.clear();
        liveOsR_.clear();
        dryLiveAlignL_.clear();
        dryLiveAlignR_.clear();
        std::fill(std::begin(dryDelayL_), std::end(dryDelayL_), 0.0f);
        std::fill(std::begin(dryDelayR_), std::end(dryDelayR_), 0.0f);
    }

    // 8. Twice-rate tone filter of the reverb path, with hysteresis.
    const bool was2x = useModeAPost2x_;
    if (useModeAPost2x_) {
        useModeAPost2x_ = p.filterCutoffHz >= 4800.0 && p.filterResonance >= 0.3;
    } else {
        useModeAPost2x_ = p.filterCutoffHz > 5800.0 && p.filterResonance > 0.42;
    }
    const bool flag2xChanged = was2x != useModeAPost2x_;
    if (flag2xChanged) {
        zdfL_.reset();
        zdfR_.reset();
        zdf2xL_.reset();
        zdf2xR_.reset();
        modeAPostOsL_.clear();
        modeAPostOsR_.clear();
    }

    // 9. Declick on audible switches. Switching level match applies or drops
    // the matcher's gain at once (up to +9 / -12 dB), so it is stitched too.
    if (audioPresent &&
        (snap || topologyChanged || circuitChanged || latencyModeChanged || flag2xChanged || levelMatchChanged)) {
        stitchAnchorL_ = lastSampleL_;
        stitchAnchorR_ = lastSampleR_;
        stitchPending_ = true;
    }

    // 10. Pre-delay.
    const double target = preDelayTargetSamples();
    if (snap && !audioPresent) {
        preTapASmp_ = preTapBSmp_ = target;
        preXfadePhase_ = 1.0;
    } else if (preXfadePhase_ >= 1.0) {
        if (std::fabs(target - preTapASmp_) > kPreDelayJumpSamples) {
            preTapBSmp_ = target;
            preXfadePhase_ = 0.0;
        } else {
            preTapASmp_ = preTapBSmp_ = target;
        }
    }

    // 11. Smoothers.
    if (snap) {
        snapSmoothers();
    } else {
        updateSmootherTargets();
    }
}

void BrunmoorEngine::reset() {
    clearOversamplers();
    driveL_.reset();
    driveR_.reset();
    tank_.clearState();
    clearFilterStates();
    autoGain_.reset();
    envFollower_.reset();
    modLfo_.reset();
    clearDelayLines();
    lastSampleL_ = lastSampleR_ = 0.0f;
    stitchPending_ = false;
    stitchRemaining_ = 0;
    fbL_ = fbR_ = 0.0;
    std::fill(std::begin(liveTargetMod_), std::end(liveTargetMod_), 0.0f);
    liveEnvVal_ = liveLfoVal_ = 0.0f;
    inMeterEnv_ = outMeterEnv_ = 0.0f;
    snapSmoothers();
    publishTelemetrySnapshotOnAudioThread();
}

void BrunmoorEngine::setHostTempo(double bpm) noexcept {
    if (!std::isfinite(bpm) || bpm < 20.0 || bpm > 360.0) return;
    hostBpm_ = bpm;
    if (params_.preDelaySyncDiv > 0 && preXfadePhase_ >= 1.0) {
        const double t = preDelayTargetSamples();
        preTapBSmp_ = t;
        if (std::fabs(t - preTapASmp_) > kPreDelayJumpSamples) {
            preXfadePhase_ = 0.0;
        } else {
            preTapASmp_ = t;
        }
    }
}

void BrunmoorEngine::setPickups(float xl, float yl, float xr, float yr) noexcept {
    pickXL_ = clampPickup(xl, kDefaultPickXL);
    pickYL_ = clampPickup(yl, kDefaultPickYL);
    pickXR_ = clampPickup(xr, kDefaultPickXR);
    pickYR_ = clampPickup(yr, kDefaultPickYR);
    tank_.setPickups({pickXL_, pickYL_, pickXR_, pickYR_});
}

bool BrunmoorEngine::copyPublishedTelemetry(MetalVisualTelemetry& out) const noexcept {
    return readPublishedTelemetry(publishedTelemetry_, publishedTelemetryIdx_, out);
}

double BrunmoorEngine::readPreDelayTap(const std::vector<float>& ring, int wp, double d,
                                       double gatedInput) const noexcept {
    if (!(d > 0.5)) return gatedInput;  // also catches a non-finite tap
    const double dc = std::min(d, kMaxPreDelaySamples);
    const int i = static_cast<int>(dc);
    const double f = dc - i;
    const float a = ring[static_cast<std::size_t>((wp - i) & kPreRingMask)];
    const float b = ring[static_cast<std::size_t>((wp - i - 1) & kPreRingMask)];
    return (1.0 - f) * a + f * b;
}

double BrunmoorEngine::bPlusOf(const MultiTopologyDriveChannel& ch) const noexcept {
    const double v = supplyVoltsOf(ch);
    return std::isfinite(v) ? v : kTelemetryRestSupplyVolts;
}

void BrunmoorEngine::publishTelemetrySnapshotOnAudioThread() {
    MetalVisualTelemetry& t = telemetryFrame_;

    tank_.sampleWaveFieldGrid256(t.waveGrid256);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) t.waveGrid[8 * r + c] = t.waveGrid256[32 * r + 2 * c];
    }

    // Band energy over 256 modes each, as a level: 0 at -48 dB, 1 at +12 dB.
    constexpr int kBandModes = kTankModeCount / kTelemetryBandCount;
    const float* q = tank_.displacement();
    const float* p = tank_.velocity();
    const float* w2 = tank_.modeOmega2();
    for (int b = 0; b < kTelemetryBandCount; ++b) {
        double e = 0.0;
        for (int k = b * kBandModes; k < (b + 1) * kBandModes; ++k) {
            const double pk = p[k];
            const double qk = q[k];
            e += 0.5 * (pk * pk + static_cast<double>(w2[k]) * qk * qk);
        }
        t.bandEnergyDb[b] =
            std::isfinite(e)
                ? static_cast<float>(std::clamp(10.0 * std::log10(std::max(e, 1e-12)) + 48.0, 0.0, 60.0) / 60.0)
                : 0.0f;
    }

    // Histories, oldest entry first.
    for (int i = 0; i < kTelemetryHistoryLength; ++i) {
        const int h = (bhWriteIdx_ + i) & (kTelemetryHistoryLength - 1);
        const int m = (modWriteIdx_ + i) & (kTelemetryHistoryLength - 1);
        t.bhLoopH[i] = bhHistH_[h];
        t.bhLoopB[i] = bhHistB_[h];
        t.modTraceEnv[i] = modHistEnv_[m];
        t.modTraceLfo[i] = modHistLfo_[m];
    }
    std::copy(std::begin(liveTargetMod_), std::end(liveTargetMod_), t.targetNetMod);
    t.envValue = liveEnvVal_;
    t.lfoValue = liveLfoVal_;

    double supply = bPlusOf(driveL_);
    if (params_.topology == kTopologyPureCircuit) supply = std::min(supply, bPlusOf(driveR_));
    t.bPlusSagVolts = static_cast<float>(supply);
    const double gainDb = 20.0 * std::log10(std::max(autoGain_.currentGain(), 1e-6));
    t.autoGainDb = std::isfinite(gainDb) ? static_cast<float>(gainDb) : 0.0f;

    t.inputPeakDb = peakDb(inMeterEnv_);
    t.outputPeakDb = peakDb(outMeterEnv_);
    t.inputPeakDbL = peakDb(inMeterEnvL_);
    t.inputPeakDbR = peakDb(inMeterEnvR_);
    t.outputPeakDbL = peakDb(outMeterEnvL_);
    t.outputPeakDbR = peakDb(outMeterEnvR_);
    t.pickXL = pickXL_;
    t.pickYL = pickYL_;
    t.pickXR = pickXR_;
    t.pickYR = pickYR_;

    // Anything else that is not finite goes out as 0.
    publishTelemetryFrame(publishedTelemetry_, publishedTelemetryIdx_, t);
}

void BrunmoorEngine::processBlock(const float* inL, const float* inR, float* outL, float* outR, int n) {
    if (outL == nullptr || outR == nullptr || n < 1) return;
    const ScopedFlushDenormals flushDenormals;

    // Block set-up.
    const int topology = params_.topology;
    const bool reverbPath = topology != kTopologyPureCircuit;
    const bool zeroLat = params_.zeroLatencyLiveMode;
    const bool autoGainOn = params_.autoGainEnabled;
    const int envTarget = std::clamp(params_.envTarget, 0, kModTargetCount - 1);
    const int lfoTarget = std::clamp(params_.lfoTarget, 0, kModTargetCount - 1);
    const auto lfoShape = static_cast<LfoWaveform>(params_.lfoShape);
    const bool frozen = params_.magneticFreeze;
    const int latency = activeHqLatency_.load(std::memory_order_relaxed);
    const double kfb = appliedTopology_ == kTopologySpring ? kFeedbackInjectSpring : kFeedbackInjectPlate;

    float inPeakL = 0.0f, inPeakR = 0.0f, outPeakL = 0.0f, outPeakR = 0.0f;
    bool blewUp = false;
    double netMod[kModTargetCount] = {};
    double env = 0.0, lfo = 0.0;

    // Per-sample controls the kernels read through references.
    double drive = 0.0, hScale = 0.0, morph = 0.0;
    const TankDriveKernel tankKernel{driveL_, drive, hScale};
    StereoDriveChannelPair drivePair{driveL_, driveR_};
    const StereoPureCircuitKernel pureKernel{drivePair, zdfOsL_, zdfOsR_, drive, hScale, morph};

    auto runOversampled = [&](auto& os, const auto& kernel, double x) -> double {
        if (osFactor_ == 4) return os.process(x, kernel);
        if (osFactor_ == 2) return os.process2x(x, kernel);
        return kernel(x);
    };
    // Both channels' oversamplers in lockstep around the stereo kernel.
    auto runOversampledStereo = [&](auto& osL, auto& osR, double xL, double xR, double& yL, double& yR) {
        using Os = std::remove_reference_t<decltype(osL)>;
        if (osFactor_ == 4)
            Os::processStereo(osL, osR, xL, xR, pureKernel, yL, yR);
        else if (osFactor_ == 2)
            Os::processStereo2x(osL, osR, xL, xR, pureKernel, yL, yR);
        else
            pureKernel(xL, xR, yL, yR);
    };

    for (int i = 0; i < n; ++i) {
        // 1. Input.
        const float fL = inL != nullptr ? inL[i] : 0.0f;
        const float fR = inR != nullptr ? inR[i] : fL;
        const double xL = fL;
        const double xR = fR;
        inPeakL = std::max(inPeakL, std::fabs(fL));
        inPeakR = std::max(inPeakR, std::fabs(fR));

        // 2. Smoothers.
        drive = smDriveGain_.next();
        hScale = smHScale_.next();
        double tension = smTension_.next();
        double cutoff = smCutoffHz_.next();
        const double reso = smResonance_.next();
        morph = smMorph_.next();
        double feedback = reverbPath ? smFeedback_.next() : 0.0;
        const double lowCut = smLowCutHz_.next();
        const double mix = smDryWet_.next();
        const double trim = smOutputTrimGain_.next();
        const double envDepth = smEnvDepth_.next();
        const double lfoDepth = smLfoDepth_.next();
        const double lfoRate = smLfoRateHz_.next();
        const double width = smStereoWidth_.next();
        const double gate = smFreezeGate_.next();

        // 3. Modulation.
        env = envFollower_.process(xL, xR);
        lfo = modLfo_.processSample(lfoRate, lfoShape);
        ModulatedControls ctl{cutoff, drive, tension, feedback, morph, mix};
        const ModulationSources src{env, envDepth, envTarget, lfo, lfoDepth, lfoTarget};
        applyModulationMatrix(src, mix, maxCutoffHz_, reverbPath, ctl, netMod);
        cutoff = ctl.cutoffHz;
        drive = ctl.driveGain;
        tension = ctl.tension;
        feedback = ctl.feedback;
        morph = ctl.morph;
        const double wetGain = ctl.wetGain;

        // 4. Dry signal, aligned with the wet path.
        double dryL = xL;
        double dryR = xR;
        if (zeroLat) {
            if (!reverbPath && osFactor_ == 4) {
                dryL = dryLiveAlignL_.processPhaseAlign4x(xL);
                dryR = dryLiveAlignR_.processPhaseAlign4x(xR);
            } else if (!reverbPath && osFactor_ == 2) {
                dryL = dryLiveAlignL_.processPhaseAlign2x(xL);
                dryR = dryLiveAlignR_.processPhaseAlign2x(xR);
            }
        } else if (latency > 0) {
            dryDelayL_[dryWritePos_] = fL;
            dryDelayR_[dryWritePos_] = fR;
            const int rp = (dryWritePos_ - latency) & kDryRingMask;
            dryL = dryDelayL_[rp];
            dryR = dryDelayR_[rp];
            dryWritePos_ = (dryWritePos_ + 1) & kDryRingMask;
        }

        // 5. Feedback from the previous sample's wet output.
        double fbInL = 0.0, fbInR = 0.0;
        if (feedback > 1e-7) {
            double uL = fbL_;
            double uR = fbR_;
            if (driveL_.circuit() == kCircuitDiodeBridge) uL = driveL_.stepChaosFeedback(uL, feedback, baseDt_);
            if (driveR_.circuit() == kCircuitDiodeBridge) uR = driveR_.stepChaosFeedback(uR, feedback, baseDt_);
            fbInL = padeTanh(uL * feedback);
            fbInR = padeTanh(uR * feedback);
        }

        // 6. Wet path.
        double wetL = 0.0, wetR = 0.0;
        if (reverbPath) {
            // Pre-delay of the gated input, crossfading between two taps on a change.
            const double gL = gate * xL;
            const double gR = gate * xR;
            const int wp = preWritePos_;
            preDelayRingL_[static_cast<std::size_t>(wp)] = static_cast<float>(gL);
            preDelayRingR_[static_cast<std::size_t>(wp)] = static_cast<float>(gR);
            double pL = readPreDelayTap(preDelayRingL_, wp, preTapASmp_, gL);
            double pR = readPreDelayTap(preDelayRingR_, wp, preTapASmp_, gR);
            if (preXfadePhase_ < 1.0) {
                const double c = 0.5 * (1.0 - std::cos(kPi * preXfadePhase_));
                const double bL = readPreDelayTap(preDelayRingL_, wp, preTapBSmp_, gL);
                const double bR = readPreDelayTap(preDelayRingR_, wp, preTapBSmp_, gR);
                pL = (1.0 - c) * pL + c * bL;
                pR = (1.0 - c) * pR + c * bR;
                preXfadePhase_ += preXfadeInc_;
                if (preXfadePhase_ >= 1.0) {
                    preXfadePhase_ = 1.0;
                    preTapASmp_ = preTapBSmp_;
                    const double target = preDelayTargetSamples();
                    if (std::fabs(target - preTapASmp_) > kPreDelayJumpSamples) {
                        preTapBSmp_ = target;
                        preXfadePhase_ = 0.0;
                    }
                }
            }
            preWritePos_ = (wp + 1) & kPreRingMask;

            // Mid/side with the feedback injected.
            double mid = 0.5 * (pL + pR) + kfb * gate * (fbInL + fbInR);
            const double side = 0.5 * (pL - pR) + kfb * gate * (fbInL - fbInR);
            const bool gateClosed = frozen && gate < kFreezeGateClosed;

            mid = zeroLat ? runOversampled(liveOsL_, tankKernel, mid) : runOversampled(osL_, tankKernel, mid);
            if (gateClosed) mid = 0.0;

            double s = 0.0;
            if (std::fabs(side) > 1e-9 && !gateClosed) {
                s = 0.92 * sideDriveClipper_.process(side * drive * 0.85);
            }

            double tL = 0.0, tR = 0.0;
            tank_.processSampleMidSide(mid, s, tension, tL, tR);

            // Tone filter, at twice the rate when asked for and running 4x.
            if (osFactor_ == 4 && useModeAPost2x_) {
                zdf2xL_.updateCoefficients(cutoff, reso);
                zdf2xR_.copyCoefficientsFrom(zdf2xL_);
                double a = 0.0, b = 0.0;
                modeAPostOsL_.upsample(tL, a, b);
                const double ya = zdf2xL_.processSamplePrecomputed(a, morph);
                const double yb = zdf2xL_.processSamplePrecomputed(b, morph);
                tL = modeAPostOsL_.downsample(ya, yb);
                modeAPostOsR_.upsample(tR, a, b);
                const double za = zdf2xR_.processSamplePrecomputed(a, morph);
                const double zb = zdf2xR_.processSamplePrecomputed(b, morph);
                tR = modeAPostOsR_.downsample(za, zb);
            } else {
                zdfL_.updateCoefficients(cutoff, reso);
                zdfR_.copyCoefficientsFrom(zdfL_);
                tL = zdfL_.processSamplePrecomputed(tL, morph);
                tR = zdfR_.processSamplePrecomputed(tR, morph);
            }
            wetL = tL;
            wetR = tR;
        } else {
            zdfOsL_.updateCoefficients(cutoff, reso);
            zdfOsR_.copyCoefficientsFrom(zdfOsL_);
            const double inWetL = xL + 0.35 * fbInL;
            const double inWetR = xR + 0.35 * fbInR;
            if (zeroLat)
                runOversampledStereo(liveOsL_, liveOsR_, inWetL, inWetR, wetL, wetR);
            else
                runOversampledStereo(osL_, osR_, inWetL, inWetR, wetL, wetR);
        }

        // Low cut; its output feeds back into the next sample.
        if (lowCut > kLowCutBypassHz) {
            lowCutL_.updateCutoff(lowCut, kLowCutFloorHz);
            lowCutR_.updateCutoff(lowCut, kLowCutFloorHz);
            wetL = lowCutL_.processHighPass(wetL);
            wetR = lowCutR_.processHighPass(wetR);
        }
        fbL_ = wetL;
        fbR_ = wetR;

        // Width: widening adds side signal above 135 Hz only.
        if (width > 1.0) sideHp_.updateCutoff(kWidthSideHighPassHz);
        applyStereoWidth(wetL, wetR, width, sideHp_);
        if (reverbPath) {
            wetL = outClipperL_.process(wetL);
            wetR = outClipperR_.process(wetR);
        }

        // 7. Histories for the editor.
        const std::uint64_t k = sampleCounter_++;
        if ((k & 15u) == 0) {
            const MultiTopologyDriveChannel* src = &driveL_;
            if (!reverbPath && std::fabs(driveR_.lastNormH()) > std::fabs(driveL_.lastNormH())) src = &driveR_;
            bhHistH_[bhWriteIdx_] = src->lastNormH();
            bhHistB_[bhWriteIdx_] = src->lastNormB();
            bhWriteIdx_ = (bhWriteIdx_ + 1) & 127;
        }
        if ((k & 255u) == 0) {
            modHistEnv_[modWriteIdx_] = static_cast<float>(env);
            modHistLfo_[modWriteIdx_] = static_cast<float>(lfo);
            modWriteIdx_ = (modWriteIdx_ + 1) & 127;
        }

        // 8.-10. Mix, level match, trim.
        double oL = wetGain * wetL + (1.0 - mix) * dryL;
        double oR = wetGain * wetR + (1.0 - mix) * dryR;
        if (autoGainOn) {
            const double g = autoGain_.processSample(dryL, dryR, oL, oR);
            oL *= g;
            oR *= g;
        }
        oL *= trim;
        oR *= trim;

        // 11. Soft limit.
        if (std::fabs(oL) > kLimitKnee) {
            oL = std::copysign(kLimitKnee + kLimitRange * padeTanh((std::fabs(oL) - kLimitKnee) / kLimitRange), oL);
        }
        if (std::fabs(oR) > kLimitKnee) {
            oR = std::copysign(kLimitKnee + kLimitRange * padeTanh((std::fabs(oR) - kLimitKnee) / kLimitRange), oR);
        }

        // 12. Declick: start from the last sample before the switch and fade the
        // step out along a raised cosine.
        if (stitchPending_) {
            stitchOffsetL_ = stitchAnchorL_ - static_cast<float>(oL);
            stitchOffsetR_ = stitchAnchorR_ - static_cast<float>(oR);
            stitchRemaining_ = stitchLenSamples_;
            stitchPending_ = false;
        }
        if (stitchRemaining_ > 0) {
            const float progress = static_cast<float>(stitchRemaining_) / static_cast<float>(stitchLenSamples_);
            const float w = 0.5f * (1.0f + std::cos(static_cast<float>(kPi) * (1.0f - progress)));
            oL += static_cast<double>(w * stitchOffsetL_);
            oR += static_cast<double>(w * stitchOffsetR_);
            --stitchRemaining_;
            // The step being faded out can reach twice the limit (and more when
            // switches follow each other within a fade); the fade never lifts
            // the output past the soft limit's ceiling.
            oL = std::clamp(oL, -kLimitCeiling, kLimitCeiling);
            oR = std::clamp(oR, -kLimitCeiling, kLimitCeiling);
        }

        // 13. Output. A state that went non-finite never reaches the host:
        // the sample is silence and the block ends with a reset.
        if (!std::isfinite(oL) || !std::isfinite(oR)) {
            oL = oR = 0.0;
            blewUp = true;
        }
        if (std::fabs(oL) < kOutputFloor) oL = 0.0;
        if (std::fabs(oR) < kOutputFloor) oR = 0.0;
        const float yL = static_cast<float>(oL);
        const float yR = static_cast<float>(oR);
        outL[i] = yL;
        outR[i] = yR;
        lastSampleL_ = yL;
        lastSampleR_ = yR;
        outPeakL = std::max(outPeakL, std::fabs(yL));
        outPeakR = std::max(outPeakR, std::fabs(yR));
    }

    // Block end.
    liveEnvVal_ = static_cast<float>(env);
    liveLfoVal_ = static_cast<float>(lfo);
    for (int k = 0; k < kModTargetCount; ++k) liveTargetMod_[k] = static_cast<float>(netMod[k]);

    inMeterEnvL_ = std::max(kMeterDecayPerBlock * inMeterEnvL_, inPeakL);
    inMeterEnvR_ = std::max(kMeterDecayPerBlock * inMeterEnvR_, inPeakR);
    outMeterEnvL_ = std::max(kMeterDecayPerBlock * outMeterEnvL_, outPeakL);
    outMeterEnvR_ = std::max(kMeterDecayPerBlock * outMeterEnvR_, outPeakR);
    inMeterEnv_ = std::max(inMeterEnvL_, inMeterEnvR_);
    outMeterEnv_ = std::max(outMeterEnvL_, outMeterEnvR_);

    // A circuit whose state went non-finite starts the next block from rest;
    // so does the whole engine when its output did (the tank and the filters
    // behind it would otherwise stay non-finite for good).
    driveL_.sanitizeState();
    driveR_.sanitizeState();
    if (blewUp) reset();

    telemetryPublishAccum_ += n;
    if (telemetryPublishAccum_ > kTelemetryInterval - 1) {
        telemetryPublishAccum_ = 0;
        publishTelemetrySnapshotOnAudioThread();
    }
}

}  // namespace brunmoor::dsp
