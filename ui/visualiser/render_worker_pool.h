#pragma once
// The process's visualiser workers: at most four low-priority threads shared
// by every open editor. Each queued job hands out its tiles through an atomic
// counter; the workers take jobs in the order they came. The pool starts with
// the first editor that asks for it and its threads are joined when the last
// holder lets go, so none is left running when a host unloads the plug-in.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brunmoor::ui {

// A piece of work cut into tiles. Workers call runTile once for each tile
// 0..tileCount-1 (any order, any thread) and then finished() once, on the
// thread that completed the last tile.
class VisualiserJob {
public:
    virtual ~VisualiserJob() = default;

    // Ready to be queued again: every tile done and no worker still holds it.
    bool idle() const noexcept {
        return active_.load(std::memory_order_acquire) == 0 &&
               done_.load(std::memory_order_acquire) == tileCount_;
    }

protected:
    virtual void runTile(int tile) noexcept = 0;
    virtual void finished() noexcept = 0;

private:
    friend class VisualiserWorkerPool;
    int tileCount_ = 0;
    std::atomic<int> next_{0};
    std::atomic<int> done_{0};
    std::atomic<int> active_{0};
    std::atomic<bool> withdrawn_{false};
};

class VisualiserWorkerPool {
public:
    static constexpr int kMaxWorkers = 4;

    // Starts a worker thread running `body`, or throws (std::system_error, as
    // std::thread does) when it cannot.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

    // The shared pool, started on first use with min(4, cores - 1) workers
    // (at least 1). Null when no worker could start.
    static std::shared_ptr<VisualiserWorkerPool> shared() noexcept;

    // A pool of its own with `workers` threads (1..4); null when none started.
    static std::shared_ptr<VisualiserWorkerPool> create(int workers, const ThreadStarter& start = {}) noexcept;

    ~VisualiserWorkerPool();
    VisualiserWorkerPool(const VisualiserWorkerPool&) = delete;
    VisualiserWorkerPool& operator=(const VisualiserWorkerPool&) = delete;

    int workerCount() const noexcept { return static_cast<int>(threads_.size()); }

    // Queues an idle job with `tileCount` tiles (> 0). Returns false when the
    // job is not idle (the previous run is still going).
    bool submit(VisualiserJob& job, int tileCount) noexcept;

    // Takes the job out of the queue, skips its remaining tiles and waits for
    // the workers that hold it to let go (at most the tiles already running).
    void withdraw(VisualiserJob& job) noexcept;

private:
    VisualiserWorkerPool() = default;
    void workerLoop() noexcept;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<VisualiserJob*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace brunmoor::ui
