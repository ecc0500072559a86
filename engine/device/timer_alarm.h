#pragma once

#include "engine/io/unique_fd.h"
#include "engine/io/waker.h"
#include "engine/protocol/clock.h"

#include <atomic>
#include <optional>

namespace kelvo::device {

// Lets the timer thread sleep until the earliest deadline of any peer
// instead of polling: arming a deadline before the one it sleeps until
// wakes it early. Arming a later deadline costs one atomic load, so the
// packet paths may arm freely.
//
// The sleep runs on a boot-clock timer, like the engine's clock: a
// deadline that passes while the machine is suspended fires on resume.
class TimerAlarm {
public:
    TimerAlarm();

    // A deadline was set; wakes the sleeper if it comes first.
    void armed(wg::Nanos deadline) noexcept;
    // Call before reading the deadlines: whatever is armed from here on is
    // remembered, so nothing armed during the reading is missed.
    void beginScan() noexcept;
    // Sleeps until the earlier of `next` and anything armed since
    // beginScan() has passed on `clock`. False once stopped.
    bool sleepUntilDue(std::optional<wg::Nanos> next, const wg::Clock& clock);
    void stop() noexcept;

private:
    static constexpr wg::Nanos kNever = wg::Nanos::max();
    // Moves the earliest deadline down to `deadline`; true if it did.
    bool lowerTo(wg::Nanos deadline) noexcept;

    std::atomic<wg::Nanos> earliest_{kNever};
    std::atomic<bool> stopping_{false};
    io::UniqueFd timer_;
    io::Waker waker_;
};

} // namespace kelvo::device
