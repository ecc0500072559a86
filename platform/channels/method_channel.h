#pragma once

#include "platform/channels/binary_messenger.h"
#include "platform/channels/method_envelope.h"
#include "platform/channels/method_result.h"

#include <QFuture>

namespace kelvo::channels {

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;
using MethodReplyHandler = std::function<void(const MethodReply& reply)>;

// A named channel of method calls over one messenger end. The serving side
// sets a handler; the calling side invokes methods. A call whose bytes do not
// decode is answered with the error "malformed_call" without reaching the
// handler. The channel object is a light handle: copies address the same
// channel, and the registered handler stays until replaced or removed.
class MethodChannel {
  public:
    MethodChannel(BinaryMessenger* messenger, QString name);

    const QString& name() const { return name_; }
    BinaryMessenger* messenger() const { return messenger_; }

    // An empty handler removes the registration (calls then answer "not
    // implemented").
    void setMethodCallHandler(MethodCallHandler handler) const;

    // onReply runs exactly once, later, on the messenger's thread.
    void invokeMethod(const QString& method, const QVariant& arguments, MethodReplyHandler onReply) const;

    // The future completes with the result, or fails with ChannelError or
    // NotImplementedError.
    QFuture<QVariant> call(const QString& method, const QVariant& arguments = QVariant()) const;

  private:
    BinaryMessenger* messenger_;
    QString name_;
};

} // namespace kelvo::channels
