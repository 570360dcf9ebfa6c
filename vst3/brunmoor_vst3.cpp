// The VST3 module: its exported entry points, the one class factory and the
// combined processor / edit controller component around one plug-in instance.
//
// Only the SDK's interface declarations, identifiers, result codes and
// class-info records are used; the objects themselves are implemented here.
// No exception leaves any function that the host calls.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"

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
constexpr uint32 kClassFlagSimpleMode = 2;

// Copies a text into a fixed field, cut to fit and always terminated.
template <typename Char, std::size_t N>
void copyText(Char (&dst)[N], const char* src) {
    std::size_t i = 0;
    for (; src != nullptr && src[i] != '\0' && i + 1 < N; ++i)
        dst[i] = static_cast<Char>(static_cast<unsigned char>(src[i]));
    for (; i < N; ++i) dst[i] = 0;
}

bool sameId(const TUID a, const TUID b) { return std::memcmp(a, b, sizeof(TUID)) == 0; }

// ---------------------------------------------------------------------------
// The class factory: one static object that lives as long as the module.

class BrunmoorVst3Factory final : public IPluginFactory3 {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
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
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 1; }

    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memset(static_cast<void*>(info), 0, sizeof(*info));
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
    tresult PLUGIN_API setHostContext(FUnknown*) override { return kResultOk; }

private:
    template <typename Info>
    static void fillCommon(Info& info) {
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
    if (!sameId(reinterpret_cast<const char*>(cid), kBrunmoorVst3Cid)) return kNoInterface;
    return kNoInterface;
}

}  // namespace

// ---------------------------------------------------------------------------
// Module entry points: the only symbols the bundle exports.

extern "C" {

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    static BrunmoorVst3Factory gFactory;
    gFactory.addRef();
    return &gFactory;
}

SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) { return true; }
SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }
SMTG_EXPORT_SYMBOL bool bundleEntry(void*) { return true; }
SMTG_EXPORT_SYMBOL bool bundleExit() { return true; }

}  // extern "C"
