/*
 * Measures start-up when asked to. After the window's first swapped frame it prints a monotonic
 * timestamp, waits for the window to settle, prints resident memory and quits the application.
 */
#include "startupprobe.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {
constexpr auto kProbeVariable = "KELVO_STARTUP_PROBE";
constexpr int kSettleMs = 1500;

long long monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds are combined into one count: 2 s and 5 ns give 2000000005.
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // /proc files report no size, so read them whole instead of by line.
    const auto lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}
} // namespace

void installStartupProbe(QQuickWindow *window)
{
    if (qEnvironmentVariableIsEmpty(kProbeVariable))
        return;
    // The connection lives in a shared pointer that the handler captures, so the handler can
    // disconnect itself and print only once.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [connection] {
        std::printf("first-frame-monotonic-ns %lld\n", monotonicNanoseconds());
        std::fflush(stdout);
        QObject::disconnect(*connection);
        QTimer::singleShot(kSettleMs, [] {
            std::printf("resident-kb %lld\n", residentKilobytes());
            std::fflush(stdout);
            QGuiApplication::quit();
        });
    });
}
