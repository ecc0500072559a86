/*
 * Ensures one answer per message. All copies of a BinaryReply share a State whose atomic flag lets
 * only the first send through. The State's destructor sends an empty reply if none was sent. Each
 * answer is queued onto the sender object's thread, and dropped when the sender is gone or has no
 * handler.
 */
#include "platform/channels/binary_reply.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>

namespace kelvo::channels {
namespace {

void deliver(const QPointer<QObject>& sender, const BinaryReplyHandler& handler, const QByteArray& reply) {
    if (!sender || !handler)
        return;
    QMetaObject::invokeMethod(
        sender.data(), [handler, reply] { handler(reply); }, Qt::QueuedConnection);
}

} // namespace

struct BinaryReply::State {
    QPointer<QObject> sender;
    BinaryReplyHandler handler;
    std::atomic<bool> sent{false};

    ~State() {
        if (!sent.exchange(true))
            deliver(sender, handler, QByteArray());
    }
};

BinaryReply::BinaryReply(QObject* sender, BinaryReplyHandler handler)
    : state_(std::make_shared<State>()) {
    state_->sender = sender;
    state_->handler = std::move(handler);
}

bool BinaryReply::send(const QByteArray& reply) const {
    // exchange tests and sets in one step, so copies sending at once from different threads answer
    // only once.
    if (state_->sent.exchange(true))
        return false;
    deliver(state_->sender, state_->handler, reply);
    return true;
}

bool BinaryReply::wasSent() const { return state_->sent.load(); }

} // namespace kelvo::channels
