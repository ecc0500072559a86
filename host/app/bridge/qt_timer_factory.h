#pragma once

#include "clock.h"

namespace kelvo::bridge {

// Timers on the Qt event loop of the calling (main) thread.
class QtTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<RepeatingTimer> repeating(int intervalMs, std::function<void()> tick) override;
    void callLater(int delayMs, std::function<void()> call) override;
};

} // namespace kelvo::bridge
