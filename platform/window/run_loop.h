#pragma once
// Run loops: file descriptors, repeating timers and work posted from any
// thread, all run on one thread (the UI thread). Three kinds:
//   PollRunLoop   the application's own loop over poll(2)
//   ManualRunLoop tests: time moves only when told, descriptors fire on demand
//   Vst3RunLoop   the host's Steinberg::Linux::IRunLoop (vst3_run_loop.h,
//                 compiled only where the VST3 headers are)
// Time comes from a Clock: the monotonic clock, or a manual one in tests.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace brunmoor::platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual double nowSeconds() const = 0;
};

// CLOCK_MONOTONIC: never jumps with the wall clock.
class MonotonicClock final : public Clock {
public:
    double nowSeconds() const override;
};
const Clock& monotonicClock();

// Moves only when told to; never backwards.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 0.0) : now_(start) {}
    double nowSeconds() const override { return now_; }
    void advance(double seconds) {
        if (seconds > 0.0) {
            now_ += seconds;
        }
    }
    void advanceTo(double t) {
        if (t > now_) {
            now_ = t;
        }
    }

private:
    double now_;
};

class RunLoop {
public:
    using Handle = std::uint64_t;  // 0 is no handle
    using Task = std::function<void()>;

    virtual ~RunLoop() = default;
    // onReadable runs whenever fd is readable (or hung up) until cancelled.
    virtual Handle watchFd(int fd, Task onReadable) = 0;
    // onTick runs every intervalSeconds until cancelled (intervals below
    // 1 ms are raised to 1 ms).
    virtual Handle startTimer(double intervalSeconds, Task onTick) = 0;
    // Ends a watch or timer; safe from inside its own callback. Unknown or
    // already cancelled handles are ignored.
    virtual void cancel(Handle handle) = 0;
    // From any thread: runs the task on the loop's thread soon, in order.
    virtual void post(Task task) = 0;
    virtual const Clock& clock() const = 0;
};

// Work posted from other threads, waiting for the loop's thread. An eventfd
// turns a post into a readable descriptor so a sleeping loop wakes.
class PostQueue {
public:
    PostQueue();
    ~PostQueue();
    PostQueue(const PostQueue&) = delete;
    PostQueue& operator=(const PostQueue&) = delete;

    void push(RunLoop::Task task);  // any thread
    void runAll();                   // the loop's thread
    int wakeFd() const { return wakeFd_; }

private:
    std::mutex mutex_;
    std::vector<RunLoop::Task> tasks_;
    int wakeFd_ = -1;
};

// Descriptor watches and timers of the loops that keep their own tables.
class RunLoopTable {
public:
    // Tasks are shared so a callback that cancels itself keeps running.
    struct Watch {
        int fd;
        std::shared_ptr<RunLoop::Task> task;
    };
    struct Timer {
        double interval;
        double due;
        std::shared_ptr<RunLoop::Task> task;
    };

    RunLoop::Handle addWatch(int fd, RunLoop::Task task);
    RunLoop::Handle addTimer(double interval, double now, RunLoop::Task task);
    void cancel(RunLoop::Handle handle);
    // The earliest due time, or a negative value with no timers.
    double nextDue() const;
    // Runs the watches of fd (in registration order).
    void fireFd(int fd);
    // Runs each timer due at `now` once; a timer that fell behind skips the
    // missed ticks rather than running them in a burst.
    void fireDueTimers(double now);

    const std::map<RunLoop::Handle, Watch>& watches() const { return watches_; }
    std::size_t timerCount() const { return timers_.size(); }

private:
    RunLoop::Handle next_ = 1;
    std::map<RunLoop::Handle, Watch> watches_;
    std::map<RunLoop::Handle, Timer> timers_;
};

// The application's loop: poll(2) over the watched descriptors and the post
// queue, sleeping until the next timer is due.
class PollRunLoop final : public RunLoop {
public:
    explicit PollRunLoop(const Clock& clock = monotonicClock());

    Handle watchFd(int fd, Task onReadable) override;
    Handle startTimer(double intervalSeconds, Task onTick) override;
    void cancel(Handle handle) override;
    void post(Task task) override;
    const Clock& clock() const override { return clock_; }

    // Waits at most maxWaitSeconds for something to do, then does it.
    void runOnce(double maxWaitSeconds);
    // Runs until quit() (from any thread, or from a callback).
    void run();
    void quit();

private:
    const Clock& clock_;
    RunLoopTable table_;
    PostQueue posts_;
    std::atomic<bool> quit_{false};
};

// Tests: nothing runs by itself. advance() moves the clock and fires the
// timers due on the way in order; fdReadable() fires a descriptor's watches;
// runPosted() runs posted work.
class ManualRunLoop final : public RunLoop {
public:
    explicit ManualRunLoop(double start = 0.0) : clock_(start) {}

    Handle watchFd(int fd, Task onReadable) override { return table_.addWatch(fd, std::move(onReadable)); }
    Handle startTimer(double intervalSeconds, Task onTick) override;
    void cancel(Handle handle) override { table_.cancel(handle); }
    void post(Task task) override { posts_.push(std::move(task)); }
    const Clock& clock() const override { return clock_; }

    void advance(double seconds);
    void fdReadable(int fd) { table_.fireFd(fd); }
    void runPosted() { posts_.runAll(); }

    std::size_t watchCount() const { return table_.watches().size(); }
    std::size_t timerCount() const { return table_.timerCount(); }

private:
    ManualClock clock_;
    RunLoopTable table_;
    PostQueue posts_;
};

}  // namespace brunmoor::platform
