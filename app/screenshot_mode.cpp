/*
 * Builds a plugin instance, loads preset 0 with a few changed settings, plays a synthetic chord
 * through it and has an application-style editor draw the result to disk. The audio has to run
 * before the editor is created, because the pictures are meant to show a working state. Outcomes
 * travel back as a bool, which the entry function turns into one printed line and an exit status.
 */
#include "app/screenshot_mode.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/ui_prefs.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/editor_host_callbacks.h"

namespace brunmoor::app {

namespace {

constexpr double kRate = 48000.0;
constexpr int kSignalFrames = 48000;
constexpr int kBlockFrames = 512;
// 93 blocks of 512 are 47616 frames, which stays inside the 48000-frame signal; the last 384
// frames are not played.
constexpr int kBlocks = 93;

// The showcase's settings (parameter id, plain value), stored in this order.
struct ShowcaseValue {
    unsigned id;
    double plain;
};
constexpr ShowcaseValue kShowcaseValues[] = {
    {2, 14.5},   // Preamp Drive
    {3, 0.88},   // Transformer Iron
    {28, 18.0},  // Tail Brightness
    {17, 28.0},  // Env Mod Depth
    {21, 24.0},  // LFO Mod Depth
    {19, 1.35},  // LFO Speed
};

// One second of a voiced chord with a slow swell: enough level for the
// meters, the scope and the tank to show something.
void buildTestSignal(std::vector<float>& left, std::vector<float>& right) {
    // The three partials' weights sum to 1.0 and the envelope runs from 0.3 to 1.0, so no sample
    // goes beyond full scale. The right channel is 6 % lower, so the two sides differ.
    left.resize(kSignalFrames);
    right.resize(kSignalFrames);
    constexpr double twoPi = 2.0 * std::numbers::pi;
    for (int i = 0; i < kSignalFrames; ++i) {
        const double t = double(i) / kRate;
        const double envelope = 0.65 + 0.35 * std::sin(twoPi * 2.5 * t);
        const double s =
            (0.58 * std::sin(twoPi * 75.0 * t) + 0.28 * std::sin(twoPi * 150.0 * t) + 0.14 * std::sin(twoPi * 440.0 * t)) *
            envelope;
        left[std::size_t(i)] = float(s);
        right[std::size_t(i)] = float(0.94 * s);
    }
}

bool exportWith(plugin::BrunmoorPluginInstance& instance, ScreenshotMode mode, const char* value) {
    // The order matters: the preset comes before the showcase values, which would otherwise be
    // overwritten by it.
    instance.prepare(kRate);
    instance.loadPreset(0, false);
    instance.pushUndoSnapshot();
    for (const ShowcaseValue& v : kShowcaseValues) {
        if (instance.storePlainValue(v.id, v.plain)) {
            instance.presetDirty_.store(true);
        }
    }
    instance.postPluck(0.42f, 0.52f, 2.4f);

    std::vector<float> left;
    std::vector<float> right;
    buildTestSignal(left, right);
    std::vector<float> scratchL(kBlockFrames);
    std::vector<float> scratchR(kBlockFrames);
    for (int b = 0; b < kBlocks; ++b) {
        const std::size_t at = std::size_t(b) * kBlockFrames;
        instance.processAudio<float>(left.data() + at, right.data() + at, scratchL.data(), scratchR.data(), 2, 2,
                                     kBlockFrames);
    }

    // The editor is a raw pointer that has to go back through destroy, and this happens while the
    // instance its callbacks were made from still exists.
    ui::BrunmoorMacEditor* editor =
        ui::BrunmoorMacEditor::create(ui::makeDefaultCallbacks(instance), 1.0f, ui::EditorFlavor::Application);
    if (editor == nullptr) return false;
    const bool ok = mode == ScreenshotMode::UiScreenshot ? editor->renderOffscreenPng(value)
                                                         : editor->renderManualShowcasePngs(value);
    ui::BrunmoorMacEditor::destroy(editor);
    return ok;
}

}  // namespace

int runScreenshotMode(ScreenshotMode mode, const char* value) {
    if (mode == ScreenshotMode::ManualScreenshots) {
        // The saved preferences are loaded before the language is overridden, so the override is
        // applied on top of them.
        plugin::ensureGlobalUiPrefsLoaded();
        plugin::globalUiLanguageCache() = 0;  // English for the manual; never saved
    }
    bool ok = false;
    try {
        auto instance = std::make_unique<plugin::BrunmoorPluginInstance>();
        ok = exportWith(*instance, mode, value);
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as FAILED like a failed render; other exception types
        // are not caught here.
        ok = false;
    }
    std::printf("ORVALIS Offscreen 2x Retina UI Export (%s): %s\n", value, ok ? "OK" : "FAILED");
    std::fflush(stdout);
    return ok ? 0 : 1;
}

}  // namespace brunmoor::app
