#pragma once

#include "engine/protocol/clock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace kelvo::device {

// Lets the timer thread sleep until the earliest deadline of any peer
// instead of polling: arming a deadline before the one it sleeps until
// wakes it early. Arming a later deadline costs one atomic load, so the
// packet paths may arm freely.
class TimerAlarm {
public:
    // A deadline was set; wakes the sleeper if it comes first.
    void armed(wg::Nanos deadline) noexcept;
    // Call before reading the deadlines: whatever is armed from here on is
    // remembered, so nothing armed during the reading is missed.
    void beginScan();
    // Sleeps until the earlier of `next` and anything armed since
    // beginScan() has passed on `clock`. False once stopped.
    bool sleepUntilDue(std::optional<wg::Nanos> next, const wg::Clock& clock);
    void stop();

private:
    static constexpr wg::Nanos kNever = wg::Nanos::max();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<wg::Nanos> earliest_{kNever};
    bool stopping_ = false;
};

} // namespace kelvo::device
