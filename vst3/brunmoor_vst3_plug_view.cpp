/*
 * Places the plug-in's editor inside an X11 window owned by the host and passes sizes, keys and
 * edits between the two. attached builds the run loop, the child window and the editor in that
 * order, and teardown takes them apart again; removed, a second attached and the destructor all go
 * through it. Editor actions return through the callbacks made in makeHostCallbacks, which update
 * the owner before telling the host. Every size passes through one scale, so width_ and height_
 * stay in the design's proportions, and they keep their values while no editor exists.
 */
#include "vst3/brunmoor_vst3_plug_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "dsp/brunmoor_params.h"
#include "platform/window/events.h"
#include "platform/window/vst3_run_loop.h"
#include "platform/window/x11_window.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/parameter_table.h"
#include "ui/brunmoor_mac_editor.h"
#include "ui/inline_value_field.h"
#include "ui/root_editor_view.h"

namespace brunmoor::vst3 {

using namespace Steinberg;
namespace pl = brunmoor::plugin;

namespace {

// With the 1080 by 720 design these limits allow views from 810 by 540 to 2160 by 1440 pixels.
constexpr float kMinScale = 0.75f;
constexpr float kMaxScale = 2.0f;
constexpr int kLastProgram = 71;

// The host's virtual key codes for the keys a text field edits with.
enum HostVirtualKey : int16 {
    // The numbers are what the host passes as keyCode, so they are fixed from outside and cannot
    // be renumbered.
    kHostKeyBack = 1,
    kHostKeyTab = 2,
    kHostKeyReturn = 4,
    kHostKeyEscape = 6,
    kHostKeyEnd = 9,
    kHostKeyHome = 10,
    kHostKeyLeft = 11,
    kHostKeyUp = 12,
    kHostKeyRight = 13,
    kHostKeyDown = 14,
    kHostKeyEnter = 19,
    kHostKeyDelete = 22,
};

// The host's modifier bits.
enum HostModifier : int16 { kHostShift = 1, kHostAlternate = 2, kHostCommand = 4, kHostControl = 8 };

// Keys without an entry give kNone, which routeKey takes as the sign to send the character as text
// instead.
std::uint16_t keyCodeOf(int16 hostKey) {
    namespace kc = platform::keycode;
    switch (hostKey) {
        case kHostKeyBack: return kc::kBackspace;
        case kHostKeyTab: return kc::kTab;
        case kHostKeyReturn: return kc::kReturn;
        case kHostKeyEscape: return kc::kEscape;
        case kHostKeyEnd: return kc::kEnd;
        case kHostKeyHome: return kc::kHome;
        case kHostKeyLeft: return kc::kLeft;
        case kHostKeyUp: return kc::kUp;
        case kHostKeyRight: return kc::kRight;
        case kHostKeyDown: return kc::kDown;
        case kHostKeyEnter: return kc::kEnter;
        case kHostKeyDelete: return kc::kDelete;
        default: return kc::kNone;
    }
}

// One UTF-16 unit (no surrogates) as UTF-8; control characters give nothing.
std::string utf8Of(char16 c) {
    std::string out;
    const auto u = static_cast<std::uint32_t>(c);
    // A lone surrogate is half a character and has no valid UTF-8 form, so it is dropped along
    // with the control characters.
    if (u < 0x20 || u == 0x7F || (u >= 0xD800 && u <= 0xDFFF)) return out;
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        // Two bytes, the upper five bits first: U+00E9 gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29
        // = 0xA9.
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        // Three bytes carrying 4, 6 and 6 bits: U+20AC gives 0xE2, 0x82, 0xAC.
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
    return out;
}

// TUID is an array type, so as parameters a and b are pointers and == would compare addresses. The
// length must come from the type, since sizeof(a) would be the size of a pointer.
bool sameId(const TUID a, const TUID b) { return std::memcmp(a, b, sizeof(TUID)) == 0; }

bool isEditorParam(unsigned id) { return id < pl::kNumParams; }

}  // namespace

float sanitizeViewScale(float scale) {
    // NaN compares false with both limits and would pass through std::clamp unchanged, so it is
    // caught first. Infinity also gives 1.0 rather than a limit.
    if (!std::isfinite(scale)) return 1.0f;
    return std::clamp(scale, kMinScale, kMaxScale);
}
int viewWidthForScale(float scale) { return static_cast<int>(std::lroundf(kDesignWidth * scale)); }
int viewHeightForScale(float scale) { return static_cast<int>(std::lroundf(kDesignHeight * scale)); }
float viewScaleForSize(double width, double height) {
    const double s = (width / kDesignWidth + height / kDesignHeight) / 2.0;
    if (!std::isfinite(s)) return 1.0f;
    // The wide clamp keeps the double within float's range before the cast; the real limits are
    // applied afterwards. A negative size becomes 0 here and then 0.75.
    return sanitizeViewScale(static_cast<float>(std::clamp(s, 0.0, 4.0)));
}

BrunmoorVst3PlugView::BrunmoorVst3PlugView(PlugViewOwner& owner) : owner_(owner) {
    owner_.addRef();
    // The stored scale becomes a size, the size a scale, the scale the size.
    const float stored = sanitizeViewScale(owner_.pluginInstance().uiScale_.load());
    // The round trip settles on a scale that whole pixels can express: a stored 1.0004 gives 1080
    // by 720, which reads back as exactly 1.0.
    const float scale = viewScaleForSize(viewWidthForScale(stored), viewHeightForScale(stored));
    width_ = viewWidthForScale(scale);
    height_ = viewHeightForScale(scale);
    reportedLatency_ = owner_.latencySamples();
}

BrunmoorVst3PlugView::~BrunmoorVst3PlugView() {
    // Must come before the owner is released, because ending open edits runs callbacks that use
    // owner_.
    teardown();
    owner_.release();
}

tresult PLUGIN_API BrunmoorVst3PlugView::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (sameId(iid, FUnknown_iid) || sameId(iid, IPlugView_iid)) {
        // The caller receives a counted reference and has to release it.
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API BrunmoorVst3PlugView::addRef() { return static_cast<uint32>(refCount_.fetch_add(1) + 1); }

uint32 PLUGIN_API BrunmoorVst3PlugView::release() {
    // fetch_sub returns the value before the subtraction, hence the extra - 1. The result is kept
    // in a local because no member may be read after delete this.
    const int32 count = refCount_.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return static_cast<uint32>(std::max(count, 0));
}

tresult PLUGIN_API BrunmoorVst3PlugView::isPlatformTypeSupported(FIDString type) {
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API BrunmoorVst3PlugView::attached(void* parent, FIDString type) {
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
    teardown();  // attached twice: the old editor and its handlers go first

    // The run loop comes first because the window is created on it; without one the view cannot
    // attach. The reference returned here is ours to release.
    Linux::IRunLoop* hostLoop = findHostRunLoop();
    if (hostLoop == nullptr) return kResultFalse;
    runLoop_ = std::make_unique<platform::Vst3RunLoop>(hostLoop);  // holds its own reference
    hostLoop->release();

    const float scale = sanitizeViewScale(owner_.pluginInstance().uiScale_.load());
    platform::WindowOptions options;
    // Hosts pass the X window id itself as the pointer value.
    options.parentWindowId = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent));
    options.width = viewWidthForScale(scale);
    options.height = viewHeightForScale(scale);
    window_ = platform::X11Window::create(*runLoop_, options);
    if (!window_) {
        // No editor exists yet at this point, so dropping the run loop undoes everything done so
        // far.
        runLoop_.reset();
        return kResultFalse;
    }
    // The callbacks capture this view, so the editor must not outlive it; teardown in the
    // destructor sees to that.
    editor_ = ui::BrunmoorMacEditor::create(makeHostCallbacks(), scale, ui::EditorFlavor::Plugin);
    if (editor_ == nullptr) {
        teardown();
        return kResultFalse;
    }
    editor_->getLogicalSize(width_, height_);
    editor_->attachToWindow(*window_);
    // Latency is compared from this moment on, so a change made before the editor opened is not
    // reported by its first edit.
    reportedLatency_ = owner_.latencySamples();
    return kResultOk;
}

// Only the editor side goes away. The view itself lives until its last release and can be attached
// again.
tresult PLUGIN_API BrunmoorVst3PlugView::removed() {
    teardown();
    return kResultOk;
}

void BrunmoorVst3PlugView::teardown() {
    // Open drags and scroll edits end (their end-edits reach the host) and the
    // frames stop; then the window cancels its descriptor watch and timer,
    // destroys the child window and closes its connection; the editor goes;
    // the host's run loop is released last.
    if (editor_ != nullptr) editor_->detachFromParent();
    window_.reset();
    ui::BrunmoorMacEditor::destroy(editor_);
    editor_ = nullptr;
    runLoop_.reset();
}

// Asks the host's frame first and its context second, so setFrame has to come before attached if
// the frame is the one offering the loop. A successful queryInterface adds a reference, which
// passes to the caller.
Linux::IRunLoop* BrunmoorVst3PlugView::findHostRunLoop() {
    void* found = nullptr;
    if (plugFrame_ != nullptr && plugFrame_->queryInterface(Linux::IRunLoop_iid, &found) == kResultOk && found)
        return static_cast<Linux::IRunLoop*>(found);
    found = nullptr;
    FUnknown* context = owner_.hostContext();
    if (context != nullptr && context->queryInterface(Linux::IRunLoop_iid, &found) == kResultOk && found)
        return static_cast<Linux::IRunLoop*>(found);
    return nullptr;
}

tresult PLUGIN_API BrunmoorVst3PlugView::onWheel(float) { return kResultFalse; }

tresult PLUGIN_API BrunmoorVst3PlugView::onKeyDown(char16 key, int16 keyCode, int16 modifiers) {
    return routeKey(key, keyCode, modifiers) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API BrunmoorVst3PlugView::onKeyUp(char16, int16, int16) {
    // A key going up means nothing to a text field, yet while one is editing
    // the host must not act on it either.
    return editingField() != nullptr ? kResultTrue : kResultFalse;
}

ui::TextField* BrunmoorVst3PlugView::editingField() const {
    if (editor_ == nullptr || editor_->rootView() == nullptr) return nullptr;
    // The knob's value field, or one of the preset browser's fields, holding
    // the keyboard.
    platform::EventRouter* router = editor_->rootView()->router();
    // The cast gives null both when nothing has the keyboard and when the holder is not a text
    // field; either way the knob's value field is tried next.
    auto* field = router != nullptr ? dynamic_cast<ui::TextField*>(router->firstResponder()) : nullptr;
    if (field == nullptr) {
        ui::InlineValueField& valueField = editor_->rootView()->inlineField();
        if (!valueField.isHiddenOrHasHiddenAncestor()) field = &valueField;
    }
    return field != nullptr && !field->isHiddenOrHasHiddenAncestor() ? field : nullptr;
}

// Returns true whenever a field is editing, even for a key the field has no use for, so the host
// does not run its own shortcuts while the user types. With no field editing the key stays with
// the host.
bool BrunmoorVst3PlugView::routeKey(char16 key, int16 keyCode, int16 modifiers) {
    ui::TextField* editing = editingField();
    if (editing == nullptr) return false;
    ui::TextField& field = *editing;
    platform::KeyEvent event;
    event.keyCode = keyCodeOf(keyCode);
    // Text is set only for keys without a code of their own, so Backspace or Return never inserts
    // a character.
    if (event.keyCode == platform::keycode::kNone) event.text = utf8Of(key);
    event.modifiers.shift = (modifiers & kHostShift) != 0;
    event.modifiers.option = (modifiers & kHostAlternate) != 0;
    // The host's command and control bits both count as command, so either one starts the chords
    // below.
    event.modifiers.command = (modifiers & (kHostCommand | kHostControl)) != 0;
    if (event.modifiers.command) {
        // The editing chords arrive as their letters.
        namespace kc = platform::keycode;
        switch (key) {
            case 'a': case 'A': event.keyCode = kc::kA; break;
            case 'c': case 'C': event.keyCode = kc::kC; break;
            case 'v': case 'V': event.keyCode = kc::kV; break;
            case 'x': case 'X': event.keyCode = kc::kX; break;
            default: break;
        }
    }
    field.keyDown(event);
    return true;
}

tresult PLUGIN_API BrunmoorVst3PlugView::getSize(ViewRect* size) {
    if (size == nullptr) return kInvalidArgument;
    *size = ViewRect(0, 0, width_, height_);
    return kResultOk;
}

tresult PLUGIN_API BrunmoorVst3PlugView::onSize(ViewRect* newSize) {
    if (newSize == nullptr) return kInvalidArgument;
    // The host's size is not taken as it stands: it is fitted to the nearest allowed scale, so
    // getSize may afterwards report something different from newSize.
    const float scale = viewScaleForSize(newSize->getWidth(), newSize->getHeight());
    width_ = viewWidthForScale(scale);
    height_ = viewHeightForScale(scale);
    if (editor_ != nullptr) editor_->setLogicalSize(width_, height_);
    return kResultOk;
}

tresult PLUGIN_API BrunmoorVst3PlugView::onFocus(TBool) { return kResultOk; }

tresult PLUGIN_API BrunmoorVst3PlugView::setFrame(IPlugFrame* frame) {
    // Stored without adding a reference, so the pointer is good only until the host replaces or
    // clears it.
    plugFrame_ = frame;
    return kResultOk;
}

tresult PLUGIN_API BrunmoorVst3PlugView::canResize() { return kResultTrue; }

tresult PLUGIN_API BrunmoorVst3PlugView::checkSizeConstraint(ViewRect* rect) {
    if (rect == nullptr) return kInvalidArgument;
    // Uses the same rule as onSize, so a rectangle adjusted here is kept by it. The top left
    // corner stays put: left 100 with a size of 3000 by 3000 is limited to scale 2.0, giving right
    // 2260.
    const float scale = viewScaleForSize(rect->getWidth(), rect->getHeight());
    rect->right = rect->left + viewWidthForScale(scale);
    rect->bottom = rect->top + viewHeightForScale(scale);
    return kResultOk;
}

void BrunmoorVst3PlugView::reportLatencyIfChanged() {
    const int32 now = owner_.latencySamples();
    if (now == reportedLatency_) return;
    // Recorded before the host is called, so a nested call made from inside restartComponent finds
    // no difference and does not report twice.
    reportedLatency_ = now;
    if (Vst::IComponentHandler* handler = owner_.hostHandler()) handler->restartComponent(Vst::kLatencyChanged);
}

void BrunmoorVst3PlugView::requestHostResize(int width, int height) {
    if (resizeGuard_) return;  // the host answered resizeView with onSize, which resized the editor
    resizeGuard_ = true;
    const int oldWidth = width_;
    const int oldHeight = height_;
    // Set first: hosts call onSize / getSize from inside resizeView.
    width_ = width;
    height_ = height;
    if (plugFrame_ != nullptr) {
        ViewRect rect(0, 0, width, height);
        // A refusal restores the old size in the view and the editor. The guard is still set
        // during that step, so a resize request coming back from the editor ends at the top of
        // this function.
        if (plugFrame_->resizeView(this, &rect) != kResultTrue) {
            width_ = oldWidth;
            height_ = oldHeight;
            if (editor_ != nullptr) editor_->setLogicalSize(oldWidth, oldHeight);
        }
    }
    resizeGuard_ = false;
}

ui::EditorHostCallbacks BrunmoorVst3PlugView::makeHostCallbacks() {
    ui::EditorHostCallbacks callbacks = ui::makeDefaultCallbacks(owner_.pluginInstance());
    callbacks.beginEdit = [this](unsigned id) {
        if (!isEditorParam(id)) return;
        // Taken before any value of the gesture is applied, so the snapshot holds the state to
        // return to, and one drag makes one undo step.
        owner_.pluginInstance().pushUndoSnapshot();
        if (Vst::IComponentHandler* handler = owner_.hostHandler()) handler->beginEdit(id);
    };
    callbacks.setPlainParam = [this](unsigned id, double plain) {
        if (!isEditorParam(id)) return;
        // The id indexes the metadata table, so the range check above has to stay in front. The
        // host and the owner both get the normalized value.
        const double n = pl::plainToNormalized(pl::getParameterMetadata()[id], plain);
        owner_.applyEditorValue(id, n);
        if (Vst::IComponentHandler* handler = owner_.hostHandler()) handler->performEdit(id, n);
        // Comes last, since the new value may have changed the latency.
        reportLatencyIfChanged();
    };
    callbacks.endEdit = [this](unsigned id) {
        if (!isEditorParam(id)) return;
        if (Vst::IComponentHandler* handler = owner_.hostHandler()) handler->endEdit(id);
    };
    callbacks.syncAllParamsToHost = [this] {
        owner_.syncAllParamsToHost();
        reportLatencyIfChanged();
    };
    callbacks.loadPreset = [this](int index) {
        pl::BrunmoorPluginInstance& instance = owner_.pluginInstance();
        instance.loadPreset(index, true);
        // Reads the preset the instance ended up with rather than the requested index. Programs 0
        // to 71 map onto 0.0 to 1.0, so 0 gives 0.0 and 71 gives 1.0; the clamp keeps other
        // indices in that range, and the cast avoids integer division.
        owner_.setProgramNormalized(static_cast<double>(std::clamp(instance.currentPreset_.load(), 0, kLastProgram)) /
                                    kLastProgram);
        owner_.syncAllParamsToHost();
        reportLatencyIfChanged();
    };
    // The scale argument is ignored because width and height already carry it.
    callbacks.requestHostResize = [this](int width, int height, float) { requestHostResize(width, height); };
    return callbacks;
}

}  // namespace brunmoor::vst3
