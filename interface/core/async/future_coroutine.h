#pragma once
// Lets a function that returns QFuture<T> be written as a coroutine:
//
//   QFuture<int> Thing::work() {
//       const QString text = co_await store->getString("k");   // a QFuture<...>
//       co_return text.size();
//   }
//
// The returned future completes at co_return and fails with any exception
// that escapes the body. Every co_await of a QFuture suspends and resumes
// through the Qt event loop of the current thread, also when the awaited
// future has already finished, so code between two awaits never runs inside
// another caller's call. A failed awaited future rethrows its exception at
// the co_await; a cancelled one throws CancelledError.
//
// A coroutine that is a member function of a QObject is bound to that object:
// once the object is destroyed, the coroutine is not resumed again (its
// future then never finishes).

#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>

#include <concepts>
#include <coroutine>
#include <exception>
#include <stdexcept>
#include <type_traits>

namespace kelvo::async {

class CancelledError : public std::runtime_error {
  public:
    CancelledError() : std::runtime_error("The operation was cancelled.") {}
};

template <typename T>
class FutureAwaiter {
  public:
    FutureAwaiter(QFuture<T> future, QPointer<QObject> owner, bool bound)
        : future_(std::move(future)), owner_(std::move(owner)), bound_(bound) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        if (bound_ && !owner_)
            return;
        auto* watcher = new QFutureWatcher<T>(bound_ ? owner_.data() : nullptr);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, handle] {
            watcher->deleteLater();
            handle.resume();
        });
        watcher->setFuture(future_);
    }

    T await_resume() {
        if (future_.isCanceled()) {
            future_.waitForFinished(); // rethrows the failure, if there is one
            throw CancelledError();
        }
        if constexpr (!std::is_void_v<T>)
            return future_.result();
    }

  private:
    QFuture<T> future_;
    QPointer<QObject> owner_;
    bool bound_;
};

template <typename T>
class FuturePromiseBase {
  public:
    FuturePromiseBase() { promise_.start(); }

    template <typename Self, typename... Args>
        requires std::derived_from<std::remove_cv_t<Self>, QObject>
    explicit FuturePromiseBase(Self& self, Args&...)
        : owner_(const_cast<std::remove_cv_t<Self>*>(&self)), bound_(true) {
        promise_.start();
    }

    QFuture<T> get_return_object() { return promise_.future(); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }

    void unhandled_exception() {
        promise_.setException(std::current_exception());
        promise_.finish();
    }

    template <typename U>
    FutureAwaiter<U> await_transform(QFuture<U> future) {
        return FutureAwaiter<U>(std::move(future), owner_, bound_);
    }

  protected:
    QPromise<T> promise_;

  private:
    QPointer<QObject> owner_;
    bool bound_ = false;
};

template <typename T>
class FuturePromise : public FuturePromiseBase<T> {
  public:
    using FuturePromiseBase<T>::FuturePromiseBase;

    template <typename U>
    void return_value(U&& value) {
        this->promise_.addResult(T(std::forward<U>(value)));
        this->promise_.finish();
    }
};

template <>
class FuturePromise<void> : public FuturePromiseBase<void> {
  public:
    using FuturePromiseBase<void>::FuturePromiseBase;

    void return_void() { this->promise_.finish(); }
};

// Futures that have already finished.
template <typename T>
QFuture<std::decay_t<T>> readyFuture(T&& value) {
    QPromise<std::decay_t<T>> promise;
    promise.start();
    promise.addResult(std::forward<T>(value));
    promise.finish();
    return promise.future();
}

inline QFuture<void> readyFuture() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

template <typename T, typename E>
QFuture<T> failedFuture(E error) {
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(std::move(error)));
    promise.finish();
    return promise.future();
}

} // namespace kelvo::async

template <typename T, typename... Args>
struct std::coroutine_traits<QFuture<T>, Args...> {
    using promise_type = kelvo::async::FuturePromise<T>;
};
