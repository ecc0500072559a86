/*
 * Fakes for the endpoint repository, the VPN adapter and the preferences store all route their
 * futures through Responder. A Responder counts calls and either settles a fresh QPromise at once
 * or queues it until the test calls release or fail. A test sets a responder's mode and value
 * before the controller calls in, then settles held calls in the order they arrived. FakeStore
 * keeps its data in a plain QVariantMap and records every write. Reads and removals are answered
 * through one-off responders, so those never stay pending.
 */
#pragma once
// Collaborators for controller tests whose answers the test decides: each
// call succeeds, fails, or stays pending until the test settles it.

#include "interface/core/api/endpoint_repository.h"
#include "interface/core/vpn/vpn_adapter.h"
#include "platform/preferences/preferences_store.h"

#include <QPromise>

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace kelvo::testing {

// The exception carried by every future that a fake fails.
struct FakeFailure : std::runtime_error {
    FakeFailure() : std::runtime_error("fake failure") {}
};

// Answers every call of one operation according to its mode.
template <typename T>
class Responder {
  public:
    // The mode is read at each call, so changing it affects only later calls; calls already held
    // stay held.
    enum class Mode { Succeed, Fail, Hold };
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    Mode mode = Mode::Succeed;
    // For Responder<void> this is std::monostate, and settle ignores it.
    Value value{};
    // Counts every call, including failed and held ones.
    int calls = 0;

    QFuture<T> respond() {
        ++calls;
        // The promise is shared so that a held call keeps it alive after respond returns.
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        // The future is taken before settling, so in Succeed and Fail modes the caller gets one
        // that has already finished.
        QFuture<T> future = promise->future();
        if (mode == Mode::Hold)
            held_.append(promise);
        else
            settle(*promise, mode == Mode::Succeed, value);
        return future;
    }

    int heldCount() const { return int(held_.size()); }

    // Settles the oldest held call.
    void release(const Value& v = Value{}) { settle(*takeHeld(), true, v); }
    void fail() { settle(*takeHeld(), false, Value{}); }

  private:
    // Throws std::logic_error when release or fail is called with nothing held. takeFirst makes
    // settling first-in, first-out: with two held calls, release answers the earlier one.
    std::shared_ptr<QPromise<T>> takeHeld() {
        if (held_.isEmpty())
            throw std::logic_error("no held call to settle");
        return held_.takeFirst();
    }

    // A failure stores a FakeFailure, and a success adds the value only for non-void T. Both paths
    // finish the promise.
    static void settle(QPromise<T>& promise, bool ok, const Value& v) {
        if (!ok)
            promise.setException(std::make_exception_ptr(FakeFailure()));
        else if constexpr (!std::is_void_v<T>)
            promise.addResult(v);
        promise.finish();
    }

    QList<std::shared_ptr<QPromise<T>>> held_;
};

class FakeRepository : public ui::EndpointRepository {
  public:
    Responder<QList<ui::Endpoint>> fetches;
    QFuture<QList<ui::Endpoint>> fetch() override { return fetches.respond(); }
};

class FakeAdapter : public ui::VpnAdapter {
  public:
    ui::VpnStatusBroadcast broadcast;
    Responder<ui::VpnStatus> statuses;
    Responder<void> disconnects;
    Responder<void> clears;

    QFuture<ui::VpnStatus> getStatus() override { return statuses.respond(); }
    ui::VpnStatusStream events() override { return broadcast.stream(); }
    QFuture<void> disconnect() override { return disconnects.respond(); }
    QFuture<void> clearCredentials() override { return clears.respond(); }
};

// An in-memory store with typed values: reading a value of the other form
// fails, as the platform store does.
class FakeStore : public preferences::PreferencesStore {
  public:
    QVariantMap values;
    // Records every setString attempt in order, whatever answer the write gets.
    QList<std::pair<QString, QString>> writes;
    bool failReads = false;
    bool failRemovals = false;
    Responder<void> writeAnswers;

    QFuture<std::optional<QString>> getString(const QString& key) override { return read<QString>(key); }
    QFuture<std::optional<bool>> getBool(const QString& key) override { return read<bool>(key); }

    QFuture<void> setString(const QString& key, const QString& value) override {
        writes.append({key, value});
        // values changes only for a write answered at once with success. A failed write, or a held
        // one even after release, leaves it untouched.
        if (writeAnswers.mode == Responder<void>::Mode::Succeed)
            values.insert(key, value);
        return writeAnswers.respond();
    }

    QFuture<void> removeKeys(const QStringList& keys) override {
        // A fresh responder for each call, so removals are never held or counted. failRemovals
        // fails the call without removing any key.
        Responder<void> answer;
        if (failRemovals) {
            answer.mode = Responder<void>::Mode::Fail;
        } else {
            for (const QString& key : keys)
                values.remove(key);
        }
        return answer.respond();
    }

  private:
    template <typename T>
    QFuture<std::optional<T>> read(const QString& key) {
        Responder<std::optional<T>> answer;
        const QVariant v = values.value(key);
        // An absent key gives an invalid QVariant and a successful empty optional. A stored value
        // of another meta type fails the read: with values["endpoint"] = true,
        // getString("endpoint") fails while getBool("endpoint") yields true.
        if (failReads || (v.isValid() && v.metaType() != QMetaType::fromType<T>()))
            answer.mode = Responder<std::optional<T>>::Mode::Fail;
        else if (v.isValid())
            answer.value = v.value<T>();
        return answer.respond();
    }
};

} // namespace kelvo::testing
