/*
 * Runs stereo or mono audio through the tank engine, with a bypass that crossfades to a delayed
 * copy of the input. Parameter writes land as atomic plain values and gestures in small mailboxes,
 * both free of locks. At the start of an audio call the mailboxes are drained, a consistent copy
 * of the values is turned into engine units and the bypass glide gets its target; the samples then
 * go through in chunks. Writes of a whole set are bracketed by a sequence counter, so a reader can
 * tell when its copy is mixed and drop it.
 */
#include "plugin/brunmoor_plugin_instance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <type_traits>

#include "dsp/state/factory_presets.h"
#include "dsp/scoped_flush_denormals.h"
#include "plugin/tank_gestures.h"

namespace brunmoor::plugin {

namespace {

// Absolute, in plain units: the last-bit error of a value that went through engineScale and back
// does not count as an edit.
constexpr double kDirtyEpsilon = 1e-9;
constexpr double kDefaultRate = 48000.0;

// Does not check the id; callers pass a param constant or test against kNumParams first.
const ParamMeta& row(unsigned id) { return getParameterMetadata()[id]; }

// NaN compares false and so reads as off, which is why engineParamsFrom tests for finite values
// before it calls this.
bool switchOn(double plain) { return plain >= 0.5; }

// A finite float sample, or 0.
inline float cleanSample(float x) { return std::isfinite(x) ? x : 0.0f; }
// Example: 1e300 is finite as a double but above the float maximum of about 3.4e38, so it becomes
// 0.
inline double cleanSample(double x) {
    // A finite double beyond float range would reach the engine as infinity.
    return (std::isfinite(x) && std::fabs(x) <= std::numeric_limits<float>::max()) ? x : 0.0;
}

}  // namespace

BrunmoorPluginInstance::BrunmoorPluginInstance() : engine_(kDefaultRate) {
    prepareBypass(kDefaultRate);
    loadFavoritesFromDisk();
    // Fills the plain values that the steps below copy, so it has to come before audioPlain_, the
    // A/B slots and the undo history are set.
    loadPreset(0, false);
    while (!tryReadPlainValues(audioPlain_)) std::this_thread::yield();
    const dsp::BrunmoorParams current = buildEngineParams();
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        slotA_ = current;
        slotB_ = current;
    }
    resetUndoHistory();
    // Comes last because storing a set raises this flag when a value changes; a new instance
    // starts unedited.
    presetDirty_.store(false);
}

BrunmoorPluginInstance::~BrunmoorPluginInstance() = default;

void BrunmoorPluginInstance::prepareBypass(double rate) {
    smBypass_.setTimeConstant(kBypassGlideSeconds, rate);
    resetBypass();
}

// Snapping skips the glide, and emptying the rings keeps input from before a stop from being heard
// as dry signal after the restart.
void BrunmoorPluginInstance::resetBypass() {
    smBypass_.snap(switchOn(plainValue(param::kBypass)) ? 1.0 : 0.0);
    dry32_.clear();
    dry64_.clear();
}

void BrunmoorPluginInstance::prepare(double sampleRate) {
    double rate = std::isfinite(sampleRate) ? sampleRate : kDefaultRate;
    // std::clamp hands a NaN through, so the finite test above has to come first.
    rate = std::clamp(rate, dsp::BrunmoorEngine::kMinSampleRate, dsp::BrunmoorEngine::kMaxSampleRate);
    sampleRate_.store(rate);
    engine_.prepare(rate);
    // Read straight from the mailbox fields without taking pickupsDirty_ down, so a move still
    // pending is applied again by the next drain.
    const PickupPositions p = requestedPickups();
    engine_.setPickups(p.xL, p.yL, p.xR, p.yR);
    // The audio thread is stopped: its copy of the set is refreshed here.
    while (!tryReadPlainValues(audioPlain_)) std::this_thread::yield();
    // The true asks for a jump to the values instead of a glide. snapPending_ is left alone, so a
    // pending snap still reaches the next audio call.
    engine_.applyParams(engineParamsFrom(audioPlain_), true);
    prepareBypass(rate);
}

dsp::BrunmoorParams BrunmoorPluginInstance::buildEngineParams() const {
    PlainValues v;
    while (!tryReadPlainValues(v)) std::this_thread::yield();
    // The loop above ends only on a successful read, so v holds no half-written set here.
    return engineParamsFrom(v);
}

