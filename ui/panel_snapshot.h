#pragma once
// Everything the panel shows, read once per frame from the callbacks, the
// instance, the editor's own state and the telemetry. Drawing works from the
// snapshot alone, and a frame whose snapshot equals the last drawn one needs
// no repaint.

#include <array>
#include <string>

#include "dsp/metal_visual_telemetry.h"
#include "plugin/parameter_table.h"

namespace brunmoor::ui {

struct EditorHostCallbacks;

// An RGB colour of the panel's palette (alpha is given where it is drawn).
struct Rgb {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The routing modes and circuits as the panel distinguishes them.
enum class RoutingMode { PureCircuit = 0, Spring = 1, Plate = 2 };
enum class Circuit { Pentode = 0, DualTriode = 1, DiodeChaos = 2 };

// What the editor view itself contributes to a frame.
struct PanelViewState {
    float uiScale = 1.0f;
    bool zoomMenuOpen = false;
    bool langMenuOpen = false;
    bool helpMenuOpen = false;
    bool fileDragOver = false;
    int hoveredKnob = -1;
    int activeKnob = -1;
    std::string guideText;
    friend bool operator==(const PanelViewState&, const PanelViewState&) = default;
};

struct PanelSnapshot {
    // Parameter values as read through getPlainParam and the parameter table
    // (a non-finite value is the default, others clamped and, for stepped
    // rows, rounded); all 0 without the callback.
    std::array<double, plugin::kNumParams> plain{};
    bool hasParamReader = false;

    RoutingMode routingMode = RoutingMode::Plate;
    Circuit circuit = Circuit::Pentode;
    bool levelMatch = true;
    bool zeroLatency = false;
    bool bypass = false;
    bool frozen = false;
    int envTarget = 0;
    int lfoShape = 0;
    int lfoTarget = 0;
    int syncDivision = 0;

    // From the instance (all off without one).
    bool undoAvailable = false;
    bool redoAvailable = false;
    bool slotB = false;
    bool mixLocked = false;
    bool presetDirty = false;
    bool favourite = false;
    std::string presetName;   // display name, " *" while edited; empty when not valid UTF-8
    std::string latencyText;  // "LIVE 0ms" or the linear-phase latency, e.g. "2.4ms"

    // Process-wide preferences.
    bool hintsOn = true;
    int uiLang = 0;

    PanelViewState view;

    // The telemetry the panel draws; non-finite readings are 0.
    float envValue = 0.0f;
    float sagVolts = 0.0f;
    float autoGainDb = 0.0f;
    std::array<float, dsp::kTelemetryTargetCount> targetNetMod{};

    friend bool operator==(const PanelSnapshot&, const PanelSnapshot&) = default;
};

// Reads one frame's values. Takes the instance's lock briefly for the undo
// indices and the preset name; never waits on the audio thread.
PanelSnapshot readPanelSnapshot(const EditorHostCallbacks& cb, const PanelViewState& view,
                                const dsp::MetalVisualTelemetry& telemetry);

// One colour per frame for the preset box, the active selectors, the canvas
// frame, the main knobs and the status line: the circuit's, or ice blue while
// frozen.
Rgb panelAccent(const PanelSnapshot& s);
// The canvas frame: the accent with its red at 0.4 while frozen.
Rgb canvasFrameColour(const PanelSnapshot& s);

// "Tube 238V | Match +0.0dB | 2.4ms", independent of the process locale.
std::string statusLineText(const PanelSnapshot& s);
// The zoom pill's "125%▾".
std::string zoomPillText(float uiScale);

}  // namespace brunmoor::ui
