/*
 * Encodes one subscription's events as envelope replies and sends them to the channel. All copies
 * share one active flag: while it is set, events and errors are sent; endOfStream clears it and
 * sends the empty message.
 */
#include "platform/channels/event_sink.h"

#include "platform/channels/method_envelope.h"

namespace kelvo::channels {

EventSink::EventSink(BinaryMessenger* messenger, QString channel)
    : messenger_(messenger), channel_(std::move(channel)),
      active_(std::make_shared<std::atomic<bool>>(true)) {}

// messenger_ is a QPointer, so once the messenger is destroyed nothing is sent.
void EventSink::send(const QByteArray& bytes) const {
    if (messenger_)
        messenger_->send(channel_, bytes);
}

void EventSink::success(const QVariant& event) const {
    if (isActive())
        send(MethodEnvelope::encodeSuccess(event));
}

void EventSink::error(const QString& code, const QString& message, const QVariant& details) const {
    if (isActive())
        send(MethodEnvelope::encodeError({code, message, details}));
}

void EventSink::endOfStream() const {
    // exchange() returns the old flag, so only the first endOfStream, from any copy, sends the
    // empty message.
    if (active_->exchange(false))
        send(QByteArray());
}

} // namespace kelvo::channels
