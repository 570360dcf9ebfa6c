/*
 * Rations picture starts among the editors of a process. A caller asks mayStart, reports with
 * started once it begins, and calls forget when it goes away. One mutex guards the entry list, and
 * stale entries drop out at the next question.
 */
#include "ui/visualiser/picture_budget.h"

#include <algorithm>

namespace brunmoor::ui {

PictureBudget& PictureBudget::shared() {
    static PictureBudget budget;
    return budget;
}

void PictureBudget::pruneLocked(double nowSec) noexcept {
    // Written as a negation so that a NaN difference removes the entry too.
    std::erase_if(entries_, [nowSec](const Entry& e) { return !(nowSec - e.lastStart < kActiveSeconds); });
}

bool PictureBudget::mayStart(const void* who, double nowSec) noexcept {
    std::lock_guard lock(mutex_);
    pruneLocked(nowSec);
    const auto own = std::find_if(entries_.begin(), entries_.end(), [who](const Entry& e) { return e.who == who; });
    const int editors = static_cast<int>(entries_.size()) + (own == entries_.end() ? 1 : 0);
    if (editors <= kFullRateEditors || own == entries_.end()) return true;
    const double interval = static_cast<double>(editors) / kPicturesPerSecond;
    // Eight editors give an interval of 8 / 240 = 33.3 ms, so a start is allowed from 25 ms on.
    return nowSec - own->lastStart >= (1.0 - kEarlyShare) * interval;
}

void PictureBudget::started(const void* who, double nowSec) noexcept {
    std::lock_guard lock(mutex_);
    const auto own = std::find_if(entries_.begin(), entries_.end(), [who](const Entry& e) { return e.who == who; });
    if (own != entries_.end()) {
        own->lastStart = nowSec;
        return;
    }
    try {
        entries_.push_back({who, nowSec});
    } catch (...) {
    }
}

void PictureBudget::forget(const void* who) noexcept {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [who](const Entry& e) { return e.who == who; });
}

}  // namespace brunmoor::ui
