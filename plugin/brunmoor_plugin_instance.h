#pragma once
// The host-neutral plug-in object: owns the engine, holds the 30 parameters as
// atomic plain values (the one source of truth for host, editor and audio
// thread), turns them into engine parameters on every audio call, carries the
// gesture mailboxes and the audio entry points with the time-aligned bypass.
//
// Threading: construction and prepare() run on a non-audio thread; the audio
// entry points on the audio thread only (never two at once); the parameter
// writes and the mailbox writers on any thread. stateMutex_ is never taken on
// the audio thread.
//
// A whole-set write (preset, undo, A/B, state, revert, clipboard, program
// change) stores its values under setSequence_, a sequence counter that is odd
// while a write runs: a reader copies the values and keeps the copy only when
// the counter was even and unchanged around it, so an audio call builds its
// parameters from the old set or the new one, never from a mix of both.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dsp/brunmoor_engine.h"
#include "dsp/brunmoor_params.h"
#include "dsp/filters/one_pole_smoother.h"
#include "plugin/favorites.h"
#include "plugin/gesture_mailboxes.h"
#include "plugin/parameter_table.h"
#include "plugin/preset_revert_snapshot.h"
#include "plugin/user_preset_listing.h"
#include "plugin/user_presets.h"

namespace brunmoor::plugin {

// The latency-aligned dry signal of the bypass crossfade for one sample type:
// a ring of past input and the chunk's delayed samples, read from the ring
// before the chunk goes on writing it.
template <typename Sample>
struct DryRing {
    static constexpr int kSize = 1024;  // a power of two above the largest latency
    static_assert(kSize > dsp::BrunmoorEngine::kMaxLatency);
    static constexpr int kChunk = 2048;
    Sample ringL[kSize] = {};
    Sample ringR[kSize] = {};
    int pos = 0;
    Sample chunkL[kChunk] = {};
    Sample chunkR[kChunk] = {};

    void clear() {
        std::fill(std::begin(ringL), std::end(ringL), Sample(0));
        std::fill(std::begin(ringR), std::end(ringR), Sample(0));
        pos = 0;
    }
};

class alignas(64) BrunmoorPluginInstance {
public:
    static constexpr int kMaxChunk = DryRing<float>::kChunk;
    static constexpr int kBypassRingSize = DryRing<float>::kSize;
    static constexpr int kUndoDepth = 32;
    static constexpr int kFactoryPresetCount = 72;
    static constexpr double kBypassGlideSeconds = 0.008;

    // Comes up prepared at 48 kHz with factory preset 0 in the current values,
    // both A/B slots and the first undo entry. May throw std::bad_alloc when the
    // engine's delay lines cannot be allocated; owners catch it where they
    // create the instance.
    BrunmoorPluginInstance();
    ~BrunmoorPluginInstance();
    BrunmoorPluginInstance(const BrunmoorPluginInstance&) = delete;
    BrunmoorPluginInstance& operator=(const BrunmoorPluginInstance&) = delete;

    // Sets the rate (non-finite: 48 kHz; clamped to 8..384 kHz) and re-derives
    // everything rate-dependent. Never on the audio thread.
    void prepare(double sampleRate);
    // When processing stops: the bypass crossfade snaps to the bypass
    // parameter and both dry rings are cleared. Lock- and allocation-free.
    void resetBypass();

    using PlainValues = std::array<double, kNumParams>;

    // Engine set from a consistent copy of the plain values (non-finite values
    // take the defaults). Waits out a whole-set write: not for the audio thread.
    dsp::BrunmoorParams buildEngineParams() const;
    // Engine set of a copy of the plain values. Pure.
    static dsp::BrunmoorParams engineParamsFrom(const PlainValues& v);
    // Writes a set back into the plain values as one whole-set write, Master
    // Bypass from `bypass`. Waits for another whole-set write to finish: not
    // for the audio thread.
    void loadFromEngineParams(const dsp::BrunmoorParams& p, bool bypass);
    // The same write without waiting (audio thread): false, and nothing
    // written, while another whole-set write is in progress.
    bool tryLoadFromEngineParams(const dsp::BrunmoorParams& p, bool bypass);
    // The host's write of one normalised value; a rising edge of the crash
    // parameter fires one spring crash. Lock- and allocation-free.
    void setNormalizedParam(unsigned id, double normalized);

    // Stores a plain value after sanitising it with the table (a non-finite
    // value becomes the default); true when it differs from the old one by more
    // than 1e-9. Does not touch the edited flag. Lock- and allocation-free.
    bool storePlainValue(unsigned id, double plain);
    double plainValue(unsigned id) const {
        return id < kNumParams ? plainValues_[id].load(std::memory_order_relaxed) : 0.0;
    }

