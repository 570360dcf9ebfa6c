#pragma once
// Editor callbacks that write every call into a log (and, when given an
// instance, also reach it through the default bindings), for tests of the
// editor's contract with its owner.

#include <string>
#include <vector>

#include "plugin/brunmoor_plugin_instance.h"
#include "ui/editor_host_callbacks.h"

namespace editor_test {

struct CallLog {
    std::vector<std::string> calls;
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

// Every callback set; each logs "name(args)" and forwards to `instance`'s
// default binding when there is one.
inline brunmoor::ui::EditorHostCallbacks recordingCallbacks(CallLog& log,
                                                            brunmoor::plugin::BrunmoorPluginInstance* instance) {
    using brunmoor::ui::EditorHostCallbacks;
    EditorHostCallbacks base = instance ? brunmoor::ui::makeDefaultCallbacks(*instance) : EditorHostCallbacks{};
    EditorHostCallbacks cb = base;
    auto* L = &log;
    cb.getPlainParam = [base](unsigned id) { return base.getPlainParam ? base.getPlainParam(id) : 0.0; };
    cb.beginEdit = [L, base](unsigned id) {
        L->calls.push_back("beginEdit(" + std::to_string(id) + ")");
        if (base.beginEdit) base.beginEdit(id);
    };
    cb.setPlainParam = [L, base](unsigned id, double v) {
        L->calls.push_back("setPlainParam(" + std::to_string(id) + ")");
        if (base.setPlainParam) base.setPlainParam(id, v);
    };
    cb.endEdit = [L, base](unsigned id) {
        L->calls.push_back("endEdit(" + std::to_string(id) + ")");
        if (base.endEdit) base.endEdit(id);
    };
    cb.syncAllParamsToHost = [L] { L->calls.push_back("syncAllParamsToHost()"); };
    cb.loadPreset = [L, base](int index) {
        L->calls.push_back("loadPreset(" + std::to_string(index) + ")");
        if (base.loadPreset) base.loadPreset(index);
    };
    cb.setUiScale = [L, base](float s) {
        L->calls.push_back("setUiScale(" + std::to_string(s) + ")");
        if (base.setUiScale) base.setUiScale(s);
    };
    cb.requestHostResize = [L](int w, int h, float s) {
        L->calls.push_back("requestHostResize(" + std::to_string(w) + "," + std::to_string(h) + "," +
                           std::to_string(s) + ")");
    };
    cb.captureTelemetry = [L, base](brunmoor::dsp::MetalVisualTelemetry& t) {
        L->calls.push_back("captureTelemetry()");
        if (base.captureTelemetry) base.captureTelemetry(t);
    };
    cb.onUiLanguageChanged = [L] { L->calls.push_back("onUiLanguageChanged()"); };
    return cb;
}

}  // namespace editor_test
