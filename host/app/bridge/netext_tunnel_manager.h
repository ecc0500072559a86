#pragma once

#include "tunnel_manager.h"

#include "platform/netext/client/tunnel_provider_configuration.h"

#include <QPointer>

namespace kelvo::netext {
class TunnelConnection;
class TunnelServiceClient;
} // namespace kelvo::netext

namespace kelvo::bridge {

// A configuration saved with the tunnel service, seen through the service's
// client library. The client must outlive this object or be gone for good:
// once it is, the connection reads as invalid and nothing can be sent.
class NetextTunnelManager final : public TunnelManager {
public:
    NetextTunnelManager(netext::TunnelServiceClient& client,
                        netext::TunnelProviderConfiguration configuration);

    std::optional<QVariantMap> providerConfiguration() const override;
    TunnelStatus status() const override;
    bool isProviderSession() const override { return true; }
    void startTunnel() override;
    void stopTunnel() override;
    bool sendProviderMessage(const QByteArray& message, MessageReply reply) override;
    void removeFromPreferences(RemovalCompletion completion) override;

private:
    QPointer<netext::TunnelServiceClient> client_;
    QPointer<netext::TunnelConnection> connection_;
    netext::TunnelProviderConfiguration configuration_;
};

} // namespace kelvo::bridge
