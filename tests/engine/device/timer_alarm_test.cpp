// The timer thread's sleep: until the earliest deadline, woken early only
// by an earlier one, never losing one armed while the deadlines are read.
#include "engine/device/timer_alarm.h"

#include <gtest/gtest.h>
#include <future>
#include <thread>

using namespace kelvo;
using namespace std::chrono_literals;

namespace {

const wg::Clock& clock() { return wg::SystemClock::instance(); }

TEST(TimerAlarm, EarlierDeadlineArmedWhileAsleepEndsTheSleepWhenItPasses)
{
    device::TimerAlarm alarm;
    alarm.beginScan();
    const wg::Nanos far = clock().monotonic() + 1h;
    auto sleeper = std::async(std::launch::async, [&] { return alarm.sleepUntilDue(far, clock()); });
    std::this_thread::sleep_for(20ms);
    // Later than what it sleeps for: no effect. Earlier: wakes it at that time.
    alarm.armed(far + 1h);
    const wg::Nanos soon = clock().monotonic() + 30ms;
    alarm.armed(soon);
    ASSERT_EQ(sleeper.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(sleeper.get());
    EXPECT_GE(clock().monotonic(), soon);
}

TEST(TimerAlarm, DeadlineArmedWhileTheDeadlinesAreReadIsKept)
{
    device::TimerAlarm alarm;
    alarm.beginScan();
    alarm.armed(clock().monotonic() - 1ms);
    // The reading found nothing (the peer's deadline was set after it was read).
    auto sleeper = std::async(std::launch::async, [&] { return alarm.sleepUntilDue(std::nullopt, clock()); });
    ASSERT_EQ(sleeper.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(sleeper.get());
}

TEST(TimerAlarm, StopEndsASleepWithNothingArmed)
{
    device::TimerAlarm alarm;
    alarm.beginScan();
    auto sleeper = std::async(std::launch::async, [&] { return alarm.sleepUntilDue(std::nullopt, clock()); });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(sleeper.wait_for(0s), std::future_status::timeout);
    alarm.stop();
    ASSERT_EQ(sleeper.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(sleeper.get());
}

} // namespace
