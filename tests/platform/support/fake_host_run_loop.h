/*
 * Keeps two lists of current registrations, descriptors and timers, and a third of withdrawn
 * handlers, and calls them from the fire methods. Each entry carries one reference: registering
 * takes it, unregistering moves it to the third list unchanged, and the destructor gives it back.
 * A handler therefore stays alive as long as this object does, even after the plug-in has dropped
 * its own reference. That is what makes a late call to a withdrawn handler possible.
 */
#pragma once
// A host's IRunLoop as tests see it: it records what the plug-in registers
// and lets the test fire the handlers, holding its own references as real
// hosts do.

#include <algorithm>
#include <cstring>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"

namespace brunmoor::platform::testing {

class FakeHostRunLoop final : public Steinberg::Linux::IRunLoop {
public:
    struct FdEntry {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct TimerEntry {
        Steinberg::Linux::ITimerHandler* handler;
        Steinberg::Linux::TimerInterval ms;
    };
    std::vector<FdEntry> fds;
    std::vector<TimerEntry> timers;
    // Handlers unregistered but kept, to call late as a queued event would.
    std::vector<Steinberg::FUnknown*> retired;

    ~FakeHostRunLoop() {
        for (auto& e : fds) e.handler->release();
        for (auto& e : timers) e.handler->release();
        for (auto* h : retired) h->release();
    }

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* h, int fd) override {
        if (!h) return Steinberg::kInvalidArgument;
        h->addRef();
        fds.push_back({h, fd});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* h) override {
        // Only the first match is withdrawn: a handler registered for two descriptors needs two
        // calls before it is gone.
        auto it = std::find_if(fds.begin(), fds.end(), [&](const FdEntry& e) { return e.handler == h; });
        if (it == fds.end()) return Steinberg::kInvalidArgument;
        // No release here, because the reference taken at registration now belongs to `retired`.
        retired.push_back(it->handler);
        fds.erase(it);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* h,
                                                Steinberg::Linux::TimerInterval ms) override {
        if (!h) return Steinberg::kInvalidArgument;
        h->addRef();
        timers.push_back({h, ms});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* h) override {
        auto it = std::find_if(timers.begin(), timers.end(), [&](const TimerEntry& e) { return e.handler == h; });
        if (it == timers.end()) return Steinberg::kInvalidArgument;
        retired.push_back(it->handler);
        timers.erase(it);
        return Steinberg::kResultOk;
    }

    void fireTimers() {
        // A callback may register or unregister timers, which would invalidate iterators into
        // `timers`, so the loop walks a copy. A handler withdrawn halfway through still gets its
        // call, kept alive by its reference in `retired`.
        const auto snapshot = timers;
        for (auto& e : snapshot) e.handler->onTimer();
    }
    void fireFds() {
        const auto snapshot = fds;
        for (auto& e : snapshot) e.handler->onFDIsSet(e.fd);
    }
    // Calls every retired handler as a late queued event would.
    void fireRetired() {
        for (auto* h : retired) {
            void* obj = nullptr;
            // `retired` holds plain FUnknown pointers, so each object is asked which kind of
            // handler it is. An object that answers to both gets only the descriptor call, with -1
            // because the original descriptor is not kept. The release pairs with the reference a
            // successful query adds.
            if (h->queryInterface(Steinberg::Linux::IEventHandler_iid, &obj) == Steinberg::kResultOk) {
                static_cast<Steinberg::Linux::IEventHandler*>(obj)->onFDIsSet(-1);
                h->release();
            } else if (h->queryInterface(Steinberg::Linux::ITimerHandler_iid, &obj) == Steinberg::kResultOk) {
                static_cast<Steinberg::Linux::ITimerHandler*>(obj)->onTimer();
                h->release();
            }
        }
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        // Interface ids are byte arrays, so they are compared by content; comparing the names
        // would compare addresses.
        if (std::memcmp(iid, Steinberg::Linux::IRunLoop_iid, sizeof(Steinberg::TUID)) == 0 ||
            std::memcmp(iid, Steinberg::FUnknown_iid, sizeof(Steinberg::TUID)) == 0) {
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The test owns the loop on its stack.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

}  // namespace brunmoor::platform::testing
