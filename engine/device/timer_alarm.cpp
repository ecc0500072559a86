/*
 * Keeps the earliest armed deadline in one atomic that armed() only lowers and beginScan() resets
 * to kNever. The timer thread sleeps on a boot-clock timerfd plus a waker, and after every wakeup
 * re-reads that deadline and the stop flag, so a deadline lowered mid-sleep takes effect on the
 * next pass.
 */
#include "engine/device/timer_alarm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace kelvo::device {

TimerAlarm::TimerAlarm() : timer_(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK)) {}

bool TimerAlarm::lowerTo(wg::Nanos deadline) noexcept
{
    wg::Nanos current = earliest_.load(std::memory_order_acquire);
    // On failure compare_exchange_weak reloads current; the loop ends once another thread has
    // stored a deadline no later than this one.
    while (deadline < current) {
        if (earliest_.compare_exchange_weak(current, deadline, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void TimerAlarm::armed(wg::Nanos deadline) noexcept
{
    if (lowerTo(deadline))
        waker_.wake();
}

void TimerAlarm::beginScan() noexcept { earliest_.store(kNever, std::memory_order_release); }

bool TimerAlarm::sleepUntilDue(std::optional<wg::Nanos> next, const wg::Clock& clock)
{
    if (next)
        lowerTo(*next);
    for (;;) {
        if (stopping_.load(std::memory_order_acquire))
            return false;
        const wg::Nanos deadline = earliest_.load(std::memory_order_acquire);
        const wg::Nanos now = clock.monotonic();
        if (deadline != kNever && deadline <= now)
            return true;
        // The boot-clock timer, or the poll timeout (which stands still
        // while suspended) should the timer be missing.
        int timeoutMs = -1;
        itimerspec spec{}; // all zero disarms: sleep until woken
        if (deadline != kNever) {
            const wg::Nanos left = deadline - now;
            spec.it_value.tv_sec = time_t(left.count() / 1'000'000'000);
            spec.it_value.tv_nsec = long(left.count() % 1'000'000'000);
            // Example: 1.5 ms left sets 0 s and 1,500,000 ns on the timer and rounds the fallback
            // poll timeout up to 2 ms, so it does not expire short of the deadline.
            timeoutMs = int(std::min<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT32_MAX));
        }
        const bool timed = timer_.valid() && ::timerfd_settime(timer_.get(), 0, &spec, nullptr) == 0;
        pollfd fds[2] = {{timed ? timer_.get() : -1, POLLIN, 0}, {waker_.fd(), POLLIN, 0}};
        // With a working timer poll waits without timeout; poll ignores a descriptor of -1,
        // leaving only the waker.
        if (::poll(fds, 2, timed ? -1 : timeoutMs) < 0 && errno != EINTR)
            continue;
        if (fds[0].revents & POLLIN) {
            uint64_t expirations = 0;
            // Reading drains the expiration count so the timerfd stops reporting readable.
            [[maybe_unused]] auto n = ::read(timer_.get(), &expirations, sizeof expirations);
        }
        // Whatever woke us is in earliest_ or stopping_, read again above.
        if (fds[1].revents & POLLIN)
            waker_.reset();
    }
}

void TimerAlarm::stop() noexcept
{
    // Stored before waking so the loop's first check after the wakeup sees it.
    stopping_.store(true, std::memory_order_release);
    waker_.wake();
}

} // namespace kelvo::device