    // ---- gesture mailbox writers (any thread) ----
    void setPickupPositions(double xL, double yL, double xR, double yR);
    PickupPositions requestedPickups() const;
    // Host tempo; values outside 20..360 BPM or not finite are dropped.
    void postHostTempo(double bpm);
    void postSpringCrash(float strength);
    void postPluck(float x, float y, float velocity);
    void postBow(bool active, float x, float y);
    void postFingerDamp(bool active, float x, float y);

    // Audio thread: takes every pending gesture down (each mailbox at most
    // once, one-shot gestures whole) without applying it.
    PendingGestures collectPendingGestures();
    // Audio thread: applies the pending gestures and host tempo.
    void drainLockFreeUiGesturesOnAudioThread();

    // ---- editor (main thread) ----
    // Copies the engine's published telemetry into t, then shows the requested
    // pickups in it, so a pickup drag is drawn before the audio thread applies
    // it. When every copy raced a publication, t keeps its previous frame (with
    // the requested pickups). Lock- and allocation-free.
    void captureTelemetry(dsp::MetalVisualTelemetry& t) const;

    // ---- audio entry points (audio thread) ----
    // numIn / numOut: channel counts of the caller's buffers; n: samples. Input
    // pointers may be null; output may be the same memory as input. A null
    // outR, outR == outL or numOut == 1 makes a mono output (the mean).
    // Sample is float or double, taken from outL (so the other pointers may be null).
    template <typename Sample>
    void processAudio(const std::type_identity_t<Sample>* inL, const std::type_identity_t<Sample>* inR, Sample* outL,
                      std::type_identity_t<Sample>* outR, int numIn, int numOut, int n);

    // ---- host state (a HostStateRecord, host_state_record.h; non-audio threads) ----
    // Writes the 480-byte record; 0 and nothing written when buf is null or len < 480.
    std::size_t saveState(std::uint8_t* buf, std::size_t len) const;
    // Validates the whole record first; false leaves the instance unchanged.
    bool loadState(const std::uint8_t* buf, std::size_t len);

    // ---- whole-set loads, undo, A/B and revert (non-audio threads) ----
    // Every load ends by requesting a snap, so the audio thread jumps to the set.
    // Factory row `index` (clamped 0..71): Master Bypass off, names cleared.
    void loadPreset(int index, bool pushUndo);
    // The Init set (init_preset.h): keeps Zero-Latency Live and Master Bypass.
    void loadInitPreset(bool pushUndo);
    // A stored setting (user preset file, clipboard text): one undo step, Mix
    // Lock, its pickups, Master Bypass kept, the given names; not edited.
    // currentPreset_ is left alone.
    void loadStoredPreset(const dsp::BrunmoorParams& set, double xL, double yL, double xR, double yR,
                          const std::string& customName, const std::string& userStem);
    // `set` with mix, level match, pre-delay, sync and trim replaced by the
    // current values while Mix Lock is on. Lock- and allocation-free.
    dsp::BrunmoorParams applyMixLock(const dsp::BrunmoorParams& set) const;
    void pushUndoSnapshot();
    bool undo();
    bool redo();
    // Restarts the history with the current set as its only entry.
    void resetUndoHistory();
    void toggleABSlot();
    void copyCurrentToOtherSlot();
    PresetRevertSnapshot captureRevertSnapshot() const;
    void restoreRevertSnapshot(const PresetRevertSnapshot& s);
    std::string activePresetCleanName() const;
    // The clean name followed by " *" while the preset is edited.
    std::string activePresetDisplayName() const;
    std::string activeUserPresetStem() const;
    // Master Bypass is on (plain id 14 >= 0.5).
    bool bypassOn() const;

    // ---- user presets, favourites, clipboard text (non-audio threads) ----
    // The "Presets" folder (created when missing); empty without a data folder.
    static std::filesystem::path getUserPresetsDir();
    // Saves the current set as <stem>.ovxpreset, replacing a preset saved
    // under the same name; the preset becomes the active one, not edited.
    // False (nothing changed) for an empty name or a failed write.
    bool saveUserPreset(const char* name, const char* category);
    // Loads a preset file (one undo step, Mix Lock, Master Bypass kept). Only
    // a file directly in the presets folder becomes the active user preset by
    // stem; one from elsewhere is loaded under its name alone.
    bool loadUserPresetFile(const std::filesystem::path& file);
    std::vector<UserPresetSummary> listUserPresets() const;
    bool deleteUserPresetFile(const std::filesystem::path& file);
    // Writes both favourites files from memory; false when a write failed.
    bool saveFavoritesToDisk() const;
    // The toggles re-read both favourites files, change them and write them
    // back under a process-wide lock, so stars set by another instance or
    // process survive; memory then holds the files' new content. A failed
    // write still changes memory. A star that would make the user list longer
    // than the reader takes back (512 names, 32 KiB) is refused: ListFull,
    // nothing changes. The bool forms are true only when the files were written.
    FavoritesUpdate toggleUserPresetFavorite(const std::string& stem);
    bool toggleFactoryPresetFavorite(int index);  // index outside 0..71: nothing
    bool toggleActivePresetFavorite();
    bool isUserPresetFavorite(const std::string& stem) const;
    bool isActivePresetFavorited() const;
    std::string exportPresetToClipboardText() const;
    bool importPresetFromClipboardText(std::string_view text);

