#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace kelvo::bridge {

// Wall-clock time in milliseconds since 1970-01-01 UTC.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
};

// A repeating timer; it stops for good when invalidated or destroyed.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void invalidate() = 0;
};

// Timers and delayed calls on the main thread's event loop.
class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<RepeatingTimer> repeating(int intervalMs, std::function<void()> tick) = 0;
    virtual void callLater(int delayMs, std::function<void()> call) = 0;
};

} // namespace kelvo::bridge
