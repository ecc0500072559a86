/*
 * Looks up a saved tunnel-provider configuration by name through the client's asynchronous load,
 * then hands the bridge a manager built from it and, when asked, starts it. Bridge and client are
 * watched through QPointer, so a reply that arrives after either is destroyed touches neither;
 * done, when set, still runs with false.
 */
#include "saved_tunnel_holder.h"

#include "apple_vpn_bridge.h"
#include "netext_tunnel_manager.h"

#include "platform/netext/client/tunnel_service_client.h"

#include <QPointer>

namespace kelvo::bridge {

void holdSavedTunnel(AppleVPNBridge& bridge, netext::TunnelServiceClient& client,
                     const QString& name, bool start, std::function<void(bool held)> done) {
    QPointer<AppleVPNBridge> weakBridge(&bridge);
    QPointer<netext::TunnelServiceClient> weakClient(&client);
    client.loadAllConfigurations(
        [weakBridge, weakClient, name, start, done = std::move(done)](
            QList<netext::TunnelProviderConfiguration> configurations,
            std::optional<netext::ProviderError> error) {
            bool held = false;
            // A load error leaves held false without looking at the list. Only the first
            // configuration with a matching name is used; later ones with the same name are
            // ignored.
            if (weakBridge && weakClient && !error) {
                for (netext::TunnelProviderConfiguration& configuration : configurations) {
                    if (configuration.name != name)
                        continue;
                    weakBridge->holdConfiguration(std::make_shared<NetextTunnelManager>(
                        *weakClient, std::move(configuration)));
                    if (start)
                        weakBridge->startHeldTunnel();
                    held = true;
                    break;
                }
            }
            if (done)
                done(held);
        });
}

} // namespace kelvo::bridge
