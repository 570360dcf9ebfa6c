// The VST3 module: its exported entry points, the one class factory and the
// combined processor / edit controller component around one plug-in instance.
//
// Only the SDK's interface declarations, identifiers, result codes and
// class-info records are used; the objects themselves are implemented here.
// No exception leaves any function that the host calls.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include "dsp/brunmoor_params.h"
#include "dsp/state/factory_presets.h"
#include "plugin/brunmoor_plugin_instance.h"
#include "plugin/parameter_table.h"
#include "platform/window/clipboard.h"
#include "platform/window/desktop_opener.h"
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "ui/brunmoor_mac_editor.h"
#include "vst3/brunmoor_vst3_plug_view.h"

namespace {

using namespace Steinberg;

// The class id hosts store in their projects; never change it.
const TUID kBrunmoorVst3Cid = INLINE_UID(0x4651CADC, 0xF24D453B, 0x9D87E47C, 0xDABED11C);

constexpr const char* kVendor = "Brunmoor Audio";
constexpr const char* kVendorUrl = "https://www.brunmoor.example";
constexpr const char* kVendorEmail = "mailto:support@brunmoor.example";
constexpr const char* kClassCategory = "Audio Module Class";
constexpr const char* kClassName = "ORVALIS";
constexpr const char* kSubCategories = "Fx|Reverb|Distortion";
constexpr const char* kClassVersion = "1.0.0";
constexpr const char* kSdkVersion = "VST 3.7.12";
// Goes into classFlags of the two detailed class records; the plain PClassInfo has no such field.
constexpr uint32 kClassFlagSimpleMode = 2;

// Copies an 8-bit text into a fixed field of n characters (8- or 16-bit),
// cut to fit, always terminated, the rest of the field zeroed.
template <typename Char>
void copyText(Char* dst, std::size_t n, const char* src) {
    // The test i + 1 < n keeps the last element for the terminator: with n = 4, "abcde" becomes a,
    // b, c, 0. A null source gives an all-zero field. The cast through unsigned char keeps bytes
    // above 127 in 128..255 when they are widened to 16 bits, instead of sign-extending them.
    std::size_t i = 0;
    for (; src != nullptr && src[i] != '\0' && i + 1 < n; ++i)
        dst[i] = static_cast<Char>(static_cast<unsigned char>(src[i]));
    for (; i < n; ++i) dst[i] = 0;
}
template <typename Char, std::size_t N>
void copyText(Char (&dst)[N], const char* src) {
    // The field size is deduced from the array type, so a class-info field cannot be passed with
    // the wrong length. A Vst::String128 parameter has decayed to a pointer and needs the explicit
    // length that toHostString gives.
    copyText(dst, N, src);
}

bool sameId(const TUID a, const TUID b) { return std::memcmp(a, b, sizeof(TUID)) == 0; }

// ---------------------------------------------------------------------------
// The component: processor and edit controller in one object.

namespace pl = brunmoor::plugin;
namespace dsp = brunmoor::dsp;

// Lies outside the table's ids, so id < kNumParams separates table parameters from the program
// change throughout the component. It must stay above kNumParams if the table grows.
constexpr Vst::ParamID kProgramParamId = 1000;
constexpr int32 kProgramCount = dsp::kFactoryPresetCount;  // 72
constexpr int32 kProgramLast = kProgramCount - 1;          // 71
// The root unit and the program list both report this id; the program queries refuse any other
// list.
constexpr Vst::ProgramListID kProgramListId = 1;
// Queues beyond this number are not cut into slices: their points are applied once the whole block
// has been rendered.
constexpr int32 kMaxSampleAccurateQueues = 32;
// Size of the saved state: getState writes exactly this many bytes, while setState reads up to
// this many and accepts fewer if loadState does.
constexpr int32 kStateBytes = 480;
constexpr double kDefaultRate = dsp::BrunmoorEngine::kDefaultSampleRate;
constexpr double kMinRate = dsp::BrunmoorEngine::kMinSampleRate;
constexpr double kMaxRate = dsp::BrunmoorEngine::kMaxSampleRate;

bool isAudioBus0(Vst::MediaType type, Vst::BusDirection dir, int32 index) {
    return type == Vst::kAudio && index == 0 && (dir == Vst::kInput || dir == Vst::kOutput);
}

// 8-bit text to the host's 16-bit string, cut to 127 characters.
void toHostString(const char* text, Vst::String128 out) { copyText(out, 128, text); }

// Program index of a normalised value: round(n x 71), 0..71; non-finite or negative is 0.
int32 programIndexOf(double n) {
    // The value is capped at 1.0 before lround, so a huge input cannot overflow the conversion.
    // Halves round away from zero: 0.5 x 71 = 35.5 gives 36.
    if (!std::isfinite(n) || n < 0.0) return 0;
    return std::clamp(static_cast<int32>(std::lround(std::min(n, 1.0) * kProgramLast)), 0, kProgramLast);
}

// A decimal integer with optional leading white space and sign; trailing text
// is ignored. False when there are no digits. Saturates instead of overflowing.
bool parseLeadingInteger(const char* s, long long& out) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
    // At most one sign is taken, so "-12abc" gives -12 while "+-5" is refused for having no digit
    // after the sign. When the result is false, out is left as it was.
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    if (*s < '0' || *s > '9') return false;
    long long v = 0;
    // Capping after each digit keeps v * 10 + 9 near ten thousand million at most, far within long
    // long, however long the digit string is.
    for (; *s >= '0' && *s <= '9'; ++s) v = std::min(v * 10 + (*s - '0'), 1000000000LL);
    out = negative ? -v : v;
    return true;
}

