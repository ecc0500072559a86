#pragma once
// Helpers for tests that run on the Qt event loop.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>

#include <functional>

namespace kelvo::testing {

inline constexpr int kDefaultWaitMs = 5000;

// Spins the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kDefaultWaitMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

template <typename T>
bool waitFor(const QFuture<T>& future, int timeoutMs = kDefaultWaitMs) {
    return waitUntil([&] { return future.isFinished(); }, timeoutMs);
}

// Lets every event that is already queued (and those it queues) run.
inline void drainEvents(int rounds = 5) {
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The message of the exception a finished future failed with; empty when it
// did not fail.
template <typename T>
std::string failureOf(QFuture<T> future) {
    try {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>) {
            if (future.resultCount() == 0)
                return "cancelled";
        }
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
    return {};
}

} // namespace kelvo::testing
