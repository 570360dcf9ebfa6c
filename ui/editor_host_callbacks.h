#pragma once
// The one record through which the editor reaches the outside world: a
// pointer to the plug-in instance plus 17 optional callbacks. The owner (the
// VST3 editor view or the application) builds it, usually from
// makeDefaultCallbacks, replaces what must reach a host or a window, and hands
// it to the editor, which keeps its own copy. Every callback may be empty; the
// editor tests each one before calling it.

#include <functional>

#include "dsp/metal_visual_telemetry.h"

namespace brunmoor::plugin {
class BrunmoorPluginInstance;
}

namespace brunmoor::ui {

struct EditorHostCallbacks {
    // For the editor's direct calls (undo, redo, A/B, favourites, Mix Lock,
    // user presets, names, clipboard text, revert snapshots). May be null:
    // every direct call is skipped then. Never owned.
    plugin::BrunmoorPluginInstance* pluginInstance = nullptr;

    std::function<double(unsigned id)> getPlainParam;
    std::function<void(unsigned id)> beginEdit;
    std::function<void(unsigned id, double plain)> setPlainParam;
    std::function<void(unsigned id)> endEdit;
    // Tells the host all 30 values after the editor changed the state through
    // pluginInstance (undo, redo, A/B, preset files).
    std::function<void()> syncAllParamsToHost;
    std::function<int()> getCurrentPreset;
    std::function<void(int index)> loadPreset;
    std::function<float()> getUiScale;
    std::function<void(float scale)> setUiScale;
    // Asks the owner to resize its window or host frame to the editor's new
    // pixel size.
    std::function<void(int width, int height, float scale)> requestHostResize;
    std::function<void(dsp::MetalVisualTelemetry& into)> captureTelemetry;
    // Tank gestures in normalised tank coordinates.
    std::function<void(double x, double y, double strength)> onPluck;
    std::function<void(bool active, double x, double y)> onBow;
    std::function<void(bool active, double x, double y)> onFingerDamp;
    std::function<void(double xL, double yL, double xR, double yR)> onMovePickups;
    std::function<void()> onSpringCrash;
    std::function<void()> onUiLanguageChanged;
};

// Binds 14 callbacks straight to `instance` (held by pointer: the owner keeps
// the instance alive longer than any editor). syncAllParamsToHost,
// requestHostResize and onUiLanguageChanged stay empty.
//
//   setPlainParam  sanitises through the parameter table (non-finite: the
//                  default; clamped; stepped rows rounded half away from
//                  zero). The crash trigger (id 27) posts one crash of
//                  strength 1.1 on its rising edge and never marks the preset
//                  edited; Master Bypass (id 14) and changes of 1e-9 or less
//                  never do either.
//   getUiScale /   non-finite scales read and store as 1.0, others are kept
//   setUiScale     within 0.75..2.0.
//   captureTelemetry  the engine's published snapshot with the requested
//                  pickups, so a pickup drag shows before the audio applies it.
EditorHostCallbacks makeDefaultCallbacks(plugin::BrunmoorPluginInstance& instance);

}  // namespace brunmoor::ui