// The host sees several interfaces of one object with one reference count. Setup, parameter
// queries and state calls come on the main thread, process on the audio thread; both work on
// instance_. The audio thread never calls the component handler: it raises bits in
// deferredRestartFlags_, and a later main-thread call delivers them. Fields used by both sides are
// atomic; pendingProgram_ belongs to the audio thread, and the handler and context pointers to the
// main thread.
class alignas(64) BrunmoorVst3Component final : public Vst::IComponent,
                                                public Vst::IAudioProcessor,
                                                public Vst::IEditController,
                                                public Vst::IUnitInfo,
                                                public Vst::IProcessContextRequirements,
                                                public brunmoor::vst3::PlugViewOwner {
public:
    BrunmoorVst3Component() = default;

    // ---- FUnknown ----
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        // Each static_cast yields the address of a different base subobject, so the pointer must
        // be cast to exactly the interface that was asked for. FUnknown is reachable through
        // several bases; it is answered through IComponent every time, because a COM-style object
        // must return one stable FUnknown pointer as its identity.
        if (obj == nullptr) return kInvalidArgument;
        void* out = nullptr;
        if (sameId(iid, FUnknown::iid) || sameId(iid, IPluginBase::iid) || sameId(iid, Vst::IComponent::iid))
            out = static_cast<Vst::IComponent*>(this);
        else if (sameId(iid, Vst::IAudioProcessor::iid))
            out = static_cast<Vst::IAudioProcessor*>(this);
        else if (sameId(iid, Vst::IEditController::iid))
            out = static_cast<Vst::IEditController*>(this);
        else if (sameId(iid, Vst::IUnitInfo::iid))
            out = static_cast<Vst::IUnitInfo*>(this);
        else if (sameId(iid, Vst::IProcessContextRequirements::iid))
            out = static_cast<Vst::IProcessContextRequirements*>(this);
        *obj = out;
        // By now *obj has been written, so an unknown id leaves the caller with null and without a
        // reference.
        if (out == nullptr) return kNoInterface;
        // The returned pointer carries a reference that the caller has to release.
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(refCount_.fetch_add(1) + 1); }
    uint32 PLUGIN_API release() override {
        // fetch_sub returns the old count, so exactly one caller sees the step from 1 to 0 and
        // does the teardown.
        const int32 count = refCount_.fetch_sub(1) - 1;
        if (count == 0) {
            // The handler and context are given back here as well as in terminate, so their
            // references are returned even when terminate was not called. After delete this, only
            // the local count may be used.
            if (componentHandler_ != nullptr) componentHandler_->release();
            componentHandler_ = nullptr;
            setHostContext(nullptr);
            delete this;
        }
        return static_cast<uint32>(std::max(count, 0));
    }

    // ---- IPluginBase ----
    tresult PLUGIN_API initialize(FUnknown* context) override {
        // A repeated initialize without a terminate in between succeeds but changes nothing, not
        // even the stored context.
        if (initialized_) return kResultOk;
        initialized_ = true;
        setHostContext(context);
        // Prepares at the default rate so that the instance is set up before the host names a
        // rate; setupProcessing prepares it again with the real one.
        return prepareInstance(kDefaultRate);
    }
    tresult PLUGIN_API terminate() override {
        if (initialized_) {
            // Gives back the references on host objects and clears the flag, so a later initialize
            // starts over with a new context. The instance and its parameter values are kept.
            if (componentHandler_ != nullptr) componentHandler_->release();
            componentHandler_ = nullptr;
            setHostContext(nullptr);
            initialized_ = false;
        }
        return kResultOk;
    }

    // ---- IComponent ----
    tresult PLUGIN_API getControllerClassId(TUID) override { return kNoInterface; }
    tresult PLUGIN_API setIoMode(Vst::IoMode) override { return kResultOk; }
    int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection dir) override {
        // One audio bus in each direction. Event buses count as 0, since the component takes no
        // notes.
        return (type == Vst::kAudio && (dir == Vst::kInput || dir == Vst::kOutput)) ? 1 : 0;
    }
    tresult PLUGIN_API getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index,
                                  Vst::BusInfo& bus) override {
        if (!isAudioBus0(type, dir, index)) return kInvalidArgument;
        std::memset(static_cast<void*>(&bus), 0, sizeof(bus));
        bus.mediaType = Vst::kAudio;
        bus.direction = dir;
        // The channel count follows the arrangement last accepted by setBusArrangements, so the
        // answer changes from 2 to 1 once a side becomes mono.
        bus.channelCount =
            Vst::SpeakerArr::getChannelCount(dir == Vst::kInput ? inputArrangement_ : outputArrangement_);
        toHostString(dir == Vst::kInput ? "Audio Input" : "Audio Output", bus.name);
        bus.busType = Vst::kMain;
        bus.flags = Vst::BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override {
        // Only the audio input bus has a route. A channel keeps its number on the way to output
        // bus 0.
        if (inInfo.mediaType != Vst::kAudio || inInfo.busIndex != 0) return kNotImplemented;
        outInfo.mediaType = Vst::kAudio;
        outInfo.busIndex = 0;
        outInfo.channel = inInfo.channel;
        return kResultOk;
    }
    tresult PLUGIN_API activateBus(Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override {
        // The flags are atomic because findAudioBuffers reads them inside process. An inactive
        // output bus stops rendering, though parameter changes still apply; an inactive input bus
        // only makes the call render without input.
        if (!isAudioBus0(type, dir, index)) return kInvalidArgument;
        (dir == Vst::kInput ? inputBusActive_ : outputBusActive_).store(state != 0);
        return kResultOk;
    }
    tresult PLUGIN_API setActive(TBool state) override {
        // Activation prepares again at the rate remembered from setupProcessing, or at the default
        // rate if there was none. Deactivation keeps the parameters and clears only audio state.
        if (state) return prepareInstance(sampleRate_);
        deactivationReset();
        return kResultOk;
    }
    tresult PLUGIN_API setState(IBStream* stream) override;
    tresult PLUGIN_API getState(IBStream* stream) override;

    // ---- IAudioProcessor ----
    tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement* inputs, int32 numIns,
                                          Vst::SpeakerArrangement* outputs, int32 numOuts) override {
        // Exactly one bus per side is accepted, in three pairs: stereo to stereo, mono to stereo
        // and mono to mono. Stereo to mono is refused. A refusal leaves the previous arrangements
        // in place, so the host can read them back with getBusArrangement.
        if (inputs == nullptr || outputs == nullptr || numIns != 1 || numOuts != 1) return kResultFalse;
        const auto in = inputs[0];
        const auto out = outputs[0];
        const bool accepted = (in == Vst::SpeakerArr::kStereo && out == Vst::SpeakerArr::kStereo) ||
                              (in == Vst::SpeakerArr::kMono && out == Vst::SpeakerArr::kStereo) ||
                              (in == Vst::SpeakerArr::kMono && out == Vst::SpeakerArr::kMono);
        if (!accepted) return kResultFalse;
        inputArrangement_ = in;
        outputArrangement_ = out;
        return kResultOk;
    }
    tresult PLUGIN_API getBusArrangement(Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override {
        if (index != 0 || (dir != Vst::kInput && dir != Vst::kOutput)) return kInvalidArgument;
        arr = dir == Vst::kInput ? inputArrangement_ : outputArrangement_;
        return kResultOk;
    }
    tresult PLUGIN_API canProcessSampleSize(int32 size) override {
        return (size == Vst::kSample32 || size == Vst::kSample64) ? kResultOk : kResultFalse;
    }
    uint32 PLUGIN_API getLatencySamples() override { return static_cast<uint32>(currentLatency()); }
    tresult PLUGIN_API setupProcessing(Vst::ProcessSetup& setup) override {
        // The sample size is only checked here, not stored: process reads it again from each
        // call's data.
        if (setup.symbolicSampleSize != Vst::kSample32 && setup.symbolicSampleSize != Vst::kSample64)
            return kInvalidArgument;
        double rate = setup.sampleRate;
        // The order of the tests matters: NaN and infinity first become the default rate, then
        // zero and negative rates are refused, and what is left is clamped to the engine's range.
        // The clamp therefore never sees a NaN.
        if (!std::isfinite(rate)) rate = kDefaultRate;
        if (rate <= 0.0) return kInvalidArgument;
        // Kept for setActive, which prepares without being given a rate.
        sampleRate_ = std::clamp(rate, kMinRate, kMaxRate);
        return prepareInstance(sampleRate_);
    }
    tresult PLUGIN_API setProcessing(TBool state) override {
        // Stopping clears the audio state in the same way as deactivation; starting needs no work
        // because the instance has already been prepared.
        if (!state) deactivationReset();
        return kResultOk;
    }
    tresult PLUGIN_API process(Vst::ProcessData& data) override;
    uint32 PLUGIN_API getTailSamples() override;

    // ---- IProcessContextRequirements ----
    uint32 PLUGIN_API getProcessContextRequirements() override {
        // Tempo is the one field of the process context that process reads, so nothing else is
        // requested.
        return Vst::IProcessContextRequirements::kNeedTempo;
    }

    // ---- IEditController ----
    tresult PLUGIN_API setComponentState(IBStream* stream) override { return setState(stream); }
    int32 PLUGIN_API getParameterCount() override {
        // Flushing here, as in the other parameter and state calls, gives the audio thread's
        // notifications a main-thread call to leave on.
        flushDeferredHostNotifications();
        // The extra entry is the program parameter, listed after the table's rows.
        return static_cast<int32>(pl::kNumParams) + 1;
    }
    tresult PLUGIN_API getParameterInfo(int32 index, Vst::ParameterInfo& info) override;
    tresult PLUGIN_API getParamStringByValue(Vst::ParamID id, Vst::ParamValue n, Vst::String128 text) override;
    tresult PLUGIN_API getParamValueByString(Vst::ParamID id, Vst::TChar* text, Vst::ParamValue& n) override;
    Vst::ParamValue PLUGIN_API normalizedParamToPlain(Vst::ParamID id, Vst::ParamValue n) override {
        if (id < pl::kNumParams) return pl::normalizedToPlain(pl::getParameterMetadata()[id], n);
        // For the program parameter the plain value is the index itself: 0.5 gives 36.
        if (id == kProgramParamId) return programIndexOf(n);
        return 0.0;
    }
    Vst::ParamValue PLUGIN_API plainParamToNormalized(Vst::ParamID id, Vst::ParamValue v) override {
        if (id < pl::kNumParams) return pl::plainToNormalized(pl::getParameterMetadata()[id], v);
        // The inverse of programIndexOf: index 36 gives 36 / 71, about 0.507, which rounds back to
        // 36. Values outside 0..71 are clamped, and non-finite ones give 0.
        if (id == kProgramParamId) return std::isfinite(v) ? std::clamp(v / kProgramLast, 0.0, 1.0) : 0.0;
        return 0.0;
    }
    Vst::ParamValue PLUGIN_API getParamNormalized(Vst::ParamID id) override {
        flushDeferredHostNotifications();
        // The instance holds plain values, so they are converted on each read. The program
        // parameter has no table row and is kept normalised in programNormalized_.
        if (id < pl::kNumParams) return pl::plainToNormalized(pl::getParameterMetadata()[id], instance_.plainValue(id));
        if (id == kProgramParamId) return programNormalized_.load();
        return 0.0;
    }
    tresult PLUGIN_API setParamNormalized(Vst::ParamID id, Vst::ParamValue n) override {
        flushDeferredHostNotifications();
        if (id >= pl::kNumParams && id != kProgramParamId) return kInvalidArgument;
        // Taken before the write, because both a parameter and a program load can change the
        // latency.
        const int32 latencyBefore = currentLatency();
        int32 flags = 0;
        if (id == kProgramParamId) {
            // An Unchanged result raises no flag: the host is told to read all values again only
            // when a row was really loaded.
            if (applyProgramChange(n, ProgramCaller::MainThread) == ProgramLoad::Loaded)
                flags |= Vst::kParamValuesChanged;
        } else {
            instance_.setNormalizedParam(id, n);
        }
        if (currentLatency() != latencyBefore) flags |= Vst::kLatencyChanged;
        // Both reasons are merged into one restartComponent call. It runs after the new values are
        // in place, since the host may query them from inside the call.
        if (flags != 0 && componentHandler_ != nullptr) componentHandler_->restartComponent(flags);
        return kResultOk;
    }
    tresult PLUGIN_API setComponentHandler(Vst::IComponentHandler* handler) override {
        // Setting the same handler again must not touch its count; otherwise the release below
        // could free the object that is about to be kept.
        if (handler == componentHandler_) return kResultOk;
        if (componentHandler_ != nullptr) componentHandler_->release();
        componentHandler_ = handler;
        if (componentHandler_ != nullptr) componentHandler_->addRef();
        // Flags raised while there was no handler are still waiting, because the flush leaves them
        // untouched without one. They go out to the new handler now.
        flushDeferredHostNotifications();
        return kResultOk;
    }
    // "editor" or no name: a new view holding a reference to this component.
    IPlugView* PLUGIN_API createView(FIDString name) override {
        if (name != nullptr && std::strcmp(name, Vst::ViewType::kEditor) != 0) return nullptr;
        // Building the view may throw; the host then gets null, the same answer as for an unknown
        // view name.
        try {
            return new brunmoor::vst3::BrunmoorVst3PlugView(*this);
        } catch (...) {
            return nullptr;
        }
    }

    // ---- the editor view's owner ----
    pl::BrunmoorPluginInstance& pluginInstance() override { return instance_; }
    Vst::IComponentHandler* hostHandler() override { return componentHandler_; }
    FUnknown* hostContext() override { return hostContext_; }
    int32 latencySamples() override { return currentLatency(); }
    void applyEditorValue(Vst::ParamID id, double n) override {
        flushDeferredHostNotifications();
        // Writes table parameters only. The program id is ignored here; the editor's side sets it
        // through setProgramNormalized.
        if (id < pl::kNumParams) instance_.setNormalizedParam(id, n);
    }
    // Changes only the number that getParamNormalized reports. It does not load a factory row,
    // unlike applyProgramChange.
    void setProgramNormalized(double n) override { programNormalized_.store(n); }

    // ---- IUnitInfo ----
    int32 PLUGIN_API getUnitCount() override { return 1; }
    tresult PLUGIN_API getUnitInfo(int32 index, Vst::UnitInfo& info) override {
        if (index != 0) return kInvalidArgument;
        info.id = Vst::kRootUnitId;
        info.parentUnitId = Vst::kNoParentUnitId;
        toHostString("Root", info.name);
        // Ties the factory preset list to the root unit, the unit that all parameters are reported
        // under.
        info.programListId = kProgramListId;
        return kResultOk;
    }
    int32 PLUGIN_API getProgramListCount() override { return 1; }
    tresult PLUGIN_API getProgramListInfo(int32 index, Vst::ProgramListInfo& info) override {
        if (index != 0) return kInvalidArgument;
        info.id = kProgramListId;
        toHostString("Factory Presets", info.name);
        info.programCount = kProgramCount;
        return kResultOk;
    }
    tresult PLUGIN_API getProgramName(Vst::ProgramListID listId, int32 index, Vst::String128 name) override {
        if (listId != kProgramListId || index < 0 || index > kProgramLast) return kInvalidArgument;
        // A null name is accepted and only the indices are checked.
        if (name != nullptr) toHostString(dsp::getFactoryPresets()[static_cast<std::size_t>(index)].name, name);
        return kResultOk;
    }
    tresult PLUGIN_API getProgramInfo(Vst::ProgramListID listId, int32 index, Vst::CString attribute,
                                      Vst::String128 value) override {
        if (listId != kProgramListId || index < 0 || index > kProgramLast || attribute == nullptr)
            return kInvalidArgument;
        // Both attributes answer with the preset's category name. Any other attribute gives
        // kResultFalse, which keeps "not known" apart from the kInvalidArgument of a bad list,
        // index or null attribute.
        if (std::strcmp(attribute, "PlugType") != 0 && std::strcmp(attribute, "MusicalCategory") != 0)
            return kResultFalse;
        if (value != nullptr)
            toHostString(dsp::presetCategoryName(dsp::getFactoryPresets()[static_cast<std::size_t>(index)].category),
                         value);
        return kResultOk;
    }
    tresult PLUGIN_API hasProgramPitchNames(Vst::ProgramListID, int32) override { return kResultFalse; }
    tresult PLUGIN_API getProgramPitchName(Vst::ProgramListID, int32, int16, Vst::String128) override {
        return kResultFalse;
    }
    Vst::UnitID PLUGIN_API getSelectedUnit() override { return Vst::kRootUnitId; }
    tresult PLUGIN_API selectUnit(Vst::UnitID id) override {
        return id == Vst::kRootUnitId ? kResultOk : kInvalidArgument;
    }
    tresult PLUGIN_API getUnitByBus(Vst::MediaType type, Vst::BusDirection dir, int32 index, int32,
                                    Vst::UnitID& unitId) override {
        if (!isAudioBus0(type, dir, index)) return kResultFalse;
        unitId = Vst::kRootUnitId;
        return kResultOk;
    }
    tresult PLUGIN_API setUnitProgramData(int32, int32, IBStream*) override { return kNotImplemented; }

    // Sends every parameter's value to the host as a begin / perform / end edit.
    // Main thread only (the editor calls it after bulk changes).
    void syncAllParamsToHost() override {
        // The loop covers the table parameters; the program parameter is not sent. Each value gets
        // its own begin and end, so the host sees complete, separate edits.
        if (componentHandler_ == nullptr) return;
        for (unsigned id = 0; id < pl::kNumParams; ++id) {
            const double n = pl::plainToNormalized(pl::getParameterMetadata()[id], instance_.plainValue(id));
            componentHandler_->beginEdit(id);
            componentHandler_->performEdit(id, n);
            componentHandler_->endEdit(id);
        }
    }

private:
    // Private, so that a component can be destroyed only through release, when its count reaches
    // 0, and cannot be placed on the stack.
    ~BrunmoorVst3Component() = default;

    void setHostContext(FUnknown* context) {
        // The new context is referenced before the old one is released, so passing the same
        // pointer twice cannot drop its count to 0 in between. Null simply gives the old one back.
        if (context != nullptr) context->addRef();
        if (hostContext_ != nullptr) hostContext_->release();
        hostContext_ = context;
    }
    // The context given to initialize: the editor view's fallback for the host's run loop.
    FUnknown* hostContext_ = nullptr;

    // Parameter write from the host's process data (audio thread): ids 0..29
    // and the program change; other ids are ignored.
    void applyIncomingVst3Param(Vst::ParamID id, double n) {
        if (id < pl::kNumParams) {
            instance_.setNormalizedParam(id, n);
        } else if (id == kProgramParamId) {
            // A newer program change replaces one that is still waiting. Without this reset the
            // older value would be tried again at the next block and overwrite the newer program.
            pendingProgram_ = std::numeric_limits<double>::quiet_NaN();
            if (applyProgramChange(n, ProgramCaller::AudioThread) == ProgramLoad::Busy) pendingProgram_ = n;
        }
    }

    // A program change that met another whole-set load is tried again at the
    // start of each later process call until it goes through.
    void retryPendingProgramChange() {
        if (std::isnan(pendingProgram_)) return;
        const double n = pendingProgram_;
        // Cleared before the attempt and put back only on Busy, so a change that went through or
        // turned out to be Unchanged is not repeated.
        pendingProgram_ = std::numeric_limits<double>::quiet_NaN();
        if (applyProgramChange(n, ProgramCaller::AudioThread) == ProgramLoad::Busy) pendingProgram_ = n;
    }

    // The caller decides how a load may meet a concurrent one: AudioThread uses the try variant
    // and may get Busy, MainThread uses the plain load and never returns Busy.
    enum class ProgramCaller { MainThread, AudioThread };
    enum class ProgramLoad { Unchanged, Loaded, Busy };

    // Loads a factory row as the host's program change does: Zero-Latency Live
    // and Master Bypass keep their values, Mix Lock is respected, no undo step,
    // no lock, no allocation. On the audio thread it never waits: Busy, with
    // nothing changed, while another whole-set load is being written.
    ProgramLoad applyProgramChange(double n, ProgramCaller caller) {
        if (!std::isfinite(n)) n = 0.0;
        n = std::clamp(n, 0.0, 1.0);
        // Stored before any early return, so the host reads back the value it set even if the
        // program is already current or the load has to be retried.
        programNormalized_.store(n);
        const int32 index = programIndexOf(n);
        // Choosing the current program again loads nothing, so edits made since then survive. For
        // example 0.2 gives round(14.2) = 14, and with preset 14 current the call ends here. The
        // clamp brings a stored index outside the list to its nearest end before comparing.
        if (index == std::clamp(instance_.currentPreset_.load(), 0, kProgramLast)) return ProgramLoad::Unchanged;
        // A copy of the factory row; the lines below replace the settings that a program change
        // must not touch.
        dsp::BrunmoorParams set = dsp::getFactoryPresets()[static_cast<std::size_t>(index)].params;
        // Takes the current Zero-Latency value in place of the row's own, so switching programs
        // does not switch that mode.
        set.zeroLatencyLiveMode = instance_.plainValue(pl::param::kZeroLatency) >= 0.5;
        set = instance_.applyMixLock(set);
        if (caller == ProgramCaller::AudioThread) {
            if (!instance_.tryLoadFromEngineParams(set, instance_.bypassOn())) return ProgramLoad::Busy;
            // The host hears about the new values from the next controller call.
            deferredRestartFlags_.fetch_or(Vst::kParamValuesChanged);
        } else {
            // The bypass state is passed beside the parameter set, so the row cannot turn bypass
            // on or off.
            instance_.loadFromEngineParams(set, instance_.bypassOn());
        }
        // These three follow a successful load only. If the index were stored before a Busy
        // return, the retry would find the program already current and never load its values.
        instance_.currentPreset_.store(index);
        instance_.presetDirty_.store(false);
        instance_.snapPending_.store(true);
        return ProgramLoad::Loaded;
    }

    // Reports what the audio thread could not: called only from host calls
    // that arrive on the host's main thread.
    void flushDeferredHostNotifications() {
        // Returns before the exchange, so without a handler the flags stay stored rather than
        // being lost.
        if (componentHandler_ == nullptr) return;
        // Reading and clearing in one atomic step keeps a flag that the audio thread raises at the
        // same moment: it is either sent now or left for the next flush.
        const int32 flags = deferredRestartFlags_.exchange(0);
        if (flags != 0) componentHandler_->restartComponent(flags);
    }

    int32 currentLatency() const {
        // Zero-Latency Live reports 0 whatever the engine says. Otherwise a negative engine value
        // is raised to 0, which the cast to uint32 in getLatencySamples relies on.
        if (instance_.plainValue(pl::param::kZeroLatency) >= 0.5) return 0;
        return std::max(0, instance_.engine_.latencySamples());
    }

    tresult prepareInstance(double rate) {
        // Any exception from prepare becomes kOutOfMemory, so initialize, setActive and
        // setupProcessing can return this result directly.
        try {
            instance_.prepare(rate);
        } catch (...) {
            return kOutOfMemory;
        }
        return kResultOk;
    }

    // setActive(false) / setProcessing(false): the engine's audio state is
    // cleared, the bypass crossfade snaps to the bypass parameter and the dry
    // rings are emptied.
    void deactivationReset() {
        instance_.engine_.reset();
        instance_.resetBypass();
    }

    // Applies every readable point of queue `q` from `first` on.
    void applyRemainingPoints(Vst::IParamValueQueue* q, int32 first) {
        if (q == nullptr) return;
        const int32 count = q->getPointCount();
        // Points are applied in queue order, so the last readable one stays in force; unreadable
        // points are skipped.
        for (int32 i = std::max(first, 0); i < count; ++i) {
            int32 offset = 0;
            Vst::ParamValue value = 0.0;
            if (q->getPoint(i, offset, value) == kResultOk) applyIncomingVst3Param(q->getParameterId(), value);
        }
    }
    // No audio to process: the last readable point of every queue is applied.
    void applyLastPoints(Vst::IParameterChanges* changes, int32 queueCount) {
        for (int32 i = 0; i < queueCount; ++i) {
            Vst::IParamValueQueue* q = changes->getParameterData(i);
            if (q == nullptr) continue;
            // Walks back from the end and stops at the first point that can be read. With three
            // points of which the last is unreadable, the second is applied and the first is never
            // looked at. Without audio the earlier values would have no audible effect.
            for (int32 k = q->getPointCount() - 1; k >= 0; --k) {
                int32 offset = 0;
                Vst::ParamValue value = 0.0;
                if (q->getPoint(k, offset, value) == kResultOk) {
                    applyIncomingVst3Param(q->getParameterId(), value);
                    break;
                }
            }
        }
    }

    // The audio buffers of one process call, each side as 32- or 64-bit
    // channel pointers (in may be null with numIn 0).
    struct AudioBuffers {
        // Tells which type the void pointers below stand for: double** when true, float** when
        // false. It must be set from the same sample size that chose the pointers.
        bool is64 = false;
        void** out = nullptr;
        int32 numOut = 0;
        void** in = nullptr;
        int32 numIn = 0;
        // Length of the whole call; slices are ranges within 0..numSamples.
        int32 numSamples = 0;
    };
    // The readable points of the first kMaxSampleAccurateQueues queues, with
    // how far each has been applied.
    struct QueueCursors {
        // Entries below sliced are in use. A queue pointer may be null, but its count is then 0,
        // so loops bounded by the count never dereference it. A cursor only moves forward and
        // marks the first point not yet applied.
        Vst::IParamValueQueue* queues[kMaxSampleAccurateQueues] = {};
        int32 counts[kMaxSampleAccurateQueues] = {};
        int32 cursors[kMaxSampleAccurateQueues] = {};
        int32 sliced = 0;
    };

    // Host tempo for the synced pre-delay (the mailbox drops values outside 20..360 BPM).
    void postHostTempo(const Vst::ProcessData& data);
    // The buffers this call can write, or false when there is no audio to render.
    bool findAudioBuffers(const Vst::ProcessData& data, AudioBuffers& io) const;
    // Renders the call in slices cut at the change points of the first
    // queues, applying each point at its sample; what is left takes effect
    // after the block.
    void renderSampleAccurate(const AudioBuffers& io, Vst::IParameterChanges* changes, int32 queueCount);
    // Applies the points of every sliced queue up to sample p; returns where
    // the next slice ends (the next change point, or numSamples).
    int32 applyPointsAt(QueueCursors& q, int32 p, int32 numSamples);
    void renderSlice(const AudioBuffers& io, int32 p, int32 len);
    template <typename Sample>
    void renderSlice(Sample** out, int32 numOut, Sample** in, int32 numIn, int32 p, int32 len);

    // Starts at 1 for the creator, the reference that createInstance releases after its query.
    std::atomic<int32> refCount_{1};
    // Atomic because program changes arrive in process as well as from the main thread.
    std::atomic<double> programNormalized_{0.0};
    bool initialized_ = false;
    std::atomic<bool> inputBusActive_{true};
    std::atomic<bool> outputBusActive_{true};
    // Stereo on both sides until the host negotiates something else.
    Vst::SpeakerArrangement inputArrangement_ = Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement outputArrangement_ = Vst::SpeakerArr::kStereo;
    double sampleRate_ = kDefaultRate;
    // Holds a counted reference, taken in setComponentHandler and given back there, in terminate
    // or in the last release.
    Vst::IComponentHandler* componentHandler_ = nullptr;
    // restartComponent flags raised on the audio thread, sent later from the main thread.
    std::atomic<int32> deferredRestartFlags_{0};
    // Normalised program change still to load (audio thread only); NaN: none.
    double pendingProgram_ = std::numeric_limits<double>::quiet_NaN();
    pl::BrunmoorPluginInstance instance_;
};

template <typename Sample>
void BrunmoorVst3Component::renderSlice(Sample** out, int32 numOut, Sample** in, int32 numIn, int32 p, int32 len) {
    // out[0] is known to be non-null, because findAudioBuffers refuses the call otherwise. Every
    // pointer is moved on by p, so the instance sees a slice as a block of its own: p = 64 and len
    // = 64 write samples 64..127.
    Sample* outL = out[0] + p;
    // A missing second output channel is passed on as null.
    Sample* outR = (numOut >= 2 && out[1] != nullptr) ? out[1] + p : nullptr;
    const Sample* inL = (numIn >= 1 && in[0] != nullptr) ? in[0] + p : nullptr;
    // A mono input feeds both sides from the same samples. Without an input both pointers are
    // null.
    const Sample* inR = (numIn >= 2 && in[1] != nullptr) ? in[1] + p : inL;
    instance_.processAudio(inL, inR, outL, outR, numIn, numOut, len);
    // Output channels from the third on carry no signal. They are zeroed for this slice only, and
    // the slices together cover the block.
    for (int32 c = 2; c < numOut; ++c)
        if (out[c] != nullptr) std::fill(out[c] + p, out[c] + p + len, Sample(0));
}

void BrunmoorVst3Component::renderSlice(const AudioBuffers& io, int32 p, int32 len) {
    // The casts must mirror those in findAudioBuffers, which stored the 32- or 64-bit channel
    // array as void**.
    if (io.is64)
        renderSlice(reinterpret_cast<double**>(io.out), io.numOut, reinterpret_cast<double**>(io.in), io.numIn, p,
                    len);
    else
        renderSlice(reinterpret_cast<float**>(io.out), io.numOut, reinterpret_cast<float**>(io.in), io.numIn, p,
                    len);
}

void BrunmoorVst3Component::postHostTempo(const Vst::ProcessData& data) {
    const Vst::ProcessContext* ctx = data.processContext;
    // A host may pass a context without a tempo; the field has meaning only when kTempoValid is
    // set. Otherwise nothing is posted.
    if (ctx != nullptr && (ctx->state & Vst::ProcessContext::kTempoValid) != 0) instance_.postHostTempo(ctx->tempo);
}

bool BrunmoorVst3Component::findAudioBuffers(const Vst::ProcessData& data, AudioBuffers& io) const {
    io.is64 = data.symbolicSampleSize == Vst::kSample64;
    // A sample size that is neither 32- nor 64-bit counts as no audio: reading its buffers as
    // floats would be wrong.
    const bool knownSize = io.is64 || data.symbolicSampleSize == Vst::kSample32;
    io.numSamples = data.numSamples;
    if (!knownSize || io.numSamples <= 0 || data.numOutputs <= 0 || data.outputs == nullptr ||
        !outputBusActive_.load())
        return false;
    // Only the first bus of each side is used, matching the one bus that getBusCount reports.
    const Vst::AudioBusBuffers& outBus = data.outputs[0];
    io.out = io.is64 ? reinterpret_cast<void**>(outBus.channelBuffers64)
                     : reinterpret_cast<void**>(outBus.channelBuffers32);
    io.numOut = outBus.numChannels;
    // The first output channel is required; further ones may be null and are checked by
    // renderSlice.
    if (io.numOut <= 0 || io.out == nullptr || io.out[0] == nullptr) return false;

    // A missing or inactive input is no failure. The call still renders, with in null and numIn 0,
    // so the output buffers are written.
    if (data.numInputs > 0 && data.inputs != nullptr && inputBusActive_.load() && data.inputs[0].numChannels > 0) {
        const Vst::AudioBusBuffers& inBus = data.inputs[0];
        io.in = io.is64 ? reinterpret_cast<void**>(inBus.channelBuffers64)
                        : reinterpret_cast<void**>(inBus.channelBuffers32);
        // numIn is set only together with a valid pointer, so numIn > 0 implies that in can be
        // indexed.
        if (io.in != nullptr) io.numIn = inBus.numChannels;
    }
    return true;
}

int32 BrunmoorVst3Component::applyPointsAt(QueueCursors& q, int32 p, int32 numSamples) {
    // Both candidates for the end, numSamples and an offset beyond p, are greater than p. The
    // slice is therefore never empty, which is what makes the loop in renderSampleAccurate finish.
    int32 end = numSamples;
    for (int32 i = 0; i < q.sliced; ++i) {
        // Several points may be due at the same sample; all are applied before the slice is
        // rendered, so the last one counts. Between queues the lower index goes first.
        while (q.cursors[i] < q.counts[i]) {
            int32 offset = 0;
            Vst::ParamValue value = 0.0;
            if (q.queues[i]->getPoint(q.cursors[i], offset, value) != kResultOk) {
                // An unreadable point is passed over for good; without this step the loop would
                // never leave it.
                ++q.cursors[i];
                continue;
            }
            // The first point still ahead ends the search in this queue and may shorten the slice.
            // At p = 0 of 512 samples, with next points at 300 and 100 in two queues, the slice
            // ends at 100. Offsets at or past numSamples do not shorten it and stay for the end of
            // the call.
            if (offset > p) {
                end = std::min(end, offset);
                break;
            }
            applyIncomingVst3Param(q.queues[i]->getParameterId(), value);
            ++q.cursors[i];
        }
    }
    return end;
}

void BrunmoorVst3Component::renderSampleAccurate(const AudioBuffers& io, Vst::IParameterChanges* changes,
                                                 int32 queueCount) {
    QueueCursors q;
    // changes may be null, but queueCount is then 0, so neither loop over the queues touches it.
    q.sliced = std::min(queueCount, kMaxSampleAccurateQueues);
    for (int32 i = 0; i < q.sliced; ++i) {
        q.queues[i] = changes->getParameterData(i);
        // The count is read once per call and a negative one becomes 0, so the cursor loops have a
        // fixed bound.
        q.counts[i] = q.queues[i] != nullptr ? std::max<int32>(q.queues[i]->getPointCount(), 0) : 0;
    }
    // Points at 0, 100 and 300 in a 512-sample block give the slices 0..100, 100..300 and
    // 300..512, each rendered with the values due at its start. Without changes there is a single
    // slice of the whole block.
    for (int32 p = 0; p < io.numSamples;) {
        const int32 end = applyPointsAt(q, p, io.numSamples);
        renderSlice(io, p, end - p);
        p = end;
    }
    // Picks up points whose offset lies at or past the end of the block, and all points of the
    // queues beyond the first 32. They are heard from the next block on.
    for (int32 i = 0; i < queueCount; ++i) {
        if (i < q.sliced)
            applyRemainingPoints(q.queues[i], q.cursors[i]);
        else
            applyRemainingPoints(changes->getParameterData(i), 0);
    }
}

tresult PLUGIN_API BrunmoorVst3Component::process(Vst::ProcessData& data) {
    // Goes first, so that a program change waiting from an earlier block is loaded before this
    // call's points. Newer automation is then written on top of the preset, not erased by it.
    retryPendingProgramChange();
    // Posted before any rendering, so the tempo is in the mailbox when the first slice runs.
    postHostTempo(data);
    Vst::IParameterChanges* changes = data.inputParameterChanges;
    // A missing list and a negative count both become 0 queues, which the functions below take as
    // no changes.
    const int32 queueCount = changes != nullptr ? std::max<int32>(changes->getParameterCount(), 0) : 0;
    const int32 latencyBefore = currentLatency();

    AudioBuffers io;
    if (findAudioBuffers(data, io))
        renderSampleAccurate(io, changes, queueCount);
    else if (changes != nullptr)
        applyLastPoints(changes, queueCount);  // nothing to render, yet the changes take effect

    // A latency change (Zero-Latency Live automated) is reported later from the main thread.
    if (currentLatency() != latencyBefore) deferredRestartFlags_.fetch_or(Vst::kLatencyChanged);
    return kResultOk;
}

uint32 PLUGIN_API BrunmoorVst3Component::getTailSamples() {
    const double freeze = instance_.plainValue(pl::param::kFreeze);
    // A frozen tail does not end, so neither decay nor pre-delay matters.
    if (std::isfinite(freeze) && freeze >= 0.5) return Vst::kInfiniteTail;
    double preDelayMs = 0.0;
    const double syncPlain = instance_.plainValue(pl::param::kPreDelaySync);
    // The sync setting is clamped before rounding, so lround always gets a value in -1..8; a
    // non-finite setting counts as 0. From 1 up the pre-delay comes from a tempo division; at 0 or
    // -1 the free pre-delay is used.
    const int div = std::isfinite(syncPlain) ? static_cast<int>(std::lround(std::clamp(syncPlain, -1.0, 8.0))) : 0;
    if (div < 1) {
        preDelayMs = instance_.plainValue(pl::param::kPreDelay);
    } else {
        preDelayMs = dsp::computeSyncedPreDelayMs(std::min(div, 8), instance_.hostBpm_.load());
    }
    if (!std::isfinite(preDelayMs)) preDelayMs = 0.0;
    // No more than one second of pre-delay enters the tail, whichever source it came from.
    preDelayMs = std::clamp(preDelayMs, 0.0, 1000.0);
    const double routing = instance_.plainValue(pl::param::kRoutingMode);
    const bool pureCircuit = std::isfinite(routing) && std::lround(routing) == dsp::kRoutingPureCircuit;
    // Decay is in seconds and pre-delay in milliseconds. With decay 2.5, pre-delay 500 and a rate
    // of 48000 the tail is 3.0 s, or 144000 samples. The pure circuit routing ignores both and
    // reports a fixed 0.15 s, here 7200 samples.
    const double seconds = pureCircuit ? 0.15 : instance_.plainValue(pl::param::kDecay) + preDelayMs / 1000.0;
    double samples = seconds * instance_.sampleRate_.load();
    if (!std::isfinite(samples)) samples = 0.0;
    // The clamp must come before the cast, because converting a negative or too large double to
    // uint32 is undefined. The cap also keeps a finite tail below kInfiniteTail.
    return static_cast<uint32>(std::clamp(samples, 0.0, 2000000000.0));
}

tresult PLUGIN_API BrunmoorVst3Component::getParameterInfo(int32 index, Vst::ParameterInfo& info) {
    flushDeferredHostNotifications();
    // index == kNumParams is valid: it is the program parameter that follows the table.
    if (index < 0 || index > static_cast<int32>(pl::kNumParams)) return kInvalidArgument;
    // Clears the text fields and everything not set below, such as the units of the program
    // parameter.
    std::memset(static_cast<void*>(&info), 0, sizeof(info));
    info.unitId = Vst::kRootUnitId;
    if (index == static_cast<int32>(pl::kNumParams)) {
        info.id = kProgramParamId;
        toHostString("Program", info.title);
        toHostString("Prog", info.shortTitle);
        // A step count is one less than the number of values: 71 steps for 72 programs.
        info.stepCount = kProgramLast;
        info.defaultNormalizedValue = 0.0;
        info.flags = Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsList |
                     Vst::ParameterInfo::kIsProgramChange;
        return kResultOk;
    }
    const pl::ParamMeta& row = pl::getParameterMetadata()[static_cast<std::size_t>(index)];
    info.id = row.id;
    toHostString(row.name, info.title);
    toHostString(row.shortName, info.shortTitle);
    toHostString(row.unit, info.units);
    info.stepCount = row.stepCount;
    // The table stores defaults as plain values, while the host expects them normalised.
    info.defaultNormalizedValue = pl::plainToNormalized(row, row.defaultValue);
    info.flags = Vst::ParameterInfo::kCanAutomate;
    // In VST3 a step count of 0 means continuous and 1 means a switch; from 2 on the parameter is
    // a choice from several values and is marked as a list.
    if (row.stepCount >= 2) info.flags |= Vst::ParameterInfo::kIsList;
    if (row.isBypass) info.flags |= Vst::ParameterInfo::kIsBypass;
    return kResultOk;
}

tresult PLUGIN_API BrunmoorVst3Component::getParamStringByValue(Vst::ParamID id, Vst::ParamValue n,
                                                                Vst::String128 text) {
    flushDeferredHostNotifications();
    if (id >= pl::kNumParams && id != kProgramParamId) return kInvalidArgument;
    // Null text is accepted once the id has proved valid.
    if (text == nullptr) return kResultOk;
    if (id == kProgramParamId) {
        toHostString(dsp::getFactoryPresets()[static_cast<std::size_t>(programIndexOf(n))].name, text);
        return kResultOk;
    }
    // Replaced first because clamp would let a NaN through; the clamp below then handles values
    // outside 0..1.
    if (!std::isfinite(n)) n = 0.0;
    const pl::ParamMeta& row = pl::getParameterMetadata()[id];
    // Same length as the host's 128-character string, so the copy below has no more to cut than
    // the formatting did.
    char buf[128];
    pl::formatPlainValueText(id, pl::normalizedToPlain(row, std::clamp(n, 0.0, 1.0)), buf, sizeof buf);
    toHostString(buf, text);
    return kResultOk;
}

tresult PLUGIN_API BrunmoorVst3Component::getParamValueByString(Vst::ParamID id, Vst::TChar* text,
                                                                Vst::ParamValue& n) {
    if (text == nullptr) return kInvalidArgument;
    if (id >= pl::kNumParams && id != kProgramParamId) return kInvalidArgument;
    char narrow[128];
    int len = 0;
    // Stops at 127 characters, which leaves room for the terminator. Characters outside ASCII
    // become '?', so they cannot be mistaken for a digit or a letter.
    for (; text[len] != 0 && len < 127; ++len)
        narrow[len] = text[len] > 127 ? '?' : static_cast<char>(text[len]);
    narrow[len] = '\0';
    if (id == kProgramParamId) {
        const auto& presets = dsp::getFactoryPresets();
        // Names are tried before numbers, so a preset whose name begins with digits is still found
        // by name. The match is exact and case-sensitive.
        for (int32 i = 0; i < kProgramCount; ++i) {
            if (std::strcmp(narrow, presets[static_cast<std::size_t>(i)].name) == 0) {
                n = static_cast<double>(i) / kProgramLast;
                return kResultOk;
            }
        }
        long long number = 0;
        if (!parseLeadingInteger(narrow, number)) return kResultFalse;
        // A number is taken as the zero-based index: "12" gives 12 / 71, "100" is clamped to 71
        // and gives 1.0, and "-3" gives 0.
        n = static_cast<double>(std::clamp<long long>(number, 0, kProgramLast)) / kProgramLast;
        return kResultOk;
    }
    double plain = 0.0;
    // Text that cannot be parsed leaves n unchanged.
    if (!pl::parseTextToPlain(id, narrow, plain)) return kResultFalse;
    n = pl::plainToNormalized(pl::getParameterMetadata()[id], plain);
    return kResultOk;
}

tresult PLUGIN_API BrunmoorVst3Component::getState(IBStream* stream) {
    flushDeferredHostNotifications();
    if (stream == nullptr) return kInvalidArgument;
    std::uint8_t buf[kStateBytes];
    // Anything but a full state is an error, so the host never stores a partly filled buffer.
    if (instance_.saveState(buf, sizeof buf) != sizeof buf) return kInternalError;
    int32 written = 0;
    // A short write counts as a failure even when the stream reports success.
    if (stream->write(buf, kStateBytes, &written) != kResultOk || written != kStateBytes) return kInternalError;
    return kResultOk;
}

tresult PLUGIN_API BrunmoorVst3Component::setState(IBStream* stream) {
    flushDeferredHostNotifications();
    if (stream == nullptr) return kInvalidArgument;
    std::uint8_t buf[kStateBytes];
    int32 total = 0;
    // A stream may deliver the state in pieces, for example 200, 200 and 80 bytes, so reading goes
    // on until 480 bytes are there or the stream fails or gives nothing more.
    while (total < kStateBytes) {
        int32 got = 0;
        if (stream->read(buf + total, kStateBytes - total, &got) != kResultOk || got <= 0) break;
        // Limits the advance to the bytes asked for, so total stays within buf even if the stream
        // reports more.
        total += std::min(got, kStateBytes - total);
    }
    // An empty stream is accepted and leaves the current settings alone. A shorter state than
    // usual is handed on with its real length for loadState to judge.
    if (total == 0) return kResultOk;
    const int32 latencyBefore = currentLatency();
    bool loaded = false;
    // Loading may throw; that is reported like a state that was not recognised.
    try {
        loaded = instance_.loadState(buf, static_cast<std::size_t>(total));
    } catch (...) {
        loaded = false;
    }
    if (!loaded) return kResultFalse;
    // The program parameter is not read from the stream here but derived from the preset index
    // that the load has set, so both agree afterwards.
    programNormalized_.store(static_cast<double>(std::clamp(instance_.currentPreset_.load(), 0, kProgramLast)) /
                             kProgramLast);
    // The host is asked to restart only if the load changed the latency; the flag for changed
    // values then goes along in the same call.
    if (componentHandler_ != nullptr && currentLatency() != latencyBefore)
        componentHandler_->restartComponent(Vst::kLatencyChanged | Vst::kParamValuesChanged);
    return kResultOk;
}

// ---------------------------------------------------------------------------
// The class factory: one static object that lives as long as the module.

class BrunmoorVst3Factory final : public IPluginFactory3 {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        // The factory interfaces form one inheritance chain, so a single cast serves all four ids,
        // unlike in the component.
        if (sameId(iid, FUnknown::iid) || sameId(iid, IPluginFactory::iid) || sameId(iid, IPluginFactory2::iid) ||
            sameId(iid, IPluginFactory3::iid)) {
            addRef();
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(refCount_.fetch_add(1) + 1); }
    // The factory is never freed: a count that falls to 0 goes back to 1.
    uint32 PLUGIN_API release() override {
        int32 count = refCount_.fetch_sub(1) - 1;
        if (count <= 0) {
            // Restoring the count keeps later addRef and release calls consistent for an object in
            // static storage, which must not be deleted.
            refCount_.store(1);
            count = 1;
        }
        return static_cast<uint32>(count);
    }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr) return kInvalidArgument;
        std::memset(static_cast<void*>(info), 0, sizeof(*info));
        copyText(info->vendor, kVendor);
        copyText(info->url, kVendorUrl);
        copyText(info->email, kVendorEmail);
        // Tells the host that the 16-bit records from getClassInfoUnicode can be used.
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 1; }

    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memset(static_cast<void*>(info), 0, sizeof(*info));
        // The basic record has only the common fields; the two larger records are completed by
        // fillDetails.
        fillCommon(*info);
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memset(static_cast<void*>(info), 0, sizeof(*info));
        fillCommon(*info);
        fillDetails(*info);
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memset(static_cast<void*>(info), 0, sizeof(*info));
        fillCommon(*info);
        fillDetails(*info);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override;
    // Accepted but not kept: each component gets its own context in initialize.
    tresult PLUGIN_API setHostContext(FUnknown*) override { return kResultOk; }

