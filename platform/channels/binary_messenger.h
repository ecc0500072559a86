#pragma once

#include "platform/channels/binary_reply.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace kelvo::channels {

// Serves the messages that arrive on one channel name; it must answer each
// one through the reply exactly once (an unanswered reply answers empty).
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

// One end of an in-process message link (see MessengerLink). Messages sent on
// one end are served by the handler registered under the same channel name on
// the other end. Every message and every reply is delivered through the Qt
// event loop of the receiving end's thread: a handler never runs inside the
// sender's send(), and a reply never arrives inside the handler's send().
//
// setMessageHandler() and the handlers run on the end's own thread; send()
// and replies may come from any thread.
class BinaryMessenger : public QObject {
    Q_OBJECT
  public:
    explicit BinaryMessenger(QObject* parent = nullptr);

    // Sends a message to the other end. onReply runs once, on this end's
    // thread; with an empty reply when the other end has no handler for the
    // channel (or is gone).
    void send(const QString& channel, const QByteArray& message, BinaryReplyHandler onReply = {});

    // Registers the handler for messages arriving on this end; an empty
    // handler removes the registration.
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler);
    bool hasMessageHandler(const QString& channel) const;

    // Whether the other end currently serves the channel.
    bool peerHasMessageHandler(const QString& channel) const;

  private:
    friend class MessengerLink;

    void deliver(const QString& channel, const QByteArray& message, BinaryReply reply);

    QPointer<BinaryMessenger> peer_;
    QHash<QString, BinaryMessageHandler> handlers_;
};

} // namespace kelvo::channels
