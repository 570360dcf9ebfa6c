#pragma once
// The plug-in's editor view for VST3 hosts on Linux: the editor as a child
// window of the host's window (platform type "X11EmbedWindowID"), driven by
// the host's run loop, its edits reported to the host as begin / perform /
// end-edit, its zoom changes sent to the host's frame.
//
// Internal to the module (hidden visibility): the component implements
// PlugViewOwner and hands out views from createView.

#include <atomic>
#include <memory>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "ui/editor_host_callbacks.h"

namespace brunmoor::plugin {
class BrunmoorPluginInstance;
}
namespace brunmoor::platform {
class RunLoop;
class X11Window;
}
namespace brunmoor::ui {
class BrunmoorMacEditor;
class TextField;
}

namespace brunmoor::vst3 {

// What the view needs from the component that created it.
class PlugViewOwner {
public:
    virtual Steinberg::uint32 PLUGIN_API addRef() = 0;
    virtual Steinberg::uint32 PLUGIN_API release() = 0;
    virtual plugin::BrunmoorPluginInstance& pluginInstance() = 0;
    // Null while the host has set none.
    virtual Steinberg::Vst::IComponentHandler* hostHandler() = 0;
    // The context the host gave to initialize (null if none).
    virtual Steinberg::FUnknown* hostContext() = 0;
    virtual Steinberg::int32 latencySamples() = 0;
    // A value of one of the 30 parameters set from the editor; reports nothing
    // to the host (the view does that).
    virtual void applyEditorValue(Steinberg::Vst::ParamID id, double normalized) = 0;
    virtual void syncAllParamsToHost() = 0;
    virtual void setProgramNormalized(double normalized) = 0;

protected:
    ~PlugViewOwner() = default;
};

// The size rule: a scale gives the pixel size, a size gives the scale.
inline constexpr int kDesignWidth = 1080;
inline constexpr int kDesignHeight = 720;
float sanitizeViewScale(float scale);
int viewWidthForScale(float scale);
int viewHeightForScale(float scale);
float viewScaleForSize(double width, double height);

class BrunmoorVst3PlugView final : public Steinberg::IPlugView {
public:
    // Holds a counted reference to the owner; the size comes from the
    // instance's stored editor scale.
    explicit BrunmoorVst3PlugView(PlugViewOwner& owner);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // The editor's callbacks: the instance's defaults with the six that must
    // reach the host replaced.
    ui::EditorHostCallbacks makeHostCallbacks();
    bool hasEditor() const { return editor_ != nullptr; }

    BrunmoorVst3PlugView(const BrunmoorVst3PlugView&) = delete;
    BrunmoorVst3PlugView& operator=(const BrunmoorVst3PlugView&) = delete;

private:
    ~BrunmoorVst3PlugView();
    void teardown();
    Steinberg::Linux::IRunLoop* findHostRunLoop();
    // Sends latency-changed when the latency differs from the one last reported.
    void reportLatencyIfChanged();
    void requestHostResize(int width, int height);
    // The focused text field's key, true when it took it.
    bool routeKey(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers);
    // The text field the host's keys go to: the one holding the keyboard, or
    // the knob's value field while it is shown; null when none is editing.
    ui::TextField* editingField() const;

    std::atomic<Steinberg::int32> refCount_{1};
    PlugViewOwner& owner_;
    Steinberg::IPlugFrame* plugFrame_ = nullptr;
    ui::BrunmoorMacEditor* editor_ = nullptr;
    int width_ = kDesignWidth;
    int height_ = kDesignHeight;
    bool resizeGuard_ = false;
    Steinberg::int32 reportedLatency_ = 0;
    std::unique_ptr<platform::RunLoop> runLoop_;
    std::unique_ptr<platform::X11Window> window_;
};

}  // namespace brunmoor::vst3
