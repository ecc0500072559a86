/*
 * Fans statuses and errors out through queued events. listen() stores a listener under an
 * increasing id in an ordered map, and cancel() erases it. Each add() or addError() posts one
 * event that visits the listeners in id order. The ids are captured at posting, so a listener that
 * subscribes afterwards misses that value, and one that is cancelled or whose context is destroyed
 * before delivery is skipped.
 */
#include "interface/core/vpn/vpn_status_broadcast.h"

#include <QMetaObject>

#include <vector>

namespace kelvo::ui {

void StreamSubscription::cancel() {
    if (source_)
        source_->unsubscribe(id_);
    // Cleared even when the broadcast is gone, so a second cancel() does nothing.
    source_.clear();
}

StreamSubscription VpnStatusStream::listen(QObject* context, StatusHandler onStatus, ErrorHandler onError) const {
    if (!source_)
        return {};
    const quint64 id = source_->subscribe({context, std::move(onStatus), std::move(onError)});
    return StreamSubscription(source_, id);
}

VpnStatusBroadcast::VpnStatusBroadcast(QObject* parent) : QObject(parent) {}

quint64 VpnStatusBroadcast::subscribe(Listener listener) {
    const quint64 id = nextId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void VpnStatusBroadcast::deliverLater(const std::function<void(const Listener&)>& call) {
    std::vector<quint64> ids;
    for (const auto& [id, listener] : listeners_)
        ids.push_back(id);
    QPointer<VpnStatusBroadcast> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, ids, call] {
            for (quint64 id : ids) {
                // A handler may destroy the broadcast partway through the loop, and then the
                // remaining deliveries stop.
                if (!self)
                    return;
                // Looked up again: a listener may have been cancelled meanwhile.
                const auto it = self->listeners_.find(id);
                if (it == self->listeners_.end() || !it->second.context)
                    continue;
                // The listener is copied because a handler that cancels its own subscription
                // erases this map entry while it runs.
                const Listener listener = it->second;
                call(listener);
            }
        },
        Qt::QueuedConnection);
}

void VpnStatusBroadcast::add(const VpnStatus& status) {
    deliverLater([status](const Listener& l) {
        if (l.onStatus)
            l.onStatus(status);
    });
}

void VpnStatusBroadcast::addError(const QString& error) {
    deliverLater([error](const Listener& l) {
        if (l.onError)
            l.onError(error);
    });
}

} // namespace kelvo::ui
