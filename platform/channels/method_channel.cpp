/*
 * Carries method calls as envelope bytes over one messenger end. On the serving side, the
 * registered handler decodes each message into a MethodCall and answers through a MethodResult
 * built on the message's reply. On the calling side, invokeMethod encodes the call and decodes the
 * reply bytes into a MethodReply. call() wraps invokeMethod in a QFuture.
 */
#include "platform/channels/method_channel.h"

#include <QMetaObject>
#include <QPromise>

namespace kelvo::channels {

MethodChannel::MethodChannel(BinaryMessenger* messenger, QString name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    // The handler is moved into the messenger's handler, which owns it until the channel name is
    // registered again or cleared.
    messenger_->setMessageHandler(
        name_, [handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
            QString why;
            const std::optional<MethodCall> call = MethodEnvelope::decodeCall(message, &why);
            // The result is built before decoding, so a call that cannot be decoded is still
            // answered through the same reply.
            MethodResult result(reply);
            if (!call) {
                result.error(QString::fromLatin1(kMalformedCallCode),
                             QStringLiteral("The call could not be decoded: ") + why);
                return;
            }
            // The handler gets its own copy of result; it may keep it and answer later, after this
            // lambda has returned.
            handler(*call, result);
        });
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments,
                                 MethodReplyHandler onReply) const {
    QString why;
    const QByteArray message = MethodEnvelope::encodeCall({method, arguments}, &why);
    // A two-item list always encodes to at least one byte, so empty bytes only come from a failed
    // encode.
    if (message.isEmpty()) {
        // Refuse locally, still answering through the event loop.
        const MethodReply reply = MethodReply::failure(
            {QString::fromLatin1(kUnsupportedValueCode),
             QStringLiteral("The arguments could not be encoded: ") + why, QVariant()});
        if (onReply) {
            // Queued on messenger_, so onReply never runs before invokeMethod returns, just as for
            // a real reply.
            QMetaObject::invokeMethod(
                messenger_, [onReply, reply] { onReply(reply); }, Qt::QueuedConnection);
        }
        return;
    }
    // Empty reply bytes decode as NotImplemented, and bytes that are not a reply decode as
    // malformed_reply.
    messenger_->send(name_, message, [onReply](const QByteArray& bytes) {
        if (onReply)
            onReply(MethodEnvelope::decodeReply(bytes));
    });
}

QFuture<QVariant> MethodChannel::call(const QString& method, const QVariant& arguments) const {
    // The promise is held by a shared_ptr that the reply lambda captures, so it lives until the
    // reply arrives.
    auto promise = std::make_shared<QPromise<QVariant>>();
    promise->start();
    QFuture<QVariant> future = promise->future();
    // The name is copied into the lambda, so a NotImplementedError still names the channel after
    // this handle is gone.
    const QString channel = name_;
    invokeMethod(method, arguments, [promise, channel, method](const MethodReply& reply) {
        switch (reply.kind) {
        case MethodReply::Kind::Success:
            promise->addResult(reply.result);
            break;
        case MethodReply::Kind::Error:
            promise->setException(std::make_exception_ptr(ChannelError(reply.error)));
            break;
        case MethodReply::Kind::NotImplemented:
            promise->setException(std::make_exception_ptr(NotImplementedError(channel, method)));
            break;
        }
        // Each of the three kinds sets a result or an exception first, so the future always ends
        // in one of them.
        promise->finish();
    });
    return future;
}

} // namespace kelvo::channels