private:
    template <typename Info>
    static void fillCommon(Info& info) {
        // Shared by all three record types. copyText deduces the character type from the field, so
        // the same code fills 8-bit and 16-bit names. The caller has already zeroed the record.
        std::memcpy(info.cid, kBrunmoorVst3Cid, sizeof(TUID));
        info.cardinality = PClassInfo::kManyInstances;
        copyText(info.category, kClassCategory);
        copyText(info.name, kClassName);
    }
    template <typename Info>
    static void fillDetails(Info& info) {
        info.classFlags = kClassFlagSimpleMode;
        copyText(info.subCategories, kSubCategories);
        copyText(info.vendor, kVendor);
        copyText(info.version, kClassVersion);
        copyText(info.sdkVersion, kSdkVersion);
    }

    std::atomic<int32> refCount_{1};
};

tresult PLUGIN_API BrunmoorVst3Factory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (cid == nullptr || iid == nullptr || obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // The FIDString arguments point to 16 raw id bytes, not to text, so they are compared with
    // sameId and never with strcmp.
    if (!sameId(reinterpret_cast<const char*>(cid), kBrunmoorVst3Cid)) return kNoInterface;
    BrunmoorVst3Component* component = nullptr;
    try {
        // nothrow covers only the memory of the object itself, where failure gives null.
        // Constructing the members can still throw, which is why the catch is needed too.
        component = new (std::nothrow) BrunmoorVst3Component();
    } catch (...) {
        component = nullptr;  // the instance could not get its memory
    }
    if (component == nullptr) return kOutOfMemory;
    // On success the query raises the count from 1 to 2 and the release below brings it back to 1,
    // owned by the host. If the interface is unknown the count goes from 1 to 0 and the component
    // deletes itself.
    const tresult result = component->queryInterface(reinterpret_cast<const char*>(iid), obj);
    component->release();  // the creation reference: leaves the host's one, or frees the object
    if (result != kResultOk) *obj = nullptr;
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Module entry points: the only symbols the bundle exports.

extern "C" {

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    // Built on the first call and then shared by all callers; C++ guarantees that concurrent first
    // calls construct it once.
    static BrunmoorVst3Factory gFactory;
    // Each call hands out a reference of its own, which the host releases when it is done with the
    // factory.
    gFactory.addRef();
    return &gFactory;
}

// VST3 hosts look for ModuleEntry and ModuleExit on Linux, and for bundleEntry and bundleExit on
// macOS. The names and C linkage must stay exactly as they are.
SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) { return true; }
// No thread of the module outlives it: the clipboard owner and the desktop
// opener's reaper stop here. The editors' shared caches are freed too, or
// they would stay behind, unreachable, once the module is unloaded.
SMTG_EXPORT_SYMBOL bool ModuleExit() {
    brunmoor::platform::shutdownClipboard();
    brunmoor::platform::shutdownDesktopOpener();
    brunmoor::ui::BrunmoorMacEditor::releaseSharedCaches();
    return true;
}
SMTG_EXPORT_SYMBOL bool bundleEntry(void*) { return true; }
SMTG_EXPORT_SYMBOL bool bundleExit() { return true; }

}  // extern "C"