// The inverse of storeEngineParams. Limits are in plain units, so a value is clamped before it is
// scaled: with an engineScale of 0.01 and a maximum of 100, a plain 150 becomes 100 and then 1.0.
dsp::BrunmoorParams BrunmoorPluginInstance::engineParamsFrom(const PlainValues& v) {
    // Continuous value in engine units; non-finite plain values take the default.
    const auto num = [&v](unsigned id) {
        const ParamMeta& r = row(id);
        return (std::isfinite(v[id]) ? std::clamp(v[id], r.min, r.max) : r.defaultValue) * r.engineScale;
    };
    // The sanitised choice is already a whole number, so the cast cuts nothing off.
    const auto choice = [&v](unsigned id) { return static_cast<int>(sanitizePlainValue(row(id), v[id])); };
    const auto flag = [&v](unsigned id) {
        return std::isfinite(v[id]) ? switchOn(v[id]) : switchOn(row(id).defaultValue);
    };

    // Master Bypass and Spring Crash have no field here: the first drives the crossfade in
    // processAudio, the second goes through the crash mailbox.
    dsp::BrunmoorParams p;
    p.topology = choice(param::kRoutingMode);
    p.driveCircuit = choice(param::kCircuit);
    p.tubeDriveDb = num(param::kDrive);
    p.ironSaturation = num(param::kIron);
    p.nonLinearTension = num(param::kShimmer);
    p.decaySeconds = num(param::kDecay);
    p.filterCutoffHz = num(param::kCutoff);
    p.filterResonance = num(param::kResonance);
    p.filterMorph = num(param::kMorph);
    p.feedbackAmount = num(param::kFeedback);
    p.lowCutHz = num(param::kLowCut);
    p.dryWetMix = num(param::kMix);
    p.autoGainEnabled = flag(param::kLevelMatch);
    p.zeroLatencyLiveMode = flag(param::kZeroLatency);
    p.envAttackMs = num(param::kEnvAttack);
    p.envReleaseMs = num(param::kEnvRelease);
    p.envDepth = num(param::kEnvDepth);
    p.envTarget = choice(param::kEnvTarget);
    p.lfoRateHz = num(param::kLfoRate);
    p.lfoShape = choice(param::kLfoShape);
    p.lfoDepth = num(param::kLfoDepth);
    p.lfoTarget = choice(param::kLfoTarget);
    p.preDelayMs = num(param::kPreDelay);
    p.preDelaySyncDiv = choice(param::kPreDelaySync);
    p.stereoWidth = num(param::kWidth);
    p.magneticFreeze = flag(param::kFreeze);
    p.hfDampingTilt = num(param::kTailBrightness);
    p.outputTrimDb = num(param::kOutputTrim);
    return p;
}

// ---------------------------------------------------------------------------
// Whole-set publication. Writers make the counter odd, store, and make it even
// again. The value stores are releases and the reader's value loads acquires
// (no fences, which ThreadSanitizer cannot follow): a reader that sees any
// value of a write also sees that write's odd counter on its second look.

void BrunmoorPluginInstance::beginSetWrite() {
    while (!tryBeginSetWrite()) std::this_thread::yield();
}

