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
// The tank's pickups hear a small fraction of the drive (a modal bank heard at
// its velocity is far below unity gain for broadband input): these bring the
// wet signal up to the dry level, after the clipper and outside the feedback
// loop, whose source is taken before them.
constexpr double kWetMakeupSpring = 20.0;
constexpr double kWetMakeupPlate = 10.0;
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
    appliedRouting_ = params_.topology;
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

void BrunmoorEngine::clearReverbState() noexcept {
    tank_.clearState();
    tankBridge_.clear();
    clearFilterStates();
    std::fill(preDelayRingL_.begin(), preDelayRingL_.end(), 0.0f);
    std::fill(preDelayRingR_.begin(), preDelayRingR_.end(), 0.0f);
    fbL_ = fbR_ = 0.0;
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

// The rate (clamped; a non-finite one runs at the default), the
// oversampling factor it gets and the linear-phase latency that brings.
void BrunmoorEngine::setRate(double sampleRate) noexcept {
    const double fs = std::isfinite(sampleRate) ? std::clamp(sampleRate, kMinSampleRate, kMaxSampleRate)
                                                : kDefaultSampleRate;
    fs_ = fs;
    baseDt_ = 1.0 / fs;
    maxCutoffHz_ = std::min(0.44 * fs, 20500.0);
    if (fs <= 60000.0)
        osFactor_ = 4;
    else if (fs <= 120000.0)
        osFactor_ = 2;
    else
        osFactor_ = 1;
    tankBridge_.setDivisor(TankRateBridge::divisorFor(fs));
    publishLatency();
}

// The latency the host is told: the linear-phase oversampler's at this rate,
// plus the tank's rate bridge while a reverb routing runs (the pure-circuit
// path does not pass it).
void BrunmoorEngine::publishLatency() noexcept {
    int latency = 0;
    if (osFactor_ == 4)
        latency = Oversampler4x::kLatency4x;
    else if (osFactor_ == 2)
        latency = Oversampler4x::kLatency2x;
    if (appliedRouting_ != kRoutingPureCircuit) latency += tankBridge_.latency();
    activeHqLatency_.store(latency, std::memory_order_release);
}

// Every stage set up for the rate: the drive channels and the filters that
// run inside the oversampled kernels at the oversampled rate, the rest at
// the base rate; declick and pre-delay crossfade lengths follow the rate.
void BrunmoorEngine::prepareStages() {
    const double fs = fs_;
    const double osRate = fs * osFactor_;
    clearOversamplers();

    driveL_.prepare(osRate);
    driveR_.prepare(osRate);
    driveL_.selectCircuit(params_.driveCircuit);
    driveR_.selectCircuit(params_.driveCircuit);
    // Above 96 kHz the tank steps at a half or a quarter of the rate (the
    // spring's chain, below 88.2 kHz, at twice the tank's).
    tank_.prepare(fs / tankBridge_.divisor(), tankBridge_.divisor(), TankRateBridge::chainRatioFor(fs));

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

    autoGain_.prepare(fs);
    envFollower_.prepare(fs);
    updateFollowerTimes();
    modLfo_.prepare(fs);
    setSmootherTimes();

    stitchLenSamples_ = std::max(64, static_cast<int>(0.01 * fs));
    preXfadeInc_ = 1.0 / std::max(0.02 * fs, 64.0);
}

// The editor's histories, the feedback memory and the declick, empty.
void BrunmoorEngine::clearHistories() noexcept {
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
}

void BrunmoorEngine::prepare(double sampleRate) {
    setRate(sampleRate);
    prepareStages();

    // The rings are allocated on the first call only.
    sizeRings();
    clearDelayLines();
    clearHistories();

    appliedRouting_ = params_.topology;
    appliedDriveCircuit_ = params_.driveCircuit;
    appliedZeroLat_ = params_.zeroLatencyLiveMode;
    appliedDecaySeconds_ = params_.decaySeconds;
    appliedHfTilt_ = params_.hfDampingTilt;
    publishLatency();
    tank_.configureRouting(params_.topology, params_.decaySeconds, false);
    tank_.updateDecayAndTilt(params_.decaySeconds, params_.hfDampingTilt);
    tank_.setPickups({clampPickup(pickXL_, kDefaultPickXL), clampPickup(pickYL_, kDefaultPickYL),
                      clampPickup(pickXR_, kDefaultPickXR), clampPickup(pickYR_, kDefaultPickYR)});

    snapSmoothers();
    publishTelemetrySnapshotOnAudioThread();
}

// What a new set changes against the applied one. The first set counts as
// changing everything, silently (nothing is playing yet).
struct BrunmoorEngine::ParamChanges {
    bool routing = true;
    bool circuit = true;
    bool latencyMode = true;
    bool decayOrTilt = true;
    bool levelMatch = false;
    bool audioPresent = false;
};

BrunmoorEngine::ParamChanges BrunmoorEngine::changesTo(const BrunmoorParams& p) const noexcept {
    ParamChanges c;
    if (!initializedOnce_) return c;
    c.routing = p.topology != appliedRouting_;
    c.circuit = p.driveCircuit != appliedDriveCircuit_;
    c.latencyMode = p.zeroLatencyLiveMode != appliedZeroLat_;
    c.decayOrTilt = std::fabs(p.decaySeconds - appliedDecaySeconds_) > 1e-4 ||
                    std::fabs(p.hfDampingTilt - appliedHfTilt_) > 1e-4;
    c.levelMatch = p.autoGainEnabled != params_.autoGainEnabled;
    c.audioPresent = std::fabs(lastSampleL_) > 1e-5f || std::fabs(lastSampleR_) > 1e-5f || outMeterEnv_ > 1e-4f;
    return c;
}

// Circuit, routing (with decay and tilt), freeze and latency mode of the new
// set, each applied only when it changed; a switch clears the states that
// belong to what was switched away from.
void BrunmoorEngine::applySwitches(const BrunmoorParams& p, const ParamChanges& changed) noexcept {
    if (changed.circuit) {
        appliedDriveCircuit_ = p.driveCircuit;
        driveL_.selectCircuit(p.driveCircuit);
        driveR_.selectCircuit(p.driveCircuit);
    }

    if (changed.routing) {
        // The pure-circuit path leaves the tank and the pre-delay standing with
        // whatever they held; entering or leaving it starts them from silence,
        // so an old tail never comes back. Spring and plate hand the running
        // sound on to each other.
        if (appliedRouting_ == kRoutingPureCircuit || p.topology == kRoutingPureCircuit)
            clearReverbState();
        appliedRouting_ = p.topology;
        publishLatency();
        appliedDecaySeconds_ = p.decaySeconds;
        appliedHfTilt_ = p.hfDampingTilt;
        tank_.configureRouting(p.topology, p.decaySeconds, false);
        tank_.updateDecayAndTilt(p.decaySeconds, p.hfDampingTilt);
        zdfL_.reset();
        zdfR_.reset();
        zdf2xL_.reset();
        zdf2xR_.reset();
        zdfOsL_.reset();
        zdfOsR_.reset();
        modeAPostOsL_.clear();
        modeAPostOsR_.clear();
    } else if (changed.decayOrTilt) {
        appliedDecaySeconds_ = p.decaySeconds;
        appliedHfTilt_ = p.hfDampingTilt;
        tank_.updateDecayAndTilt(p.decaySeconds, p.hfDampingTilt);
    }

    if (p.magneticFreeze != tank_.magneticFreeze()) tank_.setMagneticFreeze(p.magneticFreeze);

    if (changed.latencyMode) {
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
}

// The reverb path's tone filter runs at twice the rate for bright, resonant
// settings, with hysteresis so that it does not flip back and forth. Returns
// whether it switched (the filter states are cleared then).
bool BrunmoorEngine::chooseToneFilterRate(const BrunmoorParams& p) noexcept {
    const bool was2x = useModeAPost2x_;
    if (useModeAPost2x_) {
        useModeAPost2x_ = p.filterCutoffHz >= 4800.0 && p.filterResonance >= 0.3;
    } else {
        useModeAPost2x_ = p.filterCutoffHz > 5800.0 && p.filterResonance > 0.42;
    }
    if (was2x == useModeAPost2x_) return false;
    zdfL_.reset();
    zdfR_.reset();
    zdf2xL_.reset();
    zdf2xR_.reset();
    modeAPostOsL_.clear();
    modeAPostOsR_.clear();
    return true;
}

// The pre-delay moves to the new length: at once when snapping in silence or
// for a small change, by a crossfade otherwise (unless one is running).
void BrunmoorEngine::retargetPreDelay(bool snap, bool audioPresent) noexcept {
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
}

void BrunmoorEngine::applyParams(const BrunmoorParams& params, bool snap) {
    const BrunmoorParams p = sanitizeParams(params);
    const ParamChanges changed = changesTo(p);

    params_ = p;
    initializedOnce_ = true;
    updateFollowerTimes();

    applySwitches(p, changed);
    const bool toneRateChanged = chooseToneFilterRate(p);

    // An audible switch is declicked. Switching level match applies or drops
    // the matcher's gain at once (up to +9 / -12 dB), so it is stitched too.
    if (changed.audioPresent && (snap || changed.routing || changed.circuit || changed.latencyMode ||
                                 toneRateChanged || changed.levelMatch)) {
        stitchAnchorL_ = lastSampleL_;
        stitchAnchorR_ = lastSampleR_;
        stitchPending_ = true;
    }

    retargetPreDelay(snap, changed.audioPresent);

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
    tankBridge_.clear();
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
    if (params_.topology == kRoutingPureCircuit) supply = std::min(supply, bPlusOf(driveR_));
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

// What one block's samples share: the switches read once per block.
struct BrunmoorEngine::BlockSettings {
    bool reverbPath;
    bool zeroLatency;
    bool levelMatch;
    bool frozen;
    int envTarget, lfoTarget;
    LfoWaveform lfoShape;
    int latency;
    double feedbackInject;
    double wetMakeup;
};

// One sample's controls, smoothed and then modulated.
struct BrunmoorEngine::SampleControls {
    double drive = 0.0, hScale = 0.0, tension = 0.0, cutoff = 0.0, resonance = 0.0, morph = 0.0;
    double feedback = 0.0, lowCut = 0.0, mix = 0.0, trim = 0.0, width = 0.0, gate = 0.0;
    double wetGain = 0.0;
    double env = 0.0, lfo = 0.0;
};

// Peaks of one block for the meters, and whether the output went non-finite.
struct BrunmoorEngine::BlockMeters {
    float inPeakL = 0.0f, inPeakR = 0.0f, outPeakL = 0.0f, outPeakR = 0.0f;
    bool blewUp = false;
};

namespace {

// The kernel through one channel's oversampler at the engine's factor.
template <class Os, class Kernel>
[[gnu::always_inline]] inline double runOversampled(int factor, Os& os, const Kernel& kernel, double x) {
    if (factor == 4) return os.process(x, kernel);
    if (factor == 2) return os.process2x(x, kernel);
    return kernel(x);
}

// Both channels' oversamplers in lockstep around a stereo kernel.
template <class Os, class Kernel>
[[gnu::always_inline]] inline void runOversampledStereo(int factor, Os& osL, Os& osR, const Kernel& kernel, double xL,
                                                        double xR, double& yL, double& yR) {
    if (factor == 4)
        Os::processStereo(osL, osR, xL, xR, kernel, yL, yR);
    else if (factor == 2)
        Os::processStereo2x(osL, osR, xL, xR, kernel, yL, yR);
    else
        kernel(xL, xR, yL, yR);
}

// The output above the knee bends along a tanh towards the ceiling.
[[gnu::always_inline]] inline double softLimit(double x) {
    if (std::fabs(x) > kLimitKnee)
        return std::copysign(kLimitKnee + kLimitRange * padeTanh((std::fabs(x) - kLimitKnee) / kLimitRange), x);
    return x;
}

}  // namespace

BrunmoorEngine::BlockSettings BrunmoorEngine::blockSettings() const noexcept {
    return {params_.topology != kRoutingPureCircuit,
            params_.zeroLatencyLiveMode,
            params_.autoGainEnabled,
            params_.magneticFreeze,
            std::clamp(params_.envTarget, 0, kModTargetCount - 1),
            std::clamp(params_.lfoTarget, 0, kModTargetCount - 1),
            static_cast<LfoWaveform>(params_.lfoShape),
            activeHqLatency_.load(std::memory_order_relaxed),
            appliedRouting_ == kRoutingSpring ? kFeedbackInjectSpring : kFeedbackInjectPlate,
            appliedRouting_ == kRoutingSpring ? kWetMakeupSpring : kWetMakeupPlate};
}

inline void BrunmoorEngine::nextControls(const BlockSettings& b, double xL, double xR, SampleControls& c,
                                         double (&netMod)[kModTargetCount]) noexcept {
    c.drive = smDriveGain_.next();
    c.hScale = smHScale_.next();
    c.tension = smTension_.next();
    c.cutoff = smCutoffHz_.next();
    c.resonance = smResonance_.next();
    c.morph = smMorph_.next();
    c.feedback = b.reverbPath ? smFeedback_.next() : 0.0;
    c.lowCut = smLowCutHz_.next();
    c.mix = smDryWet_.next();
    c.trim = smOutputTrimGain_.next();
    const double envDepth = smEnvDepth_.next();
    const double lfoDepth = smLfoDepth_.next();
    const double lfoRate = smLfoRateHz_.next();
    c.width = smStereoWidth_.next();
    c.gate = smFreezeGate_.next();

    c.env = envFollower_.process(xL, xR);
    c.lfo = modLfo_.processSample(lfoRate, b.lfoShape);
    ModulatedControls ctl{c.cutoff, c.drive, c.tension, c.feedback, c.morph, c.mix};
    const ModulationSources src{c.env, envDepth, b.envTarget, c.lfo, lfoDepth, b.lfoTarget};
    applyModulationMatrix(src, c.mix, maxCutoffHz_, b.reverbPath, ctl, netMod);
    c.cutoff = ctl.cutoffHz;
    c.drive = ctl.driveGain;
    c.tension = ctl.tension;
    c.feedback = ctl.feedback;
    c.morph = ctl.morph;
    c.wetGain = ctl.wetGain;
}

// The dry signal lined up with the wet path: through the phase of the
// zero-latency oversampler on the pure-circuit path, delayed by the latency
// of the linear-phase one otherwise.
inline void BrunmoorEngine::alignDry(const BlockSettings& b, float fL, float fR, double& dryL,
                                     double& dryR) noexcept {
    dryL = fL;
    dryR = fR;
    if (b.zeroLatency) {
        if (!b.reverbPath && osFactor_ == 4) {
            dryL = dryLiveAlignL_.processPhaseAlign4x(dryL);
            dryR = dryLiveAlignR_.processPhaseAlign4x(dryR);
        } else if (!b.reverbPath && osFactor_ == 2) {
            dryL = dryLiveAlignL_.processPhaseAlign2x(dryL);
            dryR = dryLiveAlignR_.processPhaseAlign2x(dryR);
        }
    } else if (b.latency > 0) {
        dryDelayL_[dryWritePos_] = fL;
        dryDelayR_[dryWritePos_] = fR;
        const int rp = (dryWritePos_ - b.latency) & kDryRingMask;
        dryL = dryDelayL_[rp];
        dryR = dryDelayR_[rp];
        dryWritePos_ = (dryWritePos_ + 1) & kDryRingMask;
    }
}

// The previous sample's wet output, shaped for feeding back (through the
// diode bridge's chaotic modulation when that circuit runs).
inline void BrunmoorEngine::feedbackInput(double feedback, double& fbInL, double& fbInR) noexcept {
    fbInL = fbInR = 0.0;
    if (feedback > 1e-7) {
        double uL = fbL_;
        double uR = fbR_;
        if (driveL_.circuit() == kCircuitDiodeBridge) uL = driveL_.stepChaosFeedback(uL, feedback, baseDt_);
        if (driveR_.circuit() == kCircuitDiodeBridge) uR = driveR_.stepChaosFeedback(uR, feedback, baseDt_);
        fbInL = padeTanh(uL * feedback);
        fbInR = padeTanh(uR * feedback);
    }
}

// Pre-delay of the gated input; a change of length crossfades between two
// taps, and a crossfade that ends with the target moved again starts the next.
inline void BrunmoorEngine::preDelaySample(double gL, double gR, double& pL, double& pR) noexcept {
    const int wp = preWritePos_;
    preDelayRingL_[static_cast<std::size_t>(wp)] = static_cast<float>(gL);
    preDelayRingR_[static_cast<std::size_t>(wp)] = static_cast<float>(gR);
    pL = readPreDelayTap(preDelayRingL_, wp, preTapASmp_, gL);
    pR = readPreDelayTap(preDelayRingR_, wp, preTapASmp_, gR);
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
}

// The reverb path: pre-delay, mid through the oversampled drive channel and
// side through a clipper into the tank, then the tone filter (at twice the
// rate when asked for and running 4x).
inline void BrunmoorEngine::reverbPathSample(const BlockSettings& b, const SampleControls& c, double xL, double xR,
                                             double fbInL, double fbInR, double& wetL, double& wetR) noexcept {
    double pL, pR;
    preDelaySample(c.gate * xL, c.gate * xR, pL, pR);

    // Mid/side with the feedback injected.
    double mid = 0.5 * (pL + pR) + b.feedbackInject * c.gate * (fbInL + fbInR);
    const double side = 0.5 * (pL - pR) + b.feedbackInject * c.gate * (fbInL - fbInR);
    const bool gateClosed = b.frozen && c.gate < kFreezeGateClosed;

    const TankDriveKernel tankKernel{driveL_, c.drive, c.hScale};
    mid = b.zeroLatency ? runOversampled(osFactor_, liveOsL_, tankKernel, mid)
                        : runOversampled(osFactor_, osL_, tankKernel, mid);
    if (gateClosed) mid = 0.0;

    double s = 0.0;
    if (std::fabs(side) > 1e-9 && !gateClosed) s = 0.92 * sideDriveClipper_.process(side * c.drive * 0.85);

    double tL = 0.0, tR = 0.0;
    const double tension = c.tension;
    if (tank_.chainOutsideStep())
        tankBridge_.processWithChain(
            mid, s, [this, tension](double m, double sd, float* lanes) { tank_.stepToChain(m, sd, tension, lanes); },
            [this](auto& lanes, auto& l, auto& r) { tank_.chainSamples(lanes, l, r); }, tL, tR);
    else
        tankBridge_.process(
            mid, s,
            [this, tension](double m, double sd, double& l, double& r) { tank_.processSampleMidSide(m, sd, tension, l, r); },
            tL, tR);

    if (osFactor_ == 4 && useModeAPost2x_) {
        zdf2xL_.updateCoefficients(c.cutoff, c.resonance);
        zdf2xR_.copyCoefficientsFrom(zdf2xL_);
        // Each channel's filter sees its two samples in order; the channels
        // are stepped together as a pair (each with its own bits).
        double uL = 0.0, vL = 0.0, uR = 0.0, vR = 0.0;
        modeAPostOsL_.upsample(tL, uL, vL);
        modeAPostOsR_.upsample(tR, uR, vR);
        double ya, za, yb, zb;
        NonLinearZdfFilter::processPairPrecomputed(zdf2xL_, zdf2xR_, uL, uR, c.morph, ya, za);
        NonLinearZdfFilter::processPairPrecomputed(zdf2xL_, zdf2xR_, vL, vR, c.morph, yb, zb);
        tL = modeAPostOsL_.downsample(ya, yb);
        tR = modeAPostOsR_.downsample(za, zb);
    } else {
        zdfL_.updateCoefficients(c.cutoff, c.resonance);
        zdfR_.copyCoefficientsFrom(zdfL_);
        NonLinearZdfFilter::processPairPrecomputed(zdfL_, zdfR_, tL, tR, c.morph, tL, tR);
    }
    wetL = tL;
    wetR = tR;
}

// The pure-circuit path: both drive channels as a pair with the tone filter
// inside the oversampled kernel.
inline void BrunmoorEngine::pureCircuitSample(const BlockSettings& b, const SampleControls& c, double xL, double xR,
                                              double fbInL, double fbInR, double& wetL, double& wetR) noexcept {
    zdfOsL_.updateCoefficients(c.cutoff, c.resonance);
    zdfOsR_.copyCoefficientsFrom(zdfOsL_);
    StereoDriveChannelPair drivePair{driveL_, driveR_};
    const StereoPureCircuitKernel kernel{drivePair, zdfOsL_, zdfOsR_, c.drive, c.hScale, c.morph};
    const double inL = xL + 0.35 * fbInL;
    const double inR = xR + 0.35 * fbInR;
    if (b.zeroLatency)
        runOversampledStereo(osFactor_, liveOsL_, liveOsR_, kernel, inL, inR, wetL, wetR);
    else
        runOversampledStereo(osFactor_, osL_, osR_, kernel, inL, inR, wetL, wetR);
}

// Low cut (its output is what feeds back next sample), width, and the
// reverb path's output clipper.
inline void BrunmoorEngine::shapeWet(const BlockSettings& b, const SampleControls& c, double& wetL,
                                     double& wetR) noexcept {
    if (c.lowCut > kLowCutBypassHz) {
        lowCutL_.updateCutoff(c.lowCut, kLowCutFloorHz);
        lowCutR_.updateCutoff(c.lowCut, kLowCutFloorHz);
        wetL = lowCutL_.processHighPass(wetL);
        wetR = lowCutR_.processHighPass(wetR);
    }
    fbL_ = wetL;
    fbR_ = wetR;

    // Widening adds side signal above 135 Hz only.
    if (c.width > 1.0) sideHp_.updateCutoff(kWidthSideHighPassHz);
    applyStereoWidth(wetL, wetR, c.width, sideHp_);
    if (b.reverbPath) {
        wetL = b.wetMakeup * outClipperL_.process(wetL);
        wetR = b.wetMakeup * outClipperR_.process(wetR);
    }
}

// The B-H loop and modulation traces the editor draws.
inline void BrunmoorEngine::recordHistories(bool reverbPath, double env, double lfo) noexcept {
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
}

// Dry and wet mixed, level matched against the dry signal, trimmed.
inline void BrunmoorEngine::mixAndMatchLevel(const BlockSettings& b, const SampleControls& c, double dryL,
                                             double dryR, double wetL, double wetR, double& oL,
                                             double& oR) noexcept {
    oL = c.wetGain * wetL + (1.0 - c.mix) * dryL;
    oR = c.wetGain * wetR + (1.0 - c.mix) * dryR;
    if (b.levelMatch) {
        const double g = autoGain_.processSample(dryL, dryR, oL, oR);
        oL *= g;
        oR *= g;
    }
    oL *= c.trim;
    oR *= c.trim;
}

// Soft limit, then the declick: after a switch the output starts from the
// last sample before it and the step fades out along a raised cosine.
inline void BrunmoorEngine::limitAndDeclick(double& oL, double& oR) noexcept {
    oL = softLimit(oL);
    oR = softLimit(oR);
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
}

// A state that went non-finite never reaches the host: the sample is silence
// and the block ends with a reset. Tiny values are written as zero.
inline void BrunmoorEngine::writeOutput(double oL, double oR, float& yL, float& yR, BlockMeters& m) noexcept {
    if (!std::isfinite(oL) || !std::isfinite(oR)) {
        oL = oR = 0.0;
        m.blewUp = true;
    }
    if (std::fabs(oL) < kOutputFloor) oL = 0.0;
    if (std::fabs(oR) < kOutputFloor) oR = 0.0;
    yL = static_cast<float>(oL);
    yR = static_cast<float>(oR);
    lastSampleL_ = yL;
    lastSampleR_ = yR;
    m.outPeakL = std::max(m.outPeakL, std::fabs(yL));
    m.outPeakR = std::max(m.outPeakR, std::fabs(yR));
}

// Meters, the modulation read-outs, recovery of non-finite state and the
// telemetry publication, once per block.
void BrunmoorEngine::finishBlock(const BlockMeters& m, const SampleControls& last, const double netMod[],
                                 int n) noexcept {
    liveEnvVal_ = static_cast<float>(last.env);
    liveLfoVal_ = static_cast<float>(last.lfo);
    for (int k = 0; k < kModTargetCount; ++k) liveTargetMod_[k] = static_cast<float>(netMod[k]);

    inMeterEnvL_ = std::max(kMeterDecayPerBlock * inMeterEnvL_, m.inPeakL);
    inMeterEnvR_ = std::max(kMeterDecayPerBlock * inMeterEnvR_, m.inPeakR);
    outMeterEnvL_ = std::max(kMeterDecayPerBlock * outMeterEnvL_, m.outPeakL);
    outMeterEnvR_ = std::max(kMeterDecayPerBlock * outMeterEnvR_, m.outPeakR);
    inMeterEnv_ = std::max(inMeterEnvL_, inMeterEnvR_);
    outMeterEnv_ = std::max(outMeterEnvL_, outMeterEnvR_);

    // A circuit whose state went non-finite starts the next block from rest;
    // so does the whole engine when its output did (the tank and the filters
    // behind it would otherwise stay non-finite for good).
    driveL_.sanitizeState();
    driveR_.sanitizeState();
    if (m.blewUp) reset();

    telemetryPublishAccum_ += n;
    if (telemetryPublishAccum_ > kTelemetryInterval - 1) {
        telemetryPublishAccum_ = 0;
        publishTelemetrySnapshotOnAudioThread();
    }
}

void BrunmoorEngine::processBlock(const float* inL, const float* inR, float* outL, float* outR, int n) {
    if (outL == nullptr || outR == nullptr || n < 1) return;
    const ScopedFlushDenormals flushDenormals;

    const BlockSettings b = blockSettings();
    BlockMeters meters;
    SampleControls c;
    double netMod[kModTargetCount] = {};

    for (int i = 0; i < n; ++i) {
        const float fL = inL != nullptr ? inL[i] : 0.0f;
        const float fR = inR != nullptr ? inR[i] : fL;
        const double xL = fL;
        const double xR = fR;
        meters.inPeakL = std::max(meters.inPeakL, std::fabs(fL));
        meters.inPeakR = std::max(meters.inPeakR, std::fabs(fR));

        nextControls(b, xL, xR, c, netMod);
        double dryL, dryR;
        alignDry(b, fL, fR, dryL, dryR);
        double fbInL, fbInR;
        feedbackInput(c.feedback, fbInL, fbInR);

        double wetL = 0.0, wetR = 0.0;
        if (b.reverbPath)
            reverbPathSample(b, c, xL, xR, fbInL, fbInR, wetL, wetR);
        else
            pureCircuitSample(b, c, xL, xR, fbInL, fbInR, wetL, wetR);
        shapeWet(b, c, wetL, wetR);
        recordHistories(b.reverbPath, c.env, c.lfo);

        double oL, oR;
        mixAndMatchLevel(b, c, dryL, dryR, wetL, wetR, oL, oR);
        limitAndDeclick(oL, oR);
        writeOutput(oL, oR, outL[i], outR[i], meters);
    }
    finishBlock(meters, c, netMod, n);
}

}  // namespace brunmoor::dsp