    // ---- members (public: the editor, host adapter and application use them) ----
    dsp::BrunmoorEngine engine_;
    std::atomic<double> sampleRate_{48000.0};
    dsp::OnePoleSmoother smBypass_;  // dry share of the output: 0 processed, 1 dry
    std::array<std::atomic<double>, kNumParams> plainValues_{};
    std::atomic<std::uint32_t> setSequence_{0};  // odd while a whole-set write runs
    std::atomic<int> currentPreset_{0};
    std::atomic<bool> presetDirty_{false};
    std::atomic<bool> snapPending_{true};
    std::atomic<float> uiScale_{1.0f};
    std::atomic<bool> mixLocked_{false};
    std::atomic<bool> activeSlotB_{false};

    mutable std::mutex stateMutex_;  // guards slotA_ .. activeUserPresetStem_
    dsp::BrunmoorParams slotA_{};
    dsp::BrunmoorParams slotB_{};
    std::array<dsp::BrunmoorParams, kUndoDepth> undoRing_{};
    int undoBase_ = 0;
    int undoTop_ = 0;
    int undoIndex_ = 0;
    std::array<bool, kFactoryPresetCount> favoriteFlags_{};
    std::vector<std::string> userFavoriteStems_;
    std::string customUserPresetName_;
    std::string activeUserPresetStem_;
    // The presets folder's listing, re-reading only files that changed since
    // the last one (the browser rebuilds its list on every open and save).
    mutable UserPresetListing userPresetListing_;

    // Tempo mailbox.
    std::atomic<bool> bpmDirty_{false};
    std::atomic<float> hostBpm_{120.0f};
    // One-shot mailboxes: one packed word each, 0 = nothing pending (see
    // gesture_mailboxes.h).
    std::atomic<std::uint64_t> crashMailbox_{0};
    std::atomic<std::uint64_t> pluckMailbox_{0};
    // Bow mailbox.
    std::atomic<bool> bowDirty_{false};
    std::atomic<bool> bowActive_{false};
    std::atomic<float> bowX_{0.5f};
    std::atomic<float> bowY_{0.5f};
    // Finger-damp mailbox.
    std::atomic<bool> dampDirty_{false};
    std::atomic<bool> dampActive_{false};
    std::atomic<float> dampX_{0.5f};
    std::atomic<float> dampY_{0.5f};
    // Pickup mailbox; also the pickups that state records and presets save.
    std::atomic<bool> pickupsDirty_{false};
    std::atomic<float> pickXL_{PickupPositions{}.xL};
    std::atomic<float> pickYL_{PickupPositions{}.yL};
    std::atomic<float> pickXR_{PickupPositions{}.xR};
    std::atomic<float> pickYR_{PickupPositions{}.yR};

    // Chunk buffers of the audio entry points.
    float scratchInL_[kMaxChunk] = {};
    float scratchInR_[kMaxChunk] = {};
    float scratchOutL_[kMaxChunk] = {};
    float scratchOutR_[kMaxChunk] = {};
    // Latency-aligned dry signal of each sample type.
    DryRing<float> dry32_;
    DryRing<double> dry64_;
    // The plain values the last audio call used; an audio call that meets a
    // whole-set write in progress keeps them.
    PlainValues audioPlain_{};

private:
    // Reads the favourites files into favoriteFlags_ / userFavoriteStems_.
    void loadFavoritesFromDisk();
    // Applies `change` to both favourites files under the process-wide lock
    // and takes their new content into memory; false when a write failed.
    FavoritesUpdate changeFavoritesOnDisk(const std::function<void(FavoriteLists&)>& change);
    // Bypass glide coefficient for a rate, then resetBypass().
    void prepareBypass(double rate);
    // Shared per-call set-up of both entry points; returns the dry delay in samples.
    int beginAudioCall();
    template <typename Sample>
    DryRing<Sample>& dryRing();
    // Whole-set write: beginSetWrite waits (yielding) for another writer,
    // tryBeginSetWrite gives up at once; endSetWrite publishes the set.
    void beginSetWrite();
    bool tryBeginSetWrite();
    void endSetWrite();
    // Stores the set's plain values; call between begin and end.
    void storeEngineParams(const dsp::BrunmoorParams& p, bool bypass);
    // One attempt at a consistent copy of the plain values: false when a
    // whole-set write ran during the copy. Wait-free.
    bool tryReadPlainValues(PlainValues& out) const;
};

}  // namespace brunmoor::plugin
