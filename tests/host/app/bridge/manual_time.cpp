/*
 * Implements ManualTime's fake timers as shared entries in one list. repeating and callLater add
 * an entry due at the current time plus its delay. advance runs the due entries in time order. A
 * Timer handle marks its entry dead on invalidate or destruction, and advance then drops it.
 */
#include "manual_time.h"

#include <algorithm>

namespace kelvo::bridge::testing {

class ManualTime::Timer final : public RepeatingTimer {
public:
    explicit Timer(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Timer() override { invalidate(); }
    void invalidate() override { entry_->alive = false; }

private:
    std::shared_ptr<Entry> entry_;
};

std::unique_ptr<RepeatingTimer> ManualTime::repeating(int intervalMs, std::function<void()> tick) {
    // Each entry gets an increasing order value, so entries due at the same time run in the order
    // they were created.
    auto entry = std::make_shared<Entry>(Entry{nowMs_ + intervalMs, intervalMs, std::move(tick),
                                               true, nextOrder_++});
    entries_.push_back(entry);
    ++timersCreated_;
    return std::make_unique<Timer>(entry);
}

void ManualTime::callLater(int delayMs, std::function<void()> call) {
    entries_.push_back(
        std::make_shared<Entry>(Entry{nowMs_ + delayMs, 0, std::move(call), true, nextOrder_++}));
}

void ManualTime::advance(qint64 ms) {
    const qint64 target = nowMs_ + ms;
    for (;;) {
        // Dead entries are removed on every pass, including any a callback has just invalidated.
        std::erase_if(entries_, [](const auto& entry) { return !entry->alive; });
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a->dueMs != b->dueMs ? a->dueMs < b->dueMs : a->order < b->order;
        });
        if (next == entries_.end() || (*next)->dueMs > target)
            break;
        std::shared_ptr<Entry> entry = *next;
        nowMs_ = entry->dueMs;
        // A repeating entry is rescheduled before its callback runs. For example, a 100 ms timer
        // created at 0 and advanced by 250 runs at 100 and 200, and is left due at 300.
        if (entry->intervalMs > 0) {
            entry->dueMs += entry->intervalMs;
        } else {
            entry->alive = false;
        }
        // Copy: the callback may invalidate its own timer while it runs.
        std::function<void()> run = entry->run;
        run();
    }
    // The clock ends at the target even when nothing was due.
    nowMs_ = target;
}

int ManualTime::liveTimers() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) {
        return entry->alive && entry->intervalMs > 0;
    }));
}

} // namespace kelvo::bridge::testing
