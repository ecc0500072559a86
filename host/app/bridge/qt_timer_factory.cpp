/*
 * Implements the timer factory with precise QTimers: a repeating timer lives inside the returned
 * object and stops when invalidated or destroyed, and callLater uses a single-shot timer.
 */
#include "qt_timer_factory.h"

#include <QTimer>

namespace kelvo::bridge {
namespace {

class QtRepeatingTimer final : public RepeatingTimer {
public:
    QtRepeatingTimer(int intervalMs, std::function<void()> tick) {
        timer_.setInterval(intervalMs);
        timer_.setTimerType(Qt::PreciseTimer);
        // The timer is also the context object, so the tick connection ends when the owning object
        // is destroyed.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(tick));
        timer_.start();
    }
    void invalidate() override { timer_.stop(); }

private:
    QTimer timer_;
};

} // namespace

std::unique_ptr<RepeatingTimer> QtTimerFactory::repeating(int intervalMs,
                                                          std::function<void()> tick) {
    return std::make_unique<QtRepeatingTimer>(intervalMs, std::move(tick));
}

void QtTimerFactory::callLater(int delayMs, std::function<void()> call) {
    QTimer::singleShot(delayMs, Qt::PreciseTimer, std::move(call));
}

} // namespace kelvo::bridge
