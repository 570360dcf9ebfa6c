/*
 * Runs tiled jobs on a few background threads. submit resets a job's counters and queues it,
 * workers claim tiles of the front job through an atomic counter, and withdraw pulls a job out and
 * waits until no worker holds it. The mutex guards the queue and the stop flag. A job must outlive
 * its run: until it is idle or withdraw has returned.
 */
#include "ui/visualiser/render_worker_pool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace brunmoor::ui {

namespace {

// Below the host's audio and UI threads: a late picture is harmless, a late
// audio block is not.
constexpr int kWorkerNiceness = 10;

void lowerThisThreadsPriority() noexcept {
    // On Linux a nice value belongs to one thread, so passing this thread's id leaves the host's
    // threads as they are.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, kWorkerNiceness);  // best effort
}

}  // namespace

std::shared_ptr<VisualiserWorkerPool> VisualiserWorkerPool::shared() noexcept {
    static std::mutex mutex;
    static std::weak_ptr<VisualiserWorkerPool> current;
    std::lock_guard lock(mutex);
    if (auto pool = current.lock()) return pool;
    // hardware_concurrency may return 0; the clamp then lifts -1 to one worker.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    auto pool = create(std::clamp(cores - 1, 1, kMaxWorkers));
    current = pool;
    return pool;
}

std::shared_ptr<VisualiserWorkerPool> VisualiserWorkerPool::create(int workers, const ThreadStarter& start) noexcept {
    try {
        std::shared_ptr<VisualiserWorkerPool> pool(new VisualiserWorkerPool());
        workers = std::clamp(workers, 1, kMaxWorkers);
        for (int i = 0; i < workers; ++i) {
            // The body holds a bare pointer: an owning one would keep the pool alive from its own
            // threads, and the destructor that joins them would not run.
            auto body = [p = pool.get()] {
                lowerThisThreadsPriority();
                p->workerLoop();
            };
            try {
                pool->threads_.push_back(start ? start(body) : std::thread(body));
            } catch (...) {
                break;  // run with the workers that did start
            }
        }
        if (pool->threads_.empty()) return nullptr;
        return pool;
    } catch (...) {
        return nullptr;
    }
}

VisualiserWorkerPool::~VisualiserWorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

bool VisualiserWorkerPool::submit(VisualiserJob& job, int tileCount) noexcept {
    if (tileCount <= 0 || !job.idle()) return false;
    job.tileCount_ = tileCount;
    job.next_.store(0, std::memory_order_relaxed);
    job.done_.store(0, std::memory_order_relaxed);
    job.withdrawn_.store(false, std::memory_order_relaxed);
    try {
        std::lock_guard lock(mutex_);
        queue_.push_back(&job);
    } catch (...) {
        job.done_.store(tileCount, std::memory_order_release);  // never queued: idle again
        return false;
    }
    wake_.notify_all();
    return true;
}

void VisualiserWorkerPool::withdraw(VisualiserJob& job) noexcept {
    job.withdrawn_.store(true, std::memory_order_release);
    {
        std::lock_guard lock(mutex_);
        queue_.erase(std::remove(queue_.begin(), queue_.end(), &job), queue_.end());
    }
    while (job.active_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void VisualiserWorkerPool::workerLoop() noexcept {
    for (;;) {
        VisualiserJob* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = queue_.front();
            // Counted under the lock, so that withdraw, having removed the job, sees each worker
            // still holding it.
            job->active_.fetch_add(1, std::memory_order_acq_rel);
        }
        for (;;) {
            const int tile = job->next_.fetch_add(1, std::memory_order_relaxed);
            if (tile >= job->tileCount_) break;
            if (!job->withdrawn_.load(std::memory_order_acquire)) job->runTile(tile);
            // fetch_add returns the old count, so just one worker sees the last tile complete.
            if (job->done_.fetch_add(1, std::memory_order_acq_rel) + 1 == job->tileCount_ &&
                !job->withdrawn_.load(std::memory_order_acquire))
                job->finished();
        }
        std::lock_guard lock(mutex_);
        // The first worker to run out of tiles removes the job. This comes before active_ drops,
        // or the job could look idle and be queued again while its old entry remains.
        if (!queue_.empty() && queue_.front() == job) queue_.pop_front();
        job->active_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

}  // namespace brunmoor::ui
