/*
 * Implements TunnelManager for a configuration saved with the tunnel service. Status, start, stop
 * and provider messages go through the service's connection for the configuration's name, and
 * removal goes through the client. Both are held as QPointers, so once either is gone, calls
 * answer Invalid, do nothing, return false or complete with false.
 */
#include "netext_tunnel_manager.h"

#include "platform/netext/client/tunnel_connection.h"
#include "platform/netext/client/tunnel_service_client.h"

namespace kelvo::bridge {

// The connection is looked up by name only here; if it is null, the manager stays invalid.
NetextTunnelManager::NetextTunnelManager(netext::TunnelServiceClient& client,
                                         netext::TunnelProviderConfiguration configuration)
    : client_(&client), connection_(client.connection(configuration.name)),
      configuration_(std::move(configuration)) {}

std::optional<QVariantMap> NetextTunnelManager::providerConfiguration() const {
    return configuration_.providerConfiguration;
}

TunnelStatus NetextTunnelManager::status() const {
    return connection_ ? connection_->status()
                       : TunnelStatus::Invalid;
}

void NetextTunnelManager::startTunnel() {
    if (connection_)
        connection_->startTunnel();
}

void NetextTunnelManager::stopTunnel() {
    if (connection_)
        connection_->stopTunnel();
}

// true means the connection returned no error when sending, not that a reply has arrived.
bool NetextTunnelManager::sendProviderMessage(const QByteArray& message, MessageReply reply) {
    if (!connection_)
        return false;
    return !connection_->sendProviderMessage(message, std::move(reply)).has_value();
}

// Without a client, the completion runs at once with false. Otherwise it runs when the service
// answers, with true only if no ProviderError came back.
void NetextTunnelManager::removeFromPreferences(RemovalCompletion completion) {
    if (!client_) {
        completion(false);
        return;
    }
    client_->removeConfiguration(configuration_.name,
                                 [completion = std::move(completion)](
                                     std::optional<netext::ProviderError> error) {
                                     completion(!error.has_value());
                                 });
}

} // namespace kelvo::bridge