// Claims the set by moving the counter from even to odd, say 6 to 7. Of two writers that both saw
// 6, one exchange succeeds and the other returns false. Each success needs a matching endSetWrite;
// while the counter stays odd, readers fail and the waiting ones keep spinning.
bool BrunmoorPluginInstance::tryBeginSetWrite() {
    std::uint32_t s = setSequence_.load(std::memory_order_relaxed);
    if ((s & 1u) != 0 ||
        !setSequence_.compare_exchange_strong(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    return true;
}

// Makes the counter even again, 7 to 8. The release pairs with the reader's first acquire load, so
// whoever sees 8 also sees the values stored before it.
void BrunmoorPluginInstance::endSetWrite() { setSequence_.fetch_add(1, std::memory_order_release); }

// On false, out may hold a mix of two sets and must not be used. Example: the first look gives 6,
// a writer moves on to 7 during the copy, the second look differs and the copy is rejected. Single
// writes through storePlainValue leave the counter alone, so they do not make a copy fail.
bool BrunmoorPluginInstance::tryReadPlainValues(PlainValues& out) const {
    const std::uint32_t before = setSequence_.load(std::memory_order_acquire);
    if ((before & 1u) != 0) return false;
    for (unsigned id = 0; id < kNumParams; ++id) out[id] = plainValues_[id].load(std::memory_order_acquire);
    return setSequence_.load(std::memory_order_relaxed) == before;
}

bool BrunmoorPluginInstance::storePlainValue(unsigned id, double plain) {
    if (id >= kNumParams) return false;
    const double v = sanitizePlainValue(row(id), plain);
    // The exchange returns the very value it replaced, so the comparison holds with several
    // writers. Its default ordering includes the release that tryReadPlainValues relies on.
    const double old = plainValues_[id].exchange(v);
    return std::fabs(old - v) > kDirtyEpsilon;
}

void BrunmoorPluginInstance::loadFromEngineParams(const dsp::BrunmoorParams& p, bool bypass) {
    beginSetWrite();
    storeEngineParams(p, bypass);
    endSetWrite();
}

bool BrunmoorPluginInstance::tryLoadFromEngineParams(const dsp::BrunmoorParams& p, bool bypass) {
    // Gives up instead of yielding, so the audio thread never depends on when another writer gets
    // to run.
    if (!tryBeginSetWrite()) return false;
    storeEngineParams(p, bypass);
    endSetWrite();
    return true;
}

void BrunmoorPluginInstance::storeEngineParams(const dsp::BrunmoorParams& p, bool bypass) {
    // Plain value of an engine field; sanitising turns a non-finite field into
    // the row's default and clamps (and for choices rounds) into the range.
    const auto fromEngine = [](unsigned id, double field) { return field / row(id).engineScale; };
    const auto sw = [](bool on) { return on ? 1.0 : 0.0; };
    // The position in this list is the parameter id, so the order must follow the ids; a missing
    // or swapped entry would land in another parameter. The two 0.0 entries only hold their
    // places. A field listed without fromEngine survives the round trip only while its row's
    // engineScale is 1.
    const double values[kNumParams] = {
        static_cast<double>(p.topology),
        static_cast<double>(p.driveCircuit),
        p.tubeDriveDb,
        p.ironSaturation,
        p.nonLinearTension,
        p.decaySeconds,
        p.filterCutoffHz,
        p.filterResonance,
        p.filterMorph,
        fromEngine(param::kFeedback, p.feedbackAmount),
        p.lowCutHz,
        fromEngine(param::kMix, p.dryWetMix),
        sw(p.autoGainEnabled),
        sw(p.zeroLatencyLiveMode),
        0.0,  // Master Bypass: from `bypass` below
        p.envAttackMs,
        p.envReleaseMs,
        fromEngine(param::kEnvDepth, p.envDepth),
        static_cast<double>(p.envTarget),
        p.lfoRateHz,
        static_cast<double>(p.lfoShape),
        fromEngine(param::kLfoDepth, p.lfoDepth),
        static_cast<double>(p.lfoTarget),
        p.preDelayMs,
        static_cast<double>(p.preDelaySyncDiv),
        fromEngine(param::kWidth, p.stereoWidth),
        sw(p.magneticFreeze),
        0.0,  // Spring Crash: a trigger, not part of the set
        fromEngine(param::kTailBrightness, p.hfDampingTilt),
        p.outputTrimDb,
    };
    bool changed = false;
    for (unsigned id = 0; id < kNumParams; ++id) {
        // Storing 0 here would re-arm the edge detection in setNormalizedParam, so a set load
        // leaves the trigger where it is.
        if (id == param::kSpringCrash) continue;
        if (id == param::kBypass) {
            // Written past the change test: switching bypass is not an edit of the preset.
            plainValues_[id].exchange(bypass ? 1.0 : 0.0);
            continue;
        }
        // The |= calls storePlainValue for every id; a short-circuiting || would stop storing
        // after the first change.
        changed |= storePlainValue(id, values[id]);
    }
    if (changed) presetDirty_.store(true);
}

void BrunmoorPluginInstance::setNormalizedParam(unsigned id, double normalized) {
    if (id >= kNumParams) return;
    const double plain = normalizedToPlain(row(id), normalized);  // non-finite n counts as 0
    if (id == param::kSpringCrash) {
        const double v = sanitizePlainValue(row(id), plain);
        const double old = plainValues_[id].exchange(v);
        // Fires on the way up only: 0 to 1 strikes, 1 to 1 does not, and a value below 0.5 arms it
        // again. As old comes from an exchange, two threads writing 1 at once cause one strike.
        if (!switchOn(old) && switchOn(v)) postSpringCrash(gesture::kRailCrashStrength);
        return;
    }
    const bool changed = storePlainValue(id, plain);
    if (changed && id != param::kBypass) presetDirty_.store(true);
}

// ---------------------------------------------------------------------------
// Gesture mailboxes. Writers store the payload first and raise the flag last
// (release); the drain takes the flag down first (acquire), then reads.

void BrunmoorPluginInstance::setPickupPositions(double xL, double yL, double xR, double yR) {
    const PickupPositions p = gesture::sanitizePickups(xL, yL, xR, yR);
    // Four separate atomics, so a drain running now may see old and new coordinates together; the
    // flag raised at the end makes a later drain read them all again.
    pickXL_.store(p.xL, std::memory_order_relaxed);
    pickYL_.store(p.yL, std::memory_order_relaxed);
    pickXR_.store(p.xR, std::memory_order_relaxed);
    pickYR_.store(p.yR, std::memory_order_relaxed);
    pickupsDirty_.store(true, std::memory_order_release);
}

PickupPositions BrunmoorPluginInstance::requestedPickups() const {
    // Sanitised again on reading, because the loads can catch a move halfway.
    return gesture::sanitizePickups(pickXL_.load(std::memory_order_relaxed), pickYL_.load(std::memory_order_relaxed),
                                    pickXR_.load(std::memory_order_relaxed), pickYR_.load(std::memory_order_relaxed));
}

void BrunmoorPluginInstance::captureTelemetry(dsp::MetalVisualTelemetry& t) const {
    engine_.copyPublishedTelemetry(t);
    const PickupPositions p = requestedPickups();
    // Has to follow the engine's copy, which could otherwise put the applied positions back over
    // the requested ones.
    t.pickXL = p.xL;
    t.pickYL = p.yL;
    t.pickXR = p.xR;
    t.pickYR = p.yR;
}

void BrunmoorPluginInstance::postHostTempo(double bpm) {
    if (!gesture::isValidTempo(bpm)) return;
    hostBpm_.store(static_cast<float>(bpm), std::memory_order_relaxed);
    bpmDirty_.store(true, std::memory_order_release);
}

void BrunmoorPluginInstance::postSpringCrash(float strength) {
    if (!std::isfinite(strength)) return;  // plays no strike
    // A strike is one word, so it cannot be read in halves. A second strike before the next drain
    // replaces the first.
    crashMailbox_.store(gesture::packCrash(strength), std::memory_order_release);
}

void BrunmoorPluginInstance::postPluck(float x, float y, float velocity) {
    if (!std::isfinite(velocity)) return;  // plays no strike
    pluckMailbox_.store(gesture::packPluck(gesture::sanitizeCoord(x), gesture::sanitizeCoord(y), velocity),
                        std::memory_order_release);
}

void BrunmoorPluginInstance::postBow(bool active, float x, float y) {
    // A release ignores x and y and keeps the last bowed position; postFingerDamp stores its
    // coordinates in both cases.
    if (active) {
        bowX_.store(gesture::sanitizeCoord(x), std::memory_order_relaxed);
        bowY_.store(gesture::sanitizeCoord(y), std::memory_order_relaxed);
    }
    bowActive_.store(active, std::memory_order_relaxed);
    bowDirty_.store(true, std::memory_order_release);
}

void BrunmoorPluginInstance::postFingerDamp(bool active, float x, float y) {
    dampX_.store(gesture::sanitizeCoord(x), std::memory_order_relaxed);
    dampY_.store(gesture::sanitizeCoord(y), std::memory_order_relaxed);
    dampActive_.store(active, std::memory_order_relaxed);
    dampDirty_.store(true, std::memory_order_release);
}

PendingGestures BrunmoorPluginInstance::collectPendingGestures() {
    PendingGestures g;
    // The flag goes down before the payload is read. If a writer posts in between, its value may
    // be used now and once more at the next drain; with the order reversed, its flag could be
    // cleared with the value unread.
    if (bpmDirty_.exchange(false, std::memory_order_acquire)) {
        const double bpm = hostBpm_.load(std::memory_order_relaxed);
        if (gesture::isValidTempo(bpm)) g.tempoBpm = bpm;
    }
    if (pickupsDirty_.exchange(false, std::memory_order_acquire)) g.pickups = requestedPickups();
    // Swapping in 0 takes the strike out in one step, so it plays once; an empty mailbox unpacks
    // to nothing.
    if (auto crash = gesture::unpackCrash(crashMailbox_.exchange(0, std::memory_order_acquire))) {
        if (std::isfinite(crash->strength)) {
            // Example: a strength of 5 plays as 2.5 and one of 0 as 0.1.
            crash->strength = std::clamp(crash->strength, 0.1f, 2.5f);
            g.crash = *crash;
        }
    }
    if (auto pluck = gesture::unpackPluck(pluckMailbox_.exchange(0, std::memory_order_acquire))) {
        if (std::isfinite(pluck->velocity)) {
            pluck->x = gesture::sanitizeCoord(pluck->x, 0.03f, 0.97f);
            pluck->y = gesture::sanitizeCoord(pluck->y, 0.03f, 0.97f);
            g.pluck = *pluck;
        }
    }
    if (bowDirty_.exchange(false, std::memory_order_acquire)) {
        BowGesture b;
        b.active = bowActive_.load(std::memory_order_relaxed);
        b.x = gesture::sanitizeCoord(bowX_.load(std::memory_order_relaxed), 0.03f, 0.97f);
        b.y = gesture::sanitizeCoord(bowY_.load(std::memory_order_relaxed), 0.03f, 0.97f);
        g.bow = b;
    }
    if (dampDirty_.exchange(false, std::memory_order_acquire)) {
        FingerDampGesture d;
        d.active = dampActive_.load(std::memory_order_relaxed);
        d.x = gesture::sanitizeCoord(dampX_.load(std::memory_order_relaxed));
        d.y = gesture::sanitizeCoord(dampY_.load(std::memory_order_relaxed));
        g.fingerDamp = d;
    }
    return g;
}

void BrunmoorPluginInstance::drainLockFreeUiGesturesOnAudioThread() {
    const PendingGestures g = collectPendingGestures();
    if (g.tempoBpm) engine_.setHostTempo(*g.tempoBpm);
    if (g.pickups) engine_.setPickups(g.pickups->xL, g.pickups->yL, g.pickups->xR, g.pickups->yR);
    if (g.crash) applyCrashToTank(engine_, *g.crash);
    if (g.pluck) applyPluckToTank(engine_, *g.pluck);  // replaces a crash of the same call
    if (g.bow) applyBowToTank(engine_, *g.bow);
    if (g.fingerDamp) applyFingerDampToTank(engine_, *g.fingerDamp);
}

// ---------------------------------------------------------------------------
// Audio entry points.

int BrunmoorPluginInstance::beginAudioCall() {
    // Runs before applyParams, so a new tempo and new pickups are in the engine when the set
    // arrives.
    drainLockFreeUiGesturesOnAudioThread();
    // A few tries at the current set; when a whole-set write keeps running,
    // this call keeps the previous set and the snap stays pending.
    constexpr int kSetReadAttempts = 4;
    PlainValues v;
    bool fresh = false;
    for (int attempt = 0; attempt < kSetReadAttempts && !fresh; ++attempt) fresh = tryReadPlainValues(v);
    // A failed read leaves v possibly mixed, so only a fresh copy replaces the previous set.
    if (fresh) audioPlain_ = v;
    // The && skips the exchange when the read failed, which keeps the request for a call that has
    // the new set.
    const bool snap = fresh && snapPending_.exchange(false, std::memory_order_acq_rel);
    engine_.applyParams(engineParamsFrom(audioPlain_), snap);
    smBypass_.retarget(switchOn(audioPlain_[param::kBypass]) ? 1.0 : 0.0);
    // Asked after applyParams, so the figure belongs to the set just applied.
    const int latency = engine_.latencySamples();
    if (latency <= 0 || switchOn(audioPlain_[param::kZeroLatency])) return 0;
    // The longest usable delay is 1023: with 1024 the masked read position would be the slot just
    // written, giving no delay at all.
    return std::min(latency, kBypassRingSize - 1);
}

namespace {

// Fills the chunk's engine input and latency-aligned dry samples and runs the
// ring. Input, ring and dry samples are of the caller's sample type.
template <typename Sample>
void readChunkInput(const Sample* inL, const Sample* inR, bool haveL, bool haveR, int offset, int m, int delay,
                    float* engL, float* engR, DryRing<Sample>& ring) {
    // Works because the size is a power of two: at position 3 with a delay of 10, -7 & 1023 gives
    // 1017, ten slots back across the wrap.
    constexpr int kMask = BrunmoorPluginInstance::kBypassRingSize - 1;
    for (int i = 0; i < m; ++i) {
        const Sample xL = cleanSample(haveL ? inL[offset + i] : Sample(0));
        // A missing right input repeats the left one, so mono input feeds both sides; a missing
        // left input is silence.
        const Sample xR = haveR ? cleanSample(inR[offset + i]) : xL;
        engL[i] = static_cast<float>(xL);
        engR[i] = static_cast<float>(xR);
        // Stored before the read below, so a delay of 0 returns the current sample. The ring is
        // shorter than a full chunk, 1024 against 2048, so delayed samples must be copied out in
        // this same pass.
        ring.ringL[ring.pos] = xL;
        ring.ringR[ring.pos] = xR;
        const int readPos = (ring.pos - delay) & kMask;
        ring.chunkL[i] = ring.ringL[readPos];
        ring.chunkR[i] = ring.ringR[readPos];
        ring.pos = (ring.pos + 1) & kMask;
    }
}

}  // namespace

template <typename Sample>
DryRing<Sample>& BrunmoorPluginInstance::dryRing() {
    // The two rings are different types, so the unused branch must be dropped at compile time; a
    // plain if would not compile.
    if constexpr (std::is_same_v<Sample, float>)
        return dry32_;
    else
        return dry64_;
}

template <typename Sample>
void BrunmoorPluginInstance::processAudio(const std::type_identity_t<Sample>* inL,
                                          const std::type_identity_t<Sample>* inR, Sample* outL,
                                          std::type_identity_t<Sample>* outR, int numIn, int numOut, int n) {
    // Returns before beginAudioCall, so gestures and a pending snap wait for a call that has
    // samples to process.
    if (outL == nullptr || numOut <= 0 || n <= 0) return;
    dsp::ScopedFlushDenormals noDenormals;
    // Once per call, not per chunk: parameters and dry delay stay fixed for all n samples.
    const int delay = beginAudioCall();
    const bool haveL = inL != nullptr && numIn >= 1;
    const bool haveR = inR != nullptr && numIn >= 2;
    // outR equal to outL counts as mono, because stereo writes would leave only the right channel
    // in the shared buffer.
    const bool mono = outR == nullptr || outR == outL || numOut == 1;
    DryRing<Sample>& dry = dryRing<Sample>();

    // Example: n = 5000 runs as 2048, 2048 and 904 samples, which the scratch and chunk buffers
    // can hold.
    for (int offset = 0; offset < n; offset += kMaxChunk) {
        const int m = std::min(n - offset, kMaxChunk);
        // Runs even without bypass, so the ring already holds recent input when a crossfade
        // starts. It also reads the whole input chunk before any output is written, which lets
        // both share memory.
        readChunkInput(inL, inR, haveL, haveR, offset, m, delay, scratchInL_, scratchInR_, dry);

        // A settled bypass leaves the engine standing still.
        const bool settledDry = !smBypass_.active() && smBypass_.target() >= 0.999;
        if (!settledDry) engine_.processBlock(scratchInL_, scratchInR_, scratchOutL_, scratchOutR_, m);
        const bool crossfade = !settledDry && (smBypass_.active() || smBypass_.current() > 1e-6);

        for (int i = 0; i < m; ++i) {
            Sample l, r;
            if (settledDry) {
                l = dry.chunkL[i];
                r = dry.chunkR[i];
            } else if (crossfade) {
                // One smoother step per sample, shared by both channels. At g = 0.25 the output is
                // 0.75 processed plus 0.25 dry; the dry part carries the engine's latency, as
                // mixing shifted copies would cause comb filtering.
                const Sample g = static_cast<Sample>(smBypass_.next());
                l = (Sample(1) - g) * static_cast<Sample>(scratchOutL_[i]) + g * dry.chunkL[i];
                r = (Sample(1) - g) * static_cast<Sample>(scratchOutR_[i]) + g * dry.chunkR[i];
            } else {
                l = scratchOutL_[i];
                r = scratchOutR_[i];
            }
            if (mono) {
                // Halving the sum keeps the level when both sides are equal: 0.4 and 0.4 give 0.4,
                // not 0.8.
                outL[offset + i] = Sample(0.5) * (l + r);
            } else {
                outL[offset + i] = l;
                outR[offset + i] = r;
            }
        }
    }
}

// The template body is in this source file, so callers elsewhere can link only against the sample
// types instantiated here.
template void BrunmoorPluginInstance::processAudio<float>(const float*, const float*, float*, float*, int, int, int);
template void BrunmoorPluginInstance::processAudio<double>(const double*, const double*, double*, double*, int, int,
                                                           int);

}  // namespace brunmoor::plugin
