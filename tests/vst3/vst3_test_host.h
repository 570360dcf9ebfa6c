/*
 * Gives a test the host's side of a plug-in session. LoadedModule opens the binary and its
 * create() makes instances, whose further interfaces are fetched with queryAs. The other classes
 * are passed into the plug-in: queues grouped in ParamChanges carry automation in, MemoryStream
 * carries state both ways, and RecordingHandler keeps what the plug-in reports back. The test owns
 * these objects and reference counts never delete them, so each must outlive the plug-in's use of
 * it. Public switches on them produce the failures and odd answers a test wants to provoke.
 */
#pragma once
// A minimal VST3 host for the tests: loads the built bundle with dlopen as a
// DAW does, and supplies the host-side objects a component talks to
// (parameter changes, a memory stream, a component handler that records).

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace vst3test {

using namespace Steinberg;

inline const char* bundleBinary() { return ORVALIS_VST3_BINARY; }

// As parameters a and b are plain pointers, so the size has to come from the type TUID (16 bytes);
// sizeof(a) would compare only a pointer's worth of bytes.
inline bool sameId(const TUID a, const TUID b) { return std::memcmp(a, b, sizeof(TUID)) == 0; }

// The class id the bundle must report: projects store it.
inline const TUID kOrvalisCid = INLINE_UID(0x4651CADC, 0xF24D453B, 0x9D87E47C, 0xDABED11C);

// One loaded module: dlopen, the Linux module entry and the factory; the
// destructor undoes all three in reverse order.
class LoadedModule {
public:
    LoadedModule() {
        // RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, instead of
        // at the first call in the middle of a test.
        handle_ = dlopen(bundleBinary(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            error_ = dlerror();
            return;
        }
        using EntryFn = bool (*)(void*);
        using FactoryFn = IPluginFactory* (*)();
        auto entry = reinterpret_cast<EntryFn>(dlsym(handle_, "ModuleEntry"));
        auto getFactory = reinterpret_cast<FactoryFn>(dlsym(handle_, "GetPluginFactory"));
        // The entry function is called last, only once both symbols are known to exist. On failure
        // the handle stays open and the destructor closes it, without calling ModuleExit because
        // entered_ is still false.
        if (entry == nullptr || getFactory == nullptr || !entry(handle_)) {
            error_ = "entry points missing or ModuleEntry failed";
            return;
        }
        entered_ = true;
        factory_ = getFactory();
    }
    // The factory's code lives in the library, so it must be released before dlclose unmaps it.
    // The same holds for every instance made by create(): release them before this object is
    // destroyed, for example by declaring the module first.
    ~LoadedModule() {
        if (factory_ != nullptr) factory_->release();
        if (entered_) {
            auto exitFn = reinterpret_cast<bool (*)()>(dlsym(handle_, "ModuleExit"));
            if (exitFn != nullptr) exitFn();
        }
        if (handle_ != nullptr) dlclose(handle_);
    }
    // A copy would release the factory and close the handle a second time.
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // The factory is the last thing the constructor obtains, so a non-null pointer means that
    // every earlier step succeeded.
    bool ok() const { return factory_ != nullptr; }
    const std::string& error() const { return error_; }
    void* handle() const { return handle_; }
    IPluginFactory* factory() const { return factory_; }

    template <typename Interface>
    Interface* create() const {
        void* obj = nullptr;
        if (factory_ == nullptr ||
            factory_->createInstance(reinterpret_cast<FIDString>(kOrvalisCid),
                                     reinterpret_cast<FIDString>(Interface::iid.toTUID()), &obj) != kResultOk)
            return nullptr;
        // The cast from void* is valid because the factory was asked for exactly this interface.
        // The caller owns the returned reference and must release it.
        return static_cast<Interface*>(obj);
    }

private:
    void* handle_ = nullptr;
    bool entered_ = false;
    IPluginFactory* factory_ = nullptr;
    std::string error_;
};

// Queries an interface and hands it out with its own reference (or null).
template <typename Interface>
Interface* queryAs(FUnknown* obj) {
    void* out = nullptr;
    if (obj == nullptr || obj->queryInterface(Interface::iid.toTUID(), &out) != kResultOk) return nullptr;
    return static_cast<Interface*>(out);
}

// Stack-allocated host objects: reference counting is answered but never frees.
#define ORVALIS_TEST_UNKNOWN(Interface)                                                 \
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {           \
        if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, Interface::iid.toTUID())) { \
            *obj = this;                                                               \
            return kResultOk;                                                          \
        }                                                                              \
        *obj = nullptr;                                                                \
        return kNoInterface;                                                           \
    }                                                                                  \
    uint32 PLUGIN_API addRef() override { return ++refs; }                            \
    uint32 PLUGIN_API release() override { return --refs; }                           \
    std::atomic<uint32> refs{1};

// Points are pairs of sample offset and value, handed out in the order given, without sorting. The
// list is fixed at construction, so addPoint refuses.
class ValueQueue : public Vst::IParamValueQueue {
public:
    ORVALIS_TEST_UNKNOWN(Vst::IParamValueQueue)
    ValueQueue(Vst::ParamID id, std::vector<std::pair<int32, double>> pts) : id_(id), points_(std::move(pts)) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
    int32 PLUGIN_API getPointCount() override {
        return forcedCount_ != 0 ? forcedCount_ : static_cast<int32>(points_.size());
    }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, Vst::ParamValue& value) override {
        // Checked against the real size, not the forced count: with 2 points and forceCount(5),
        // indexes 2 to 4 return kResultFalse and leave offset and value untouched.
        if (index < 0 || index >= static_cast<int32>(points_.size())) return kResultFalse;
        offset = points_[static_cast<std::size_t>(index)].first;
        value = points_[static_cast<std::size_t>(index)].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    // Makes getPointCount lie (e.g. negative) to test the plug-in's guards.
    void forceCount(int32 n) { forcedCount_ = n; }

private:
    Vst::ParamID id_;
    std::vector<std::pair<int32, double>> points_;
    // Zero means "report the real size", so a count of zero cannot be forced.
    int32 forcedCount_ = 0;
};

