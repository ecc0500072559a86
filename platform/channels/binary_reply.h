#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

class QObject;

namespace kelvo::channels {

// Receives the reply to one binary message. An empty reply means that no
// handler served the message ("not implemented").
using BinaryReplyHandler = std::function<void(const QByteArray& reply)>;

// The one reply a message handler owes its sender. Copies share one state:
// the first send() wins, later ones are dropped. When the last copy goes away
// unsent, an empty reply is sent, so a sender is never left waiting.
// The reply reaches the sender through its event loop, never inside send().
class BinaryReply {
  public:
    BinaryReply(QObject* sender, BinaryReplyHandler handler);

    // Returns false (and sends nothing) when a reply was already sent.
    bool send(const QByteArray& reply) const;
    bool wasSent() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace kelvo::channels
