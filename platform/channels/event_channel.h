#pragma once

#include "platform/channels/event_sink.h"
#include "platform/channels/method_envelope.h"

#include <optional>

namespace kelvo::channels {

// The serving side of an event channel. Returning an error refuses the
// listen or cancel request; the listener receives it as a stream error.
class StreamHandler {
  public:
    virtual ~StreamHandler() = default;
    virtual std::optional<ErrorInfo> onListen(const QVariant& arguments, const EventSink& sink) = 0;
    virtual std::optional<ErrorInfo> onCancel(const QVariant& arguments) = 0;
};

struct EventCallbacks {
    std::function<void(const QVariant& event)> onEvent;
    std::function<void(const ErrorInfo& error)> onError;
    std::function<void()> onDone;
};

// A named stream of events over one messenger end. The listening side sends
// "listen" and "cancel" calls (with arguments) on the channel; the serving
// side's stream handler answers them and sends events, errors and the end of
// the stream to the sink of the current subscription. A second listen
// cancels the first subscription before the new one starts.
class EventChannel {
  public:
    EventChannel(BinaryMessenger* messenger, QString name);

    const QString& name() const { return name_; }

    // Serving side. An empty handler removes the registration and ends the
    // current subscription.
    void setStreamHandler(std::shared_ptr<StreamHandler> handler) const;

    // Listening side: starts (or restarts) the subscription of this end.
    void listen(const QVariant& arguments, EventCallbacks callbacks) const;
    void cancel(const QVariant& arguments = QVariant()) const;

  private:
    BinaryMessenger* messenger_;
    QString name_;
};

} // namespace kelvo::channels
