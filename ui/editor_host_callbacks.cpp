/*
 * Binds the editor's callbacks to one plug-in instance through lambdas that capture its raw
 * pointer. Parameter edits pass through setPlainParamOn, which treats the crash trigger apart from
 * stored settings; tank gestures narrow their coordinates to float before posting. A drag is
 * expected to call beginEdit first, since that is where the undo snapshot is taken.
 */
#include "ui/editor_host_callbacks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/gesture_mailboxes.h"
#include "plugin/parameter_table.h"
#include "ui/editor_scale.h"

namespace brunmoor::ui {
namespace {

using plugin::BrunmoorPluginInstance;
namespace param = plugin::param;

constexpr int kLastFactoryPreset = BrunmoorPluginInstance::kFactoryPresetCount - 1;

bool switchOn(double v) { return v >= 0.5; }

// Canvas coordinates are clamped while still doubles, so a huge value never
// overflows the mailbox's float.
float coord(double v) { return plugin::gesture::sanitizeCoord(v); }

// A strength is passed on unclamped, only kept within float range.
float strengthOf(double v) {
    // NaN and infinity convert to float as they are. A finite double beyond float's range, such as
    // 1e300, has no defined conversion, so it is clamped to the largest float first.
    if (!std::isfinite(v)) return static_cast<float>(v);
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(v, -kMax, kMax));
}

void setPlainParamOn(BrunmoorPluginInstance& inst, unsigned id, double plain) {
    if (id >= plugin::kNumParams) return;
    if (id == param::kSpringCrash) {
        // A trigger: only its rising edge strikes the tank, and it is never an
        // edit of the preset.
        const double v = plugin::sanitizePlainValue(plugin::getParameterMetadata()[id], plain);
        // The exchange returns the old value in the same step as the write, so two writers cannot
        // both see one rise. Values 0, 1, 1 post a single crash; the value has to drop below 0.5
        // before another can follow.
        const double old = inst.plainValues_[id].exchange(v);
        if (!switchOn(old) && switchOn(v)) inst.postSpringCrash(plugin::gesture::kRailCrashStrength);
        return;
    }
    const bool changed = inst.storePlainValue(id, plain);
    if (changed && id != param::kBypass) inst.presetDirty_.store(true);
}

}  // namespace

EditorHostCallbacks makeDefaultCallbacks(BrunmoorPluginInstance& instance) {
    BrunmoorPluginInstance* inst = &instance;
    EditorHostCallbacks cb;
    cb.pluginInstance = inst;
    cb.getPlainParam = [inst](unsigned id) { return inst->plainValue(id); };
    // Taking the snapshot here rather than per value keeps a drag of many setPlainParam calls to
    // one undo step.
    cb.beginEdit = [inst](unsigned) { inst->pushUndoSnapshot(); };
    cb.setPlainParam = [inst](unsigned id, double plain) { setPlainParamOn(*inst, id, plain); };
    cb.endEdit = [](unsigned) {};
    // A stored index outside the factory range is pulled to its nearest end: -1 reads as 0.
    cb.getCurrentPreset = [inst] { return std::clamp(inst->currentPreset_.load(), 0, kLastFactoryPreset); };
    cb.loadPreset = [inst](int index) { inst->loadPreset(index, true); };
    cb.getUiScale = [inst] { return sanitizeUiScale(inst->uiScale_.load()); };
    cb.setUiScale = [inst](float s) { inst->uiScale_.store(sanitizeUiScale(s)); };
    cb.captureTelemetry = [inst](dsp::MetalVisualTelemetry& t) { inst->captureTelemetry(t); };
    cb.onPluck = [inst](double x, double y, double strength) {
        inst->postPluck(coord(x), coord(y), strengthOf(strength));
    };
    cb.onBow = [inst](bool active, double x, double y) {
        inst->postBow(active, coord(x), coord(y));
    };
    cb.onFingerDamp = [inst](bool active, double x, double y) {
        inst->postFingerDamp(active, coord(x), coord(y));
    };
    cb.onMovePickups = [inst](double xL, double yL, double xR, double yR) { inst->setPickupPositions(xL, yL, xR, yR); };
    cb.onSpringCrash = [inst] { inst->postSpringCrash(plugin::gesture::kEditorCrashStrength); };
    return cb;
}

}  // namespace brunmoor::ui