// Holds bare pointers to queues it does not own; they must stay alive for as long as the plug-in
// may read the changes.
class ParamChanges : public Vst::IParameterChanges {
public:
    ORVALIS_TEST_UNKNOWN(Vst::IParameterChanges)
    int32 PLUGIN_API getParameterCount() override {
        return forcedCount_ != 0 ? forcedCount_ : static_cast<int32>(queues_.size());
    }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
        if (index < 0 || index >= static_cast<int32>(queues_.size())) return nullptr;
        return queues_[static_cast<std::size_t>(index)];
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID&, int32&) override { return nullptr; }

    void add(ValueQueue* q) { queues_.push_back(q); }
    // A null entry models a host that hands out no queue for an index.
    void addNull() { queues_.push_back(nullptr); }
    void forceCount(int32 n) { forcedCount_ = n; }

private:
    std::vector<ValueQueue*> queues_;
    int32 forcedCount_ = 0;
};

// Reading and writing share one position. After a save it stands at the end, so set pos back to 0
// before loading from the same stream.
class MemoryStream : public IBStream {
public:
    ORVALIS_TEST_UNKNOWN(IBStream)
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        if (failReads) return kResultFalse;
        int32 n = 0;
        if (numBytes > 0 && pos < bytes.size())
            n = static_cast<int32>(std::min<std::size_t>(static_cast<std::size_t>(numBytes), bytes.size() - pos));
        // With 480 bytes and maxChunk 7, 68 reads deliver 7 bytes, the next delivers 4, and later
        // ones report 0 bytes, still with kResultOk.
        if (maxChunk > 0) n = std::min(n, maxChunk);
        if (n > 0) std::memcpy(buffer, bytes.data() + pos, static_cast<std::size_t>(n));
        pos += static_cast<std::size_t>(n);
        if (numBytesRead != nullptr) *numBytesRead = n;
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        // Counted before the failure check, so refused writes are included.
        ++writeCalls;
        if (failWrites) return kResultFalse;
        if (numBytes < 0) return kInvalidArgument;
        const auto* p = static_cast<const unsigned char*>(buffer);
        // After a seek past the end the gap is filled with zeros: 4 bytes with pos 10 grow to 10
        // before the first new byte is appended.
        if (pos > bytes.size()) bytes.resize(pos);
        for (int32 i = 0; i < numBytes; ++i) {
            if (pos < bytes.size())
                bytes[pos] = p[i];
            else
                bytes.push_back(p[i]);
            ++pos;
        }
        if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64 offset, int32 mode, int64* result) override {
        int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<int64>(pos) : static_cast<int64>(bytes.size());
        // A target before the start is refused and leaves pos unchanged. One past the end is
        // accepted; a read there yields 0 bytes.
        if (base + offset < 0) return kResultFalse;
        pos = static_cast<std::size_t>(base + offset);
        if (result != nullptr) *result = static_cast<int64>(pos);
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* result) override {
        if (result == nullptr) return kInvalidArgument;
        *result = static_cast<int64>(pos);
        return kResultOk;
    }

    std::vector<unsigned char> bytes;
    std::size_t pos = 0;
    int32 maxChunk = 0;  // > 0: each read delivers at most this many bytes
    bool failReads = false;
    bool failWrites = false;
    int writeCalls = 0;
};

// Records every call a component makes to its host.
class RecordingHandler : public Vst::IComponentHandler {
public:
    ORVALIS_TEST_UNKNOWN(Vst::IComponentHandler)
    struct Call {
        char kind;  // 'b' begin, 'p' perform, 'e' end, 'r' restart
        Vst::ParamID id;
        double value;
        // Zero except for a restart, where the whole bit mask is kept as one entry, so combined
        // reasons compare as a single value.
        int32 flags;
    };
    tresult PLUGIN_API beginEdit(Vst::ParamID id) override {
        calls.push_back({'b', id, 0.0, 0});
        return kResultOk;
    }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue v) override {
        calls.push_back({'p', id, v, 0});
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(Vst::ParamID id) override {
        calls.push_back({'e', id, 0.0, 0});
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        // The id 0 is only a filler here and also a valid parameter id, so check kind before using
        // it.
        calls.push_back({'r', 0, 0.0, flags});
        return kResultOk;
    }
    std::vector<int32> restarts() const {
        std::vector<int32> out;
        for (const auto& c : calls)
            if (c.kind == 'r') out.push_back(c.flags);
        return out;
    }
    std::vector<Call> calls;
};

#undef ORVALIS_TEST_UNKNOWN

// 16-bit host string to 8-bit text (ASCII only, as the plug-in sends).
inline std::string narrow(const Vst::TChar* s) {
    std::string out;
    for (; s != nullptr && *s != 0; ++s) out.push_back(static_cast<char>(*s));
    return out;
}

inline void widen(const char* s, Vst::String128 out) {
    std::size_t i = 0;
    // Stopping at 127 leaves room for the terminator in the 128-character array. Going through
    // unsigned char avoids sign extension: where char is signed, byte 0xE9 would otherwise become
    // 0xFFE9.
    for (; s[i] != '\0' && i < 127; ++i) out[i] = static_cast<Vst::TChar>(static_cast<unsigned char>(s[i]));
    out[i] = 0;
}

}  // namespace vst3test
