#include "engine/device/timer_alarm.h"

namespace kelvo::device {

void TimerAlarm::armed(wg::Nanos deadline) noexcept
{
    if (deadline >= earliest_.load(std::memory_order_acquire))
        return;
    {
        std::lock_guard lock(mutex_);
        if (deadline >= earliest_.load(std::memory_order_relaxed))
            return;
        earliest_.store(deadline, std::memory_order_release);
    }
    wake_.notify_one();
}

void TimerAlarm::beginScan()
{
    std::lock_guard lock(mutex_);
    earliest_.store(kNever, std::memory_order_release);
}

bool TimerAlarm::sleepUntilDue(std::optional<wg::Nanos> next, const wg::Clock& clock)
{
    std::unique_lock lock(mutex_);
    if (next && *next < earliest_.load(std::memory_order_relaxed))
        earliest_.store(*next, std::memory_order_release);
    for (;;) {
        if (stopping_)
            return false;
        const wg::Nanos deadline = earliest_.load(std::memory_order_relaxed);
        if (deadline == kNever) {
            wake_.wait(lock);
            continue;
        }
        const wg::Nanos now = clock.monotonic();
        if (deadline <= now)
            return true;
        wake_.wait_for(lock, deadline - now);
    }
}

void TimerAlarm::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

} // namespace kelvo::device
