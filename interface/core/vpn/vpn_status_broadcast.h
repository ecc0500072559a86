#pragma once

#include "interface/core/vpn/vpn_status.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

namespace kelvo::ui {

class VpnStatusBroadcast;

// A listener's handle on a VpnStatusStream; cancel() stops its deliveries.
class StreamSubscription {
  public:
    StreamSubscription() = default;
    StreamSubscription(QPointer<VpnStatusBroadcast> source, quint64 id) : source_(std::move(source)), id_(id) {}

    void cancel();

  private:
    QPointer<VpnStatusBroadcast> source_;
    quint64 id_ = 0;
};

// A read-only view of a broadcast of statuses; any number of listeners.
class VpnStatusStream {
  public:
    using StatusHandler = std::function<void(const VpnStatus& status)>;
    using ErrorHandler = std::function<void(const QString& error)>;

    explicit VpnStatusStream(QPointer<VpnStatusBroadcast> source) : source_(std::move(source)) {}

    // The handlers run on the context's thread and stop when the context is
    // destroyed or the subscription is cancelled.
    StreamSubscription listen(QObject* context, StatusHandler onStatus, ErrorHandler onError = {}) const;

  private:
    QPointer<VpnStatusBroadcast> source_;
};

// The controller of a broadcast stream of statuses. Every value or error
// added reaches the listeners that were subscribed when it was added, later,
// through the event loop (never inside add()).
class VpnStatusBroadcast : public QObject {
    Q_OBJECT
  public:
    explicit VpnStatusBroadcast(QObject* parent = nullptr);

    VpnStatusStream stream() { return VpnStatusStream(this); }
    void add(const VpnStatus& status);
    void addError(const QString& error);
    int listenerCount() const { return int(listeners_.size()); }

  private:
    friend class VpnStatusStream;
    friend class StreamSubscription;

    struct Listener {
        QPointer<QObject> context;
        VpnStatusStream::StatusHandler onStatus;
        VpnStatusStream::ErrorHandler onError;
    };

    quint64 subscribe(Listener listener);
    void unsubscribe(quint64 id) { listeners_.erase(id); }
    void deliverLater(const std::function<void(const Listener&)>& call);

    std::map<quint64, Listener> listeners_;
    quint64 nextId_ = 1;
};

} // namespace kelvo::ui
