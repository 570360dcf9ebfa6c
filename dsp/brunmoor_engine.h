#pragma once
// One stereo instance of the effect: parameter smoothing, pre-delay, the
// oversampled circuit stages, the resonator tank, tone filter, modulation,
// level match, declick, meters and telemetry.
//
// Threading: construction and prepare() run on the owner's thread while audio
// is stopped; applyParams(), processBlock(), reset() and the tempo, pickup and
// tank-gesture accessors run on the audio thread, never concurrently. Only
// latencySamples() and copyPublishedTelemetry() may be called from other
// threads at any time.
//
// Construction allocates the two pre-delay rings (1 MiB each) and throws
// std::bad_alloc when that fails; nothing else allocates or throws. An owner
// must not let that exception reach a host: create the engine (or the object
// that embeds it) inside a try block and report failure from there, e.g.
//
//     try { instance = new PluginObject(...); } catch (...) { return kResultFalse; }
//
// or use BrunmoorEngine::tryCreate(), which returns null instead of throwing.

#include "dsp/filters/adaa_output_soft_clipper.h"
#include "dsp/modulation/audio_envelope_follower.h"
#include "dsp/loudness/auto_gain_matcher.h"
#include "dsp/brunmoor_params.h"
#include "dsp/filters/clean_tpt_one_pole.h"
#include "dsp/tank/mechanical_resonator_tank.h"
#include "dsp/tank/tank_rate_bridge.h"
#include "dsp/metal_visual_telemetry.h"
#include "dsp/modulation/multi_shape_mod_lfo.h"
#include "dsp/circuits/multi_topology_drive_channel.h"
#include "dsp/filters/non_linear_zdf_filter.h"
#include "dsp/filters/one_pole_smoother.h"
#include "dsp/oversampling/oversampler_4x.h"
#include "dsp/tank/pickup_defaults.h"
#include "dsp/oversampling/polyphase_allpass_half_band_2x.h"
#include "dsp/oversampling/zero_latency_oversampler_4x.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace brunmoor::dsp {

class EngineInspector;

class alignas(64) BrunmoorEngine {
public:
    static constexpr double kDefaultSampleRate = 48000.0;
    static constexpr double kMinSampleRate = 8000.0;
    static constexpr double kMaxSampleRate = 384000.0;
    // Largest latency: the linear-phase oversampler's plus the tank's rate bridge.
    static constexpr int kMaxLatency = Oversampler4x::kLatency4x + TankRateBridge::kMaxLatency;
    static constexpr int kDryRingSize = 1024;
    static_assert(kDryRingSize > kMaxLatency, "the dry ring holds the largest latency");
    static constexpr int kPreDelayRingSize = 262144;
    static constexpr double kMaxPreDelaySamples = 262140.0;
    static constexpr float kDefaultPickXL = static_cast<float>(dsp::kDefaultPickXL);
    static constexpr float kDefaultPickYL = static_cast<float>(dsp::kDefaultPickYL);
    static constexpr float kDefaultPickXR = static_cast<float>(dsp::kDefaultPickXR);
    static constexpr float kDefaultPickYR = static_cast<float>(dsp::kDefaultPickYR);

    // Constructs at 48 kHz, then prepares for sampleRate. Throws std::bad_alloc
    // only when the pre-delay rings cannot be allocated.
    explicit BrunmoorEngine(double sampleRate = kDefaultSampleRate);
    ~BrunmoorEngine();
    BrunmoorEngine(const BrunmoorEngine&) = delete;
    BrunmoorEngine& operator=(const BrunmoorEngine&) = delete;

    // Heap-allocated engine, or null when memory runs out. Never throws.
    static std::unique_ptr<BrunmoorEngine> tryCreate(double sampleRate = kDefaultSampleRate) noexcept;

    // Sets up every stage for a rate (clamped to 8..384 kHz; a non-finite rate
    // runs at 48 kHz). Not for the audio thread.
    void prepare(double sampleRate);
    // Takes a new parameter set; with snap the controls jump instead of gliding.
    // Non-finite fields become their defaults, every field is clamped to its range.
    void applyParams(const BrunmoorParams& params, bool snap);
    // Retargets the fifteen smoothers from the current set.
    void updateSmootherTargets();
    // Clears all audio state; keeps rate and parameters.
    void reset();
    // One block of stereo audio. Null outputs or n < 1: no-op. A null inL reads
    // as silence, a null inR as a copy of the left input. In-place is allowed.
    void processBlock(const float* inL, const float* inR, float* outL, float* outR, int n);
    // Fills the unpublished telemetry slot and publishes it.
    void publishTelemetrySnapshotOnAudioThread();

