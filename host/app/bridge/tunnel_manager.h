#pragma once

#include "tunnel_status.h"

#include <QByteArray>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace kelvo::bridge {

// One saved tunnel-provider configuration and its connection, as the bridge
// sees it. The production implementation speaks to the tunnel service; tests
// drive a fake. Every callback is delivered on the main thread.
class TunnelManager {
public:
    // Reply bytes of the extension, or nothing when it answered without data.
    using MessageReply = std::function<void(std::optional<QByteArray>)>;
    // true when the configuration is gone from the saved preferences.
    using RemovalCompletion = std::function<void(bool removed)>;

    virtual ~TunnelManager() = default;

    // The provider configuration map of the saved tunnel-provider protocol;
    // nothing when the configuration has no tunnel-provider protocol.
    virtual std::optional<QVariantMap> providerConfiguration() const = 0;

    virtual TunnelStatus status() const = 0;

    // False when the connection cannot carry provider messages at all.
    virtual bool isProviderSession() const = 0;

    virtual void startTunnel() = 0;
    virtual void stopTunnel() = 0;

    // Returns false when the message could not be sent; the reply handler is
    // then never called. Otherwise the handler is called exactly once.
    virtual bool sendProviderMessage(const QByteArray& message, MessageReply reply) = 0;

    virtual void removeFromPreferences(RemovalCompletion completion) = 0;
};

} // namespace kelvo::bridge
