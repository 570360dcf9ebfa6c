#pragma once
// A RunLoop over the host's Steinberg::Linux::IRunLoop, for editors inside a
// VST3 host. Header-only: only the code built with the VST3 interface
// headers includes it; the application never does.
//
// Each watch and timer is a reference-counted handler object handed to the
// host. A host may keep a handler after it was unregistered (and even call
// it once more from a queued event), so cancelling marks it dead first:
// a late call then does nothing, and the object lives until the host's last
// release.
//
// The host offers no way to wake its loop from another thread, so posted
// work runs at the start of the next callback this adapter receives (the
// editor's frame timer keeps that within a frame).

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "pluginterfaces/gui/iplugview.h"
#include "platform/window/run_loop.h"

namespace brunmoor::platform {

namespace vst3_detail {

template <typename Interface>
class RunLoopHandler : public Interface {
public:
    RunLoopHandler(std::shared_ptr<RunLoop::Task> task, PostQueue& posts, const Steinberg::TUID ownIid)
        : task_(std::move(task)), posts_(&posts) {
        std::memcpy(ownIid_, ownIid, sizeof ownIid_);
    }
    virtual ~RunLoopHandler() = default;

    void kill() { dead_.store(true); }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (!obj) {
            return Steinberg::kInvalidArgument;
        }
        if (std::memcmp(iid, Steinberg::FUnknown_iid, sizeof(Steinberg::TUID)) == 0 ||
            std::memcmp(iid, ownIid_, sizeof(Steinberg::TUID)) == 0) {
            addRef();
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs_; }
    Steinberg::uint32 PLUGIN_API release() override {
        const Steinberg::uint32 left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    void fire() {
        if (dead_.load()) {
            return;
        }
        posts_->runAll();
        if (!dead_.load()) {  // a posted task may have cancelled this one
            const std::shared_ptr<RunLoop::Task> task = task_;
            (*task)();
        }
    }

private:
    std::shared_ptr<RunLoop::Task> task_;
    PostQueue* posts_;
    Steinberg::TUID ownIid_;
    std::atomic<Steinberg::uint32> refs_{1};
    std::atomic<bool> dead_{false};
};

class FdHandler final : public RunLoopHandler<Steinberg::Linux::IEventHandler> {
public:
    FdHandler(std::shared_ptr<RunLoop::Task> task, PostQueue& posts)
        : RunLoopHandler(std::move(task), posts, Steinberg::Linux::IEventHandler_iid) {}
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) override { fire(); }
};

class TimerHandler final : public RunLoopHandler<Steinberg::Linux::ITimerHandler> {
public:
    TimerHandler(std::shared_ptr<RunLoop::Task> task, PostQueue& posts)
        : RunLoopHandler(std::move(task), posts, Steinberg::Linux::ITimerHandler_iid) {}
    void PLUGIN_API onTimer() override { fire(); }
};

}  // namespace vst3_detail

class Vst3RunLoop final : public RunLoop {
public:
    // `host` is the IRunLoop the host's IPlugFrame answers for; held counted.
    explicit Vst3RunLoop(Steinberg::Linux::IRunLoop* host, const Clock& clock = monotonicClock())
        : host_(host), clock_(clock) {
        if (host_) {
            host_->addRef();
        }
    }
    ~Vst3RunLoop() override {
        while (!entries_.empty()) {
            cancel(entries_.begin()->first);
        }
        if (host_) {
            host_->release();
        }
    }
    Vst3RunLoop(const Vst3RunLoop&) = delete;
    Vst3RunLoop& operator=(const Vst3RunLoop&) = delete;

    Handle watchFd(int fd, Task onReadable) override {
        if (!host_ || fd < 0 || !onReadable) {
            return 0;
        }
        auto* handler = new vst3_detail::FdHandler(std::make_shared<Task>(std::move(onReadable)), posts_);
        if (host_->registerEventHandler(handler, fd) != Steinberg::kResultOk) {
            handler->kill();
            handler->release();
            return 0;
        }
        const Handle h = next_++;
        entries_.emplace(h, Entry{handler, nullptr});
        return h;
    }

    Handle startTimer(double intervalSeconds, Task onTick) override {
        if (!host_ || !onTick) {
            return 0;
        }
        const double ms = std::isfinite(intervalSeconds) ? std::round(intervalSeconds * 1000.0) : 1.0;
        const auto interval = Steinberg::Linux::TimerInterval(ms < 1.0 ? 1.0 : ms);
        auto* handler = new vst3_detail::TimerHandler(std::make_shared<Task>(std::move(onTick)), posts_);
        if (host_->registerTimer(handler, interval) != Steinberg::kResultOk) {
            handler->kill();
            handler->release();
            return 0;
        }
        const Handle h = next_++;
        entries_.emplace(h, Entry{nullptr, handler});
        return h;
    }

    void cancel(Handle handle) override {
        const auto it = entries_.find(handle);
        if (it == entries_.end()) {
            return;
        }
        const Entry e = it->second;
        entries_.erase(it);
        if (e.fd) {
            e.fd->kill();
            host_->unregisterEventHandler(e.fd);
            e.fd->release();
        }
        if (e.timer) {
            e.timer->kill();
            host_->unregisterTimer(e.timer);
            e.timer->release();
        }
    }

    void post(Task task) override { posts_.push(std::move(task)); }
    const Clock& clock() const override { return clock_; }

private:
    struct Entry {
        vst3_detail::FdHandler* fd;
        vst3_detail::TimerHandler* timer;
    };
    Steinberg::Linux::IRunLoop* host_;
    const Clock& clock_;
    PostQueue posts_;
    Handle next_ = 1;
    std::map<Handle, Entry> entries_;
};

}  // namespace brunmoor::platform
