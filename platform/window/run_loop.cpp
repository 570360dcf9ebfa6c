/*
 * Runs descriptor callbacks, repeating timers and posted tasks on one thread. Both loops here keep
 * watches and timers in a RunLoopTable and posted work in a PostQueue. They differ in what drives
 * them: PollRunLoop sleeps in poll() until a descriptor, a post or the next due time, while
 * ManualRunLoop moves its own clock. Only the post queue is locked, so the table belongs to the
 * loop's thread.
 */
#include "platform/window/run_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace brunmoor::platform {

namespace {
constexpr double kMinTimerInterval = 0.001;

// NaN and infinities become 1 ms too. The lower bound keeps a due time moving forward after each
// tick; with a zero interval, ManualRunLoop::advance() would never get past it.
double sanitizeInterval(double seconds) {
    return std::isfinite(seconds) ? std::max(seconds, kMinTimerInterval) : kMinTimerInterval;
}
}  // namespace

double MonotonicClock::nowSeconds() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

const Clock& monotonicClock() {
    static const MonotonicClock clock;
    return clock;
}

// ---------------------------------------------------------------------------

PostQueue::PostQueue() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PostQueue::~PostQueue() {
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

void PostQueue::push(RunLoop::Task task) {
    {
        // The task is queued before the descriptor is signalled, so a loop that wakes finds it.
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        // A full counter still leaves the descriptor readable; nothing to do.
        [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
    }
}

void PostQueue::runAll() {
    if (wakeFd_ >= 0) {
        std::uint64_t count = 0;
        // Drained before the tasks are taken: the other way round, a push in between could lose
        // its wake-up and leave its task waiting. The descriptor is non-blocking, so this returns
        // at once when nothing was posted.
        [[maybe_unused]] const ssize_t n = read(wakeFd_, &count, sizeof count);
    }
    std::vector<RunLoop::Task> tasks;
    {
        std::lock_guard lock(mutex_);
        // Tasks run outside the lock, so one may post another without deadlock; that one waits for
        // the next runAll().
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) {
        if (task) {
            task();
        }
    }
}

// ---------------------------------------------------------------------------

RunLoop::Handle RunLoopTable::addWatch(int fd, RunLoop::Task task) {
    if (fd < 0 || !task) {
        return 0;
    }
    const RunLoop::Handle h = next_++;
    watches_.emplace(h, Watch{fd, std::make_shared<RunLoop::Task>(std::move(task))});
    return h;
}

RunLoop::Handle RunLoopTable::addTimer(double interval, double now, RunLoop::Task task) {
    if (!task) {
        return 0;
    }
    interval = sanitizeInterval(interval);
    const RunLoop::Handle h = next_++;
    timers_.emplace(h, Timer{interval, now + interval, std::make_shared<RunLoop::Task>(std::move(task))});
    return h;
}

void RunLoopTable::cancel(RunLoop::Handle handle) {
    // Watches and timers draw handles from one counter, so a handle is in at most one of the maps.
    watches_.erase(handle);
    timers_.erase(handle);
}

double RunLoopTable::nextDue() const {
    double due = -1.0;
    for (const auto& [h, t] : timers_) {
        if (due < 0.0 || t.due < due) {
            due = t.due;
        }
    }
    return due;
}

void RunLoopTable::fireFd(int fd) {
    // Callbacks may add or cancel watches, so they run from a copied list and not while walking
    // the map. The copy also keeps a task alive when it cancels itself.
    std::vector<std::shared_ptr<RunLoop::Task>> tasks;
    for (const auto& [h, w] : watches_) {
        if (w.fd == fd) {
            tasks.push_back(w.task);
        }
    }
    for (auto& task : tasks) {
        // A watch cancelled by an earlier callback of this round is skipped.
        if (task.use_count() > 1) {
            (*task)();
        }
    }
}

void RunLoopTable::fireDueTimers(double now) {
    std::vector<std::shared_ptr<RunLoop::Task>> tasks;
    for (auto& [h, t] : timers_) {
        if (t.due <= now) {
            // Adding to the old due time keeps the rhythm free of drift. With interval 1 and due
            // 5, a call at 5.25 gives 6; a call at 7.5 also gives 6, which has passed, so the next
            // due becomes 8.5.
            t.due += t.interval;
            if (t.due <= now) {
                t.due = now + t.interval;
            }
            tasks.push_back(t.task);
        }
    }
    for (auto& task : tasks) {
        // A count of 1 means an earlier tick cancelled this timer and only the local list still
        // holds it.
        if (task.use_count() > 1) {
            (*task)();
        }
    }
}

// ---------------------------------------------------------------------------

PollRunLoop::PollRunLoop(const Clock& clock) : clock_(clock) {}

RunLoop::Handle PollRunLoop::watchFd(int fd, Task onReadable) { return table_.addWatch(fd, std::move(onReadable)); }

RunLoop::Handle PollRunLoop::startTimer(double intervalSeconds, Task onTick) {
    return table_.addTimer(intervalSeconds, clock_.nowSeconds(), std::move(onTick));
}

void PollRunLoop::cancel(Handle handle) { table_.cancel(handle); }

void PollRunLoop::post(Task task) { posts_.push(std::move(task)); }

void PollRunLoop::runOnce(double maxWaitSeconds) {
    // A wait that is not finite becomes 0, so infinity polls without sleeping.
    double wait = std::isfinite(maxWaitSeconds) ? std::max(maxWaitSeconds, 0.0) : 0.0;
    const double due = table_.nextDue();
    if (due >= 0.0) {
        wait = std::min(wait, std::max(due - clock_.nowSeconds(), 0.0));
    }
    std::vector<pollfd> fds;
    fds.push_back({posts_.wakeFd(), POLLIN, 0});
    for (const auto& entry : table_.watches()) {
        const int fd = entry.second.fd;
        // Each descriptor is polled once however many watches it has, because fireFd() runs them
        // all; a duplicate would run them twice.
        if (std::none_of(fds.begin(), fds.end(), [fd](const pollfd& p) { return p.fd == fd; })) {
            fds.push_back({fd, POLLIN, 0});
        }
    }
    // Round up so a timer is never woken for a fraction of a millisecond early.
    const int timeoutMs = int(std::min(std::ceil(wait * 1000.0), 60'000.0));
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready > 0) {
        for (const pollfd& p : fds) {
            // Tests for any event, not just POLLIN, so hang-ups and errors reach the watch as
            // well.
            if (p.revents == 0) {
                continue;
            }
            if (p.fd == posts_.wakeFd()) {
                posts_.runAll();
            } else {
                table_.fireFd(p.fd);
            }
        }
    }
    table_.fireDueTimers(clock_.nowSeconds());
}

void PollRunLoop::run() {
    quit_.store(false);
    while (!quit_.load()) {
        runOnce(60.0);
    }
}

void PollRunLoop::quit() {
    quit_.store(true);
    posts_.push({});  // wakes the poll
}

// ---------------------------------------------------------------------------

RunLoop::Handle ManualRunLoop::startTimer(double intervalSeconds, Task onTick) {
    return table_.addTimer(intervalSeconds, clock_.nowSeconds(), std::move(onTick));
}

void ManualRunLoop::advance(double seconds) {
    if (!(seconds > 0.0)) {
        table_.fireDueTimers(clock_.nowSeconds());
        return;
    }
    // From 0 with a 0.5 s timer, advance(1.2) ticks at 0.5 and 1.0, then leaves the clock at 1.2.
    const double end = clock_.nowSeconds() + seconds;
    // Step from due time to due time so every tick on the way runs, in order.
    for (;;) {
        const double due = table_.nextDue();
        if (due < 0.0 || due > end) {
            break;
        }
        clock_.advanceTo(due);
        table_.fireDueTimers(clock_.nowSeconds());
    }
    clock_.advanceTo(end);
}

}  // namespace brunmoor::platform
