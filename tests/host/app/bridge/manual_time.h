#pragma once

#include "clock.h"

#include <functional>
#include <memory>
#include <vector>

namespace kelvo::bridge::testing {

// A clock and timers that move only when the test advances time. Due timers
// and delayed calls run in time order, each seeing the clock at its due time.
class ManualTime final : public Clock, public TimerFactory {
public:
    explicit ManualTime(qint64 startMs = 1'765'000'000'000) : nowMs_(startMs) {}

    qint64 nowMs() const override { return nowMs_; }
    std::unique_ptr<RepeatingTimer> repeating(int intervalMs, std::function<void()> tick) override;
    void callLater(int delayMs, std::function<void()> call) override;

    void advance(qint64 ms);
    int liveTimers() const;
    int timersCreated() const { return timersCreated_; }

private:
    struct Entry {
        qint64 dueMs;
        qint64 intervalMs; // 0 for a one-shot call
        std::function<void()> run;
        bool alive = true;
        qint64 order;
    };
    class Timer;

    qint64 nowMs_;
    qint64 nextOrder_ = 0;
    int timersCreated_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace kelvo::bridge::testing
