/*
 * Carries a stream of events over a method channel of the same name. On the serving side,
 * setStreamHandler answers "listen" and "cancel" calls and keeps at most one live EventSink. It
 * tells the StreamHandler when a subscription starts or ends. On the listening side, listen
 * registers a raw handler that decodes each envelope as an event, an error or the end, then sends
 * "listen". cancel removes that handler and sends "cancel".
 */
#include "platform/channels/event_channel.h"

#include "platform/channels/method_channel.h"

namespace kelvo::channels {
namespace {

constexpr char kListenMethod[] = "listen";
constexpr char kCancelMethod[] = "cancel";
constexpr char kStreamErrorCode[] = "stream_error";

// What the serving side remembers between listen and cancel.
struct ServingState {
    std::shared_ptr<StreamHandler> handler;
    std::optional<EventSink> sink;
};

} // namespace

EventChannel::EventChannel(BinaryMessenger* messenger, QString name)
    : messenger_(messenger), name_(std::move(name)) {}

void EventChannel::setStreamHandler(std::shared_ptr<StreamHandler> handler) const {
    MethodChannel control(messenger_, name_);
    if (!handler) {
        control.setMethodCallHandler({});
        return;
    }
    // The state is captured by the handler, so the sink survives between calls until the handler
    // is replaced.
    auto state = std::make_shared<ServingState>();
    state->handler = std::move(handler);
    BinaryMessenger* messenger = messenger_;
    const QString channel = name_;
    control.setMethodCallHandler([state, messenger, channel](const MethodCall& call, MethodResult result) {
        if (call.method == QLatin1String(kListenMethod)) {
            // A subscription the stream itself already ended needs no cancel.
            if (state->sink && state->sink->isActive()) {
                // A repeated listen replaces the live subscription: the old sink is closed and
                // onCancel runs with null arguments before the new one starts.
                state->sink->deactivate();
                state->handler->onCancel(QVariant());
            }
            state->sink.reset();
            EventSink sink(messenger, channel);
            state->sink = sink;
            // A returned error means onListen refused; the new sink is then closed and not kept,
            // and the caller receives that error.
            if (const auto refusal = state->handler->onListen(call.arguments, sink)) {
                sink.deactivate();
                state->sink.reset();
                result.error(*refusal);
                return;
            }
            result.success();
        } else if (call.method == QLatin1String(kCancelMethod)) {
            // With no live sink, cancel is answered with stream_error, and an already-ended sink
            // is dropped here.
            if (!state->sink || !state->sink->isActive()) {
                state->sink.reset();
                result.error(QString::fromLatin1(kStreamErrorCode), QStringLiteral("No active stream to cancel."));
                return;
            }
            // The sink is closed and forgotten before onCancel, so the stream ends even when
            // onCancel refuses.
            state->sink->deactivate();
            state->sink.reset();
            if (const auto refusal = state->handler->onCancel(call.arguments)) {
                result.error(*refusal);
                return;
            }
            result.success();
        } else {
            result.notImplemented();
        }
    });
}

void EventChannel::listen(const QVariant& arguments, EventCallbacks callbacks) const {
    auto shared = std::make_shared<EventCallbacks>(std::move(callbacks));
    BinaryMessenger* messenger = messenger_;
    const QString channel = name_;
    // The reply parameter is unnamed and dropped, so each event is answered empty when it goes
    // away.
    messenger_->setMessageHandler(channel, [shared, messenger, channel](const QByteArray& bytes, BinaryReply) {
        const MethodReply event = MethodEnvelope::decodeReply(bytes);
        switch (event.kind) {
        case MethodReply::Kind::Success:
            if (shared->onEvent)
                shared->onEvent(event.result);
            break;
        case MethodReply::Kind::Error:
            if (shared->onError)
                shared->onError(event.error);
            break;
        case MethodReply::Kind::NotImplemented:
            // NotImplemented marks the end of the stream. The handler removes itself before
            // onDone, which is allowed because deliver runs a copy of it.
            messenger->setMessageHandler(channel, {});
            if (shared->onDone)
                shared->onDone();
            break;
        }
    });
    // The event handler is registered before listen is sent, so the first events find it in place.
    MethodChannel(messenger_, name_)
        .invokeMethod(QString::fromLatin1(kListenMethod), arguments, [shared, channel](const MethodReply& reply) {
            // Success needs no action, and without onError any failure of the listen call is
            // ignored.
            if (reply.kind == MethodReply::Kind::Success || !shared->onError)
                return;
            if (reply.kind == MethodReply::Kind::Error) {
                shared->onError(reply.error);
            } else {
                // A listen that nothing served becomes a not_implemented error for the listener.
                shared->onError({QStringLiteral("not_implemented"),
                                 QStringLiteral("Nothing serves the event channel %1.").arg(channel), QVariant()});
            }
        });
}

void EventChannel::cancel(const QVariant& arguments) const {
    // Removed first, so events still queued to this end are answered empty instead of delivered.
    messenger_->setMessageHandler(name_, {});
    // No reply callback is given, so the outcome of cancel is not reported.
    MethodChannel(messenger_, name_).invokeMethod(QString::fromLatin1(kCancelMethod), arguments, {});
}

} // namespace kelvo::channels
