#pragma once
// The host side of an editor on a private X server: the host's top-level
// window, a poll-loop IRunLoop over the registered descriptors and timers
// (as a Linux DAW runs one), a plug frame that grants every resize, an audio
// thread that processes with automation, and the process's descriptor and
// thread counts.

#include <X11/Xlib.h>
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "component_fixture.h"
#include "pluginterfaces/gui/iplugview.h"
#include "vst3_test_host.h"

namespace vst3test {

using Clock = std::chrono::steady_clock;

// The host's window as the host sees it, on the host's own connection.
struct HostWindow {
    explicit HostWindow(const std::string& display, int width = 1400, int height = 1000, int x = 0, int y = 0)
        : dpy(XOpenDisplay(display.c_str())) {
        if (dpy == nullptr) return;
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, 0, 0);
        XMapWindow(dpy, win);
        XSync(dpy, False);
    }
    ~HostWindow() {
        if (dpy == nullptr) return;
        if (win != 0) XDestroyWindow(dpy, win);
        XCloseDisplay(dpy);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    std::vector<::Window> children() const {
        std::vector<::Window> out;
        if (win == 0) return out;
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        XSync(dpy, False);
        if (XQueryTree(dpy, win, &root, &parent, &kids, &n) != 0) out.assign(kids, kids + n);
        if (kids != nullptr) XFree(kids);
        return out;
    }
    void* parentHandle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(win)); }
    // The host closes its window before telling the plug-in.
    void destroy() {
        XDestroyWindow(dpy, win);
        XSync(dpy, False);
        win = 0;
    }

    Display* dpy;
    ::Window win = 0;
};

// A poll loop over the registered descriptors and timers. Handlers are held
// counted while registered. With `keepUnregistered`, a handler unregistered
// is kept one reference longer and called once more by fireStale(), as a
// host whose event queue still held it would.
class PollRunLoop : public Linux::IRunLoop {
public:
    ~PollRunLoop() { dropStale(); }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, Linux::IRunLoop_iid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override {
        h->addRef();
        fds.push_back({h, fd});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override {
        for (auto it = fds.begin(); it != fds.end(); ++it) {
            if (it->first != h) continue;
            noteUnregister();
            if (keepUnregistered)
                staleFds.push_back(h);
            else
                h->release();
            fds.erase(it);
            return kResultOk;
        }
        return kInvalidArgument;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override {
        h->addRef();
        timers.push_back({h, ms, Clock::now(), {}, 0, 0});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override {
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (it->handler != h) continue;
            noteUnregister();
            if (keepUnregistered)
                staleTimers.push_back(h);
            else
                h->release();
            timers.erase(it);
            return kResultOk;
        }
        return kInvalidArgument;
    }

    // Runs the loop for a while: readable descriptors and due timers fire.
    void run(std::chrono::milliseconds duration) {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) runOnce(4);
    }
    // Runs until the predicate holds or the time is up; true when it held.
    template <typename Predicate>
    bool runUntil(Predicate done, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= end) return false;
            runOnce(4);
        }
        return true;
    }
    void runOnce(int pollMs) {
        std::vector<pollfd> p;
        for (auto& f : fds) p.push_back({f.second, POLLIN, 0});
        poll(p.data(), p.size(), pollMs);
        const auto fdSnapshot = fds;
        for (std::size_t i = 0; i < p.size() && i < fdSnapshot.size(); ++i)
            if ((p[i].revents & POLLIN) != 0 && stillRegistered(fdSnapshot[i].first))
                fdSnapshot[i].first->onFDIsSet(fdSnapshot[i].second);
        for (std::size_t i = 0; i < timers.size(); ++i) {
            const auto start = Clock::now();
            if (start - timers[i].last < std::chrono::milliseconds(timers[i].ms)) continue;
            timers[i].last = start;
            Linux::ITimerHandler* h = timers[i].handler;
            h->onTimer();  // may unregister: the loop index is re-checked
            if (i < timers.size() && timers[i].handler == h) {
                const auto spent = Clock::now() - start;
                timers[i].busy += spent;
                ++timers[i].ticks;
                if (spent > kDrawnTick) ++timers[i].drawnTicks;
            }
        }
    }

    // Calls every kept handler once more, then lets them go.
    void fireStale() {
        for (auto* h : staleFds) h->onFDIsSet(-1);
        for (auto* h : staleTimers) h->onTimer();
        dropStale();
    }
    void dropStale() {
        for (auto* h : staleFds) h->release();
        for (auto* h : staleTimers) h->release();
        staleFds.clear();
        staleTimers.clear();
    }

    // A tick that takes longer than this drew and showed a frame (one that
    // finds nothing changed returns in microseconds).
    static constexpr std::chrono::microseconds kDrawnTick{300};
    struct Timer {
        Linux::ITimerHandler* handler;
        Linux::TimerInterval ms;
        Clock::time_point last;
        Clock::duration busy{};  // time spent in the handler
        long ticks = 0;
        long drawnTicks = 0;
    };
    std::vector<std::pair<Linux::IEventHandler*, int>> fds;
    std::vector<Timer> timers;
    std::vector<Linux::IEventHandler*> staleFds;
    std::vector<Linux::ITimerHandler*> staleTimers;
    // The host window's child count at each unregistration (with `host` set).
    std::vector<std::size_t> childrenAtUnregister;
    HostWindow* host = nullptr;
    bool keepUnregistered = false;
    int refs = 1;

