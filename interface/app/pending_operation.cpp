/*
 * Turns a controller future into a PendingOperation that QML can observe: a QFutureWatcher
 * parented to the operation waits for the future, outcome converts its end into an (ok, message)
 * pair, and complete stores that pair, emits finished and schedules the object's deletion. failure
 * skips the future and completes through a queued call, so its signal also arrives only after the
 * caller has returned.
 */
#include "interface/app/pending_operation.h"

#include <QFutureWatcher>
#include <QMetaObject>

#include <exception>

namespace kelvo::ui {
namespace {

// Rethrowing recovers the exception's type; anything not derived from std::exception gets a fixed
// text.
QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("The operation failed.");
    }
}

// Resolves a finished future into (ok, message) without letting it throw.
template <typename T>
std::pair<bool, QString> outcome(QFuture<T> future) {
    try {
        // Runs only after the watcher reports finished, so it does not block; a failed future's
        // exception surfaces from these calls and is caught below.
        future.waitForFinished();
        if (future.isCanceled())
            return {false, QStringLiteral("The operation was cancelled.")};
        if constexpr (std::is_void_v<T>)
            return {true, QString()};
        else
            return {true, future.result()};
    } catch (...) {
        return {false, failureText(std::current_exception())};
    }
}

template <typename T>
void watch(PendingOperation* operation, QFuture<T> future, const std::function<void(bool, QString)>& complete) {
    // Parented to the operation, the watcher is deleted with it, and because the operation is the
    // connection's context the handler never runs once it is gone.
    auto* watcher = new QFutureWatcher<T>(operation);
    QObject::connect(watcher, &QFutureWatcherBase::finished, operation, [watcher, complete] {
        const auto [ok, message] = outcome(watcher->future());
        complete(ok, message);
    });
    watcher->setFuture(future);
}

} // namespace

PendingOperation::PendingOperation(QObject* owner) : QObject(owner) {}

void PendingOperation::complete(bool ok, const QString& message) {
    done_ = true;
    ok_ = ok;
    message_ = message;
    emit finished(ok, message);
    deleteLater();
}

PendingOperation* PendingOperation::track(QFuture<void> future, QObject* owner) {
    auto* operation = new PendingOperation(owner);
    watch(operation, std::move(future), [operation](bool ok, const QString& m) { operation->complete(ok, m); });
    return operation;
}

PendingOperation* PendingOperation::track(QFuture<QString> future, QObject* owner) {
    auto* operation = new PendingOperation(owner);
    watch(operation, std::move(future), [operation](bool ok, const QString& m) { operation->complete(ok, m); });
    return operation;
}

PendingOperation* PendingOperation::failure(const QString& error, QObject* owner) {
    auto* operation = new PendingOperation(owner);
    QMetaObject::invokeMethod(
        operation, [operation, error] { operation->complete(false, error); }, Qt::QueuedConnection);
    return operation;
}

} // namespace kelvo::ui