    // ---- owner interface -------------------------------------------------
    // Latency of the linear-phase oversampler at this rate (Oversampler4x::kLatency4x,
    // kLatency2x or 0 samples), plus, while a reverb routing runs above 96 kHz,
    // that of the tank's rate bridge (TankRateBridge::latencyFor).
    // Any thread.
    int latencySamples() const noexcept { return activeHqLatency_.load(std::memory_order_acquire); }
    double sampleRate() const noexcept { return fs_; }
    int oversamplingFactor() const noexcept { return osFactor_; }
    double maxCutoffHz() const noexcept { return maxCutoffHz_; }
    const BrunmoorParams& params() const noexcept { return params_; }

    // Host tempo for the synced pre-delay. A finite tempo of 20..360 BPM is
    // taken; with a sync division active and no crossfade running the pre-delay
    // moves to the new length at once (crossfading beyond 24 samples).
    void setHostTempo(double bpm) noexcept;
    double hostBpm() const noexcept { return hostBpm_; }

    // Pickup positions, each clamped to 0.05..0.95 (non-finite: its default),
    // stored in the engine and the tank, whose pickup weights are recomputed.
    void setPickups(float xl, float yl, float xr, float yr) noexcept;
    float pickXL() const noexcept { return pickXL_; }
    float pickYL() const noexcept { return pickYL_; }
    float pickXR() const noexcept { return pickXR_; }
    float pickYR() const noexcept { return pickYR_; }

    // The resonator, for tank gestures applied between blocks on the audio thread.
    MechanicalResonatorTankT<float>& tank() noexcept { return tank_; }
    const MechanicalResonatorTankT<float>& tank() const noexcept { return tank_; }

    // Copies the published telemetry slot (any thread, lock-free). Returns false
    // and leaves out as it was when every attempt raced a publication.
    bool copyPublishedTelemetry(MetalVisualTelemetry& out) const noexcept;

private:
    friend class EngineInspector;  // tests' read access to the internals

    // Pre-delay the current set and tempo ask for, in samples (0..262,140).
    double preDelayTargetSamples() const noexcept;

    struct BlockSettings;
    struct SampleControls;
    struct BlockMeters;
    struct ParamChanges;

    // The pieces of prepare and applyParams.
    void setRate(double sampleRate) noexcept;
    void prepareStages();
    void publishLatency() noexcept;
    void clearHistories() noexcept;
    ParamChanges changesTo(const BrunmoorParams& p) const noexcept;
    void applySwitches(const BrunmoorParams& p, const ParamChanges& changed) noexcept;
    bool chooseToneFilterRate(const BrunmoorParams& p) noexcept;
    void retargetPreDelay(bool snap, bool audioPresent) noexcept;

    // The stages of processBlock, in the order each sample runs them.
    BlockSettings blockSettings() const noexcept;
    void nextControls(const BlockSettings& b, double xL, double xR, SampleControls& c,
                      double (&netMod)[kModTargetCount]) noexcept;
    void alignDry(const BlockSettings& b, float fL, float fR, double& dryL, double& dryR) noexcept;
    void feedbackInput(double feedback, double& fbInL, double& fbInR) noexcept;
    void preDelaySample(double gL, double gR, double& pL, double& pR) noexcept;
    void reverbPathSample(const BlockSettings& b, const SampleControls& c, double xL, double xR, double fbInL,
                          double fbInR, double& wetL, double& wetR) noexcept;
    void pureCircuitSample(const BlockSettings& b, const SampleControls& c, double xL, double xR, double fbInL,
                           double fbInR, double& wetL, double& wetR) noexcept;
    void shapeWet(const BlockSettings& b, const SampleControls& c, double& wetL, double& wetR) noexcept;
    void recordHistories(bool reverbPath, double env, double lfo) noexcept;
    void mixAndMatchLevel(const BlockSettings& b, const SampleControls& c, double dryL, double dryR, double wetL,
                          double wetR, double& oL, double& oR) noexcept;
    void limitAndDeclick(double& oL, double& oR) noexcept;
    void writeOutput(double oL, double oR, float& yL, float& yR, BlockMeters& m) noexcept;
    void finishBlock(const BlockMeters& m, const SampleControls& last, const double netMod[], int n) noexcept;

    void sizeRings();
    void clearOversamplers() noexcept;
    void snapSmoothers() noexcept;
    void setSmootherTimes() noexcept;
    void updateFollowerTimes() noexcept;
    // Silences the tank, the pre-delay ring, the wet filters and the feedback source.
    void clearReverbState() noexcept;
    void clearDelayLines() noexcept;
    void clearFilterStates() noexcept;
    double readPreDelayTap(const std::vector<float>& ring, int wp, double d, double gatedInput) const noexcept;
    // Preamp supply shown for one channel; 238 V when it is not finite.
    double bPlusOf(const MultiTopologyDriveChannel& ch) const noexcept;