private:
    bool stillRegistered(Linux::IEventHandler* h) const {
        for (const auto& f : fds)
            if (f.first == h) return true;
        return false;
    }
    void noteUnregister() {
        if (host != nullptr) childrenAtUnregister.push_back(host->children().size());
    }
};

// Grants every resize by answering with onSize, as hosts do.
class Frame : public IPlugFrame {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (sameId(iid, Linux::IRunLoop_iid)) return loop->queryInterface(iid, obj);
        if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, IPlugFrame_iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 2; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override {
        ++resizes;
        lastWidth = r->getWidth();
        lastHeight = r->getHeight();
        view->onSize(r);
        return kResultTrue;
    }
    PollRunLoop* loop = nullptr;
    int resizes = 0;
    int lastWidth = 0;
    int lastHeight = 0;
};

// Processes 256-frame blocks at 48 kHz on its own thread, paced as a sound
// card would, until destroyed; automates the dry/wet mix through the blocks'
// parameter changes; counts the blocks, any output that is not finite, and
// the thread's processor time.
class AudioThread {
public:
    explicit AudioThread(Plugin& plug) : plug_(plug), thread_([this] { run(); }) {}
    ~AudioThread() { stop(); }
    void stop() {
        if (!thread_.joinable()) return;
        stop_.store(true);
        thread_.join();
    }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    long blocks() const { return blocks_.load(); }
    long nonFinite() const { return nonFinite_.load(); }
    // Processor seconds the thread used so far (all of them once stopped).
    double cpuSecondsNow() {
        clockid_t clock{};
        if (!thread_.joinable() || pthread_getcpuclockid(thread_.native_handle(), &clock) != 0)
            return cpuSeconds_.load();
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }

private:
    static constexpr Vst::ParamID kMixId = 11;
    void run() {
        Block<float> block(256, 2, 2);
        const auto period = std::chrono::microseconds(256 * 1000000 / 48000);
        auto due = Clock::now();
        for (long n = 0; !stop_.load(); ++n) {
            block.fillInput(static_cast<int>(n % 64));
            ValueQueue mix(kMixId, {{0, 0.25 + 0.5 * static_cast<double>(n % 50) / 50.0}});
            ParamChanges changes;
            changes.add(&mix);
            block.data.inputParameterChanges = &changes;
            plug_.processor->process(block.data);
            block.data.inputParameterChanges = nullptr;
            for (const auto& channel : block.out)
                for (float s : channel)
                    if (!std::isfinite(s)) nonFinite_.fetch_add(1);
            blocks_.fetch_add(1);
            due += period;
            std::this_thread::sleep_until(due);
        }
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        cpuSeconds_.store(static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec));
    }
    Plugin& plug_;
    std::atomic<bool> stop_{false};
    std::atomic<long> blocks_{0};
    std::atomic<long> nonFinite_{0};
    std::atomic<double> cpuSeconds_{0.0};
    std::thread thread_;
};

// Entries of a /proc/self folder (open descriptors, threads).
inline int countEntries(const char* folder) {
    int n = 0;
    if (DIR* d = opendir(folder)) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}
inline int openDescriptors() { return countEntries("/proc/self/fd") - 1; }  // less the one reading it
inline int threadCount() { return countEntries("/proc/self/task"); }
// The thread count once it has come back to `expected`, or after two seconds:
// a thread that has been told to end can still be listed for a moment after
// its join returns (more so on a loaded or sanitised run); one that stays is
// a leak.
inline int threadCountSettledAt(int expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int n = threadCount();
    while (n != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = threadCount();
    }
    return n;
}

// Processor seconds the whole process used so far.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace vst3test
