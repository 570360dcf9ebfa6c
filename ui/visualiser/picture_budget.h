#pragma once
// The visualisers of one process share a picture rate. A picture costs the
// workers a few milliseconds, so while many editors show audio at once (a
// DAW session often has eight open) each starts pictures less often: up to
// kFullRateEditors render on every frame, more share kPicturesPerSecond
// between them (eight get 30 each). An editor counts while it started a
// picture within the last kActiveSeconds, so stopped or hidden editors leave
// the others their full rate.
//
// UI threads only; the lock is held for a short scan of a few entries.

#include <mutex>
#include <vector>

namespace brunmoor::ui {

class PictureBudget {
public:
    static constexpr int kFullRateEditors = 4;
    static constexpr double kPicturesPerSecond = 240.0;
    static constexpr double kActiveSeconds = 1.0;
    // A frame clock ticks a little early or late: a picture may start this
    // share of its interval early rather than wait a whole frame more.
    static constexpr double kEarlyShare = 0.25;

    // The process's budget.
    static PictureBudget& shared();

    // `who` may start a picture at `nowSec` (one clock for every caller).
    bool mayStart(const void* who, double nowSec) noexcept;
    // `who` started one (without memory to note it, it simply does not count).
    void started(const void* who, double nowSec) noexcept;
    // `who` is gone.
    void forget(const void* who) noexcept;

private:
    struct Entry {
        const void* who;
        double lastStart;
    };
    void pruneLocked(double nowSec) noexcept;

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace brunmoor::ui
