/*
 * Links two in-process ends. send wraps the reply callback in a BinaryReply and queues delivery
 * onto the peer's thread. There deliver looks up the channel's handler in that end's map and
 * passes it the message and reply. A missing peer or handler is answered with an empty reply.
 */
#include "platform/channels/binary_messenger.h"

#include <QMetaObject>

namespace kelvo::channels {

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent) {}

void BinaryMessenger::send(const QString& channel, const QByteArray& message,
                           BinaryReplyHandler onReply) {
    BinaryReply reply(this, std::move(onReply));
    QPointer<BinaryMessenger> peer = peer_;
    if (!peer) {
        // The empty reply still reaches onReply through this end's event loop, not inside send.
        reply.send(QByteArray());
        return;
    }
    QMetaObject::invokeMethod(
        peer.data(),
        [peer, channel, message, reply] {
            // Checked again when the queued call runs, since the peer may be destroyed while the
            // call waits.
            if (peer)
                peer->deliver(channel, message, reply);
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::deliver(const QString& channel, const QByteArray& message, BinaryReply reply) {
    // A copy: the handler may replace or remove its own registration.
    const BinaryMessageHandler handler = handlers_.value(channel);
    if (!handler) {
        reply.send(QByteArray());
        return;
    }
    // The handler takes the reply; if it drops every copy unanswered, the last copy sends an empty
    // reply.
    handler(message, std::move(reply));
}

void BinaryMessenger::setMessageHandler(const QString& channel, BinaryMessageHandler handler) {
    if (handler)
        handlers_.insert(channel, std::move(handler));
    else
        handlers_.remove(channel);
}

bool BinaryMessenger::hasMessageHandler(const QString& channel) const {
    return handlers_.contains(channel);
}

bool BinaryMessenger::peerHasMessageHandler(const QString& channel) const {
    return peer_ && peer_->hasMessageHandler(channel);
}

} // namespace kelvo::channels
