/*
 * Gathers what the panel shows into one value and derives the colours and texts that depend on it.
 * Parameters are read first, because the text shown without an instance depends on the
 * zero-latency flag they set; instance state, preferences, view state and telemetry follow. Values
 * are cleaned on the way in, so drawing and comparison can use them without further checks.
 */
#include "ui/panel_snapshot.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "dsp/state/factory_presets.h"
#include "platform/graphics/text_sanitize.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/ui_prefs.h"
#include "plugin/ui_language.h"
#include "ui/editor_host_callbacks.h"
#include "ui/number_text.h"

namespace brunmoor::ui {
namespace {

namespace param = plugin::param;
using plugin::BrunmoorPluginInstance;

// Latency of the 4x linear-phase oversampler at 48 kHz, shown when the editor
// has no instance to ask.
constexpr double kDefaultLatencySamples = 114.0;
constexpr double kDefaultSampleRate = 48000.0;
constexpr int kLastFactoryPreset = BrunmoorPluginInstance::kFactoryPresetCount - 1;

bool on(double v) { return v >= 0.5; }
// Rounds instead of truncating, so a stored 1.9999 selects choice 2 and not 1.
int choice(double v) { return static_cast<int>(std::lround(v)); }
// NaN is unequal to itself, so a snapshot holding one would never equal the last one drawn and the
// panel would repaint on each frame.
float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

void readParameters(const EditorHostCallbacks& cb, PanelSnapshot& s) {
    s.hasParamReader = static_cast<bool>(cb.getPlainParam);
    if (!s.hasParamReader) return;  // the defaults of PanelSnapshot stand
    const auto& meta = plugin::getParameterMetadata();
    for (unsigned id = 0; id < plugin::kNumParams; ++id)
        s.plain[id] = plugin::sanitizePlainValue(meta[id], cb.getPlainParam(id));
    // The casts and choices below don't check their range; they rely on sanitizePlainValue having
    // clamped the values to the parameter table.
    s.routingMode = static_cast<RoutingMode>(choice(s.plain[param::kRoutingMode]));
    s.circuit = static_cast<Circuit>(choice(s.plain[param::kCircuit]));
    s.levelMatch = on(s.plain[param::kLevelMatch]);
    s.zeroLatency = on(s.plain[param::kZeroLatency]);
    s.bypass = on(s.plain[param::kBypass]);
    s.frozen = on(s.plain[param::kFreeze]);
    s.envTarget = choice(s.plain[param::kEnvTarget]);
    s.lfoShape = choice(s.plain[param::kLfoShape]);
    s.lfoTarget = choice(s.plain[param::kLfoTarget]);
    s.syncDivision = choice(s.plain[param::kPreDelaySync]);
}

// The default of 114 samples at 48000 Hz is 2.375 ms and reads 2.4ms. A sample rate of 0 makes the
// division non-finite, which is shown as 0.0ms.
std::string latencyMsText(double samples, double sampleRate) {
    const double ms = samples * 1000.0 / sampleRate;
    return formatFixed(std::isfinite(ms) ? ms : 0.0, 1) + "ms";
}

void readInstance(const EditorHostCallbacks& cb, PanelSnapshot& s) {
    static constexpr const char* kLive = "LIVE 0ms";
    BrunmoorPluginInstance* inst = cb.pluginInstance;
    if (!inst) {
        int index = cb.getCurrentPreset ? cb.getCurrentPreset() : 0;
        // Keeps a host's out-of-range index inside the factory list: -1 gives the first preset.
        index = std::clamp(index, 0, kLastFactoryPreset);
        s.presetName = dsp::getFactoryPresets()[static_cast<std::size_t>(index)].name;
        s.latencyText = s.zeroLatency ? kLive : latencyMsText(kDefaultLatencySamples, kDefaultSampleRate);
        return;
    }
    {
        std::lock_guard lock(inst->stateMutex_);
        // An index at the base has nothing to undo, and one at the top has nothing to redo. With
        // base 0, top 3 and index 3, undo is lit and redo is dim.
        s.undoAvailable = inst->undoIndex_ != inst->undoBase_;
    }
    {
        std::lock_guard lock(inst->stateMutex_);
        s.redoAvailable = inst->undoIndex_ != inst->undoTop_;
    }
    s.slotB = inst->activeSlotB_.load();
    s.mixLocked = inst->mixLocked_.load();
    s.presetDirty = inst->presetDirty_.load();
    s.presetName = inst->activePresetDisplayName();
    s.favourite = inst->isActivePresetFavorited();
    const int latency = inst->engine_.latencySamples();
    // Asks the instance for the parameter instead of using s.zeroLatency, which keeps its default
    // when there is no getPlainParam callback.
    if (on(inst->plainValue(param::kZeroLatency)) || latency <= 0)
        s.latencyText = kLive;
    else
        s.latencyText = latencyMsText(latency, inst->sampleRate_.load());
}

}  // namespace

PanelSnapshot readPanelSnapshot(const EditorHostCallbacks& cb, const PanelViewState& view,
                                const dsp::MetalVisualTelemetry& telemetry) {
    PanelSnapshot s;
    readParameters(cb, s);
    readInstance(cb, s);
    // Has to follow readInstance, which fills in the name.
    if (!platform::isValidUtf8(s.presetName)) s.presetName.clear();

    // Must run before the two cached preferences below are read.
    plugin::ensureGlobalUiPrefsLoaded();
    s.hintsOn = plugin::globalPopoverHintsCache() != 0;
    s.uiLang = i18n::clampUiLang(plugin::globalUiLanguageCache());

    s.view = view;
    s.envValue = finiteOrZero(telemetry.envValue);
    s.sagVolts = finiteOrZero(telemetry.bPlusSagVolts);
    s.autoGainDb = finiteOrZero(telemetry.autoGainDb);
    for (std::size_t i = 0; i < s.targetNetMod.size(); ++i) s.targetNetMod[i] = finiteOrZero(telemetry.targetNetMod[i]);
    return s;
}

// Frozen is tested first and overrides the circuit. Pentode leaves the switch and takes the final
// colour, as would a value outside the enum.
Rgb panelAccent(const PanelSnapshot& s) {
    if (s.frozen) return {0.42, 0.94, 1.0};
    switch (s.circuit) {
        case Circuit::DualTriode: return {1.0, 0.62, 0.22};
        case Circuit::DiodeChaos: return {0.22, 0.96, 0.58};
        case Circuit::Pentode: break;
    }
    return {0.24, 0.86, 1.0};
}

Rgb canvasFrameColour(const PanelSnapshot& s) {
    Rgb c = panelAccent(s);
    if (s.frozen) c.r = 0.4;
    return c;
}

// Sag is rounded to whole volts and gain to one decimal, so smaller changes give the same string,
// which panelDamage relies on to skip redraws.
std::string statusLineText(const PanelSnapshot& s) {
    return "Tube " + formatFixed(s.sagVolts, 0) + "V | Match " + formatSignedFixed(s.autoGainDb, 1, 4) + "dB | " +
           s.latencyText;
}

// A scale of 1.25 becomes 125 and is shown without decimals.
std::string zoomPillText(float uiScale) { return formatFixed(static_cast<double>(uiScale) * 100.0, 0) + "%▾"; }

}  // namespace brunmoor::ui