    // Rates, tempo and latency.
    double fs_ = kDefaultSampleRate;
    double baseDt_ = 1.0 / kDefaultSampleRate;
    double maxCutoffHz_ = 20500.0;
    double hostBpm_ = 120.0;
    int osFactor_ = 4;
    std::atomic<int> activeHqLatency_{Oversampler4x::kLatency4x};
    bool initializedOnce_ = false;

    // Applied parameters.
    BrunmoorParams params_{};
    int appliedRouting_ = kRoutingPlate;
    int appliedDriveCircuit_ = kCircuitPentode;
    bool appliedZeroLat_ = false;
    bool useModeAPost2x_ = false;
    double appliedDecaySeconds_ = 2.8;
    double appliedHfTilt_ = 0.0;

    // Stages.
    Oversampler4x osL_, osR_;
    ZeroLatencyOversampler4x liveOsL_, liveOsR_;
    ZeroLatencyOversampler4x dryLiveAlignL_, dryLiveAlignR_;
    PolyphaseAllpassHalfBand2x<3> modeAPostOsL_, modeAPostOsR_;
    MultiTopologyDriveChannel driveL_, driveR_;
    MechanicalResonatorTankT<float> tank_{kDefaultSampleRate};
    TankRateBridge tankBridge_;
    NonLinearZdfFilter zdfL_, zdfR_;
    NonLinearZdfFilter zdf2xL_, zdf2xR_;
    NonLinearZdfFilter zdfOsL_, zdfOsR_;
    AdaaOutputSoftClipper outClipperL_, outClipperR_, sideDriveClipper_;
    CleanTptOnePole lowCutL_, lowCutR_, sideHp_;
    AutoGainMatcher autoGain_;
    AudioEnvelopeFollower envFollower_;
    MultiShapeModLfo modLfo_;

    // Smoothers.
    OnePoleSmoother smDriveGain_, smHScale_, smTension_, smCutoffHz_, smResonance_, smMorph_,
        smFeedback_, smLowCutHz_, smDryWet_, smEnvDepth_, smLfoDepth_, smLfoRateHz_,
        smStereoWidth_, smFreezeGate_, smOutputTrimGain_;

    // Delay lines, declick and feedback memory.
    float dryDelayL_[kDryRingSize] = {};
    float dryDelayR_[kDryRingSize] = {};
    std::vector<float> preDelayRingL_, preDelayRingR_;
    int dryWritePos_ = 0;
    int preWritePos_ = 0;
    double preTapASmp_ = 0.0;
    double preTapBSmp_ = 0.0;
    double preXfadePhase_ = 1.0;
    double preXfadeInc_ = 1.0 / 960.0;
    int stitchLenSamples_ = 480;
    bool stitchPending_ = false;
    int stitchRemaining_ = 0;
    float stitchAnchorL_ = 0.0f, stitchAnchorR_ = 0.0f;
    float stitchOffsetL_ = 0.0f, stitchOffsetR_ = 0.0f;
    float lastSampleL_ = 0.0f, lastSampleR_ = 0.0f;
    double fbL_ = 0.0, fbR_ = 0.0;

    // Telemetry sources.
    std::uint64_t sampleCounter_ = 0;
    float bhHistH_[128] = {};
    float bhHistB_[128] = {};
    float modHistEnv_[128] = {};
    float modHistLfo_[128] = {};
    float liveTargetMod_[kModTargetCount] = {};
    int bhWriteIdx_ = 0;
    int modWriteIdx_ = 0;
    float liveEnvVal_ = 0.0f, liveLfoVal_ = 0.0f;
    float inMeterEnv_ = 0.0f, outMeterEnv_ = 0.0f;
    float inMeterEnvL_ = 0.0f, inMeterEnvR_ = 0.0f;
    float outMeterEnvL_ = 0.0f, outMeterEnvR_ = 0.0f;
    float pickXL_ = kDefaultPickXL, pickYL_ = kDefaultPickYL;
    float pickXR_ = kDefaultPickXR, pickYR_ = kDefaultPickYR;
    int telemetryPublishAccum_ = 0;
    MetalVisualTelemetry publishedTelemetry_[2];
    std::atomic<unsigned> publishedTelemetryIdx_{0};
    // The next snapshot is composed here, then handed to the unpublished slot.
    MetalVisualTelemetry telemetryFrame_;
};

}  // namespace brunmoor::dsp
