#pragma once

#include "tunnel_status_reporter.h"

#include "platform/channels/event_channel.h"

#include <QPointer>

namespace kelvo::bridge {

// The stream handler of "com.kelvovpn/vpn_status": one sink at a time, given
// the current status map as soon as it listens. Holds the reporter weakly.
class StatusStreamHandler final : public channels::StreamHandler {
public:
    explicit StatusStreamHandler(TunnelStatusReporter* reporter) : reporter_(reporter) {}

    std::optional<channels::ErrorInfo> onListen(const QVariant& arguments,
                                                const channels::EventSink& sink) override;
    std::optional<channels::ErrorInfo> onCancel(const QVariant& arguments) override;

private:
    QPointer<TunnelStatusReporter> reporter_;
};

} // namespace kelvo::bridge
