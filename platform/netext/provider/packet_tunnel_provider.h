#pragma once

#include "platform/netext/common/base64.h"
#include "platform/netext/common/network_settings.h"
#include "platform/netext/common/provider_configuration.h"
#include "platform/netext/common/provider_error.h"
#include "platform/netext/common/socket_channel.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kelvo::netext {

class ProviderChannel;

// The protocol an extension was started with.
class VpnProtocol {
public:
    virtual ~VpnProtocol() = default;
    std::string serverAddress;
};

// A tunnel-provider protocol: carries the saved provider configuration.
class TunnelProviderProtocol : public VpnProtocol {
public:
    ProviderConfiguration providerConfiguration;
};

enum class StopReason { None = 0, UserInitiated = 1, ProviderFailed = 2, NoNetwork = 3, ConfigurationRemoved = 4 };

// Base of a packet-tunnel extension's principal class. The service calls
// the three entry points on the provider's own thread, one at a time;
// completions may be called from any thread.
class PacketTunnelProvider {
public:
    using StartCompletion = std::function<void(std::optional<ProviderError>)>;
    using StopCompletion = std::function<void()>;
    using MessageCompletion = std::function<void(std::optional<Bytes>)>;
    using SettingsCompletion = std::function<void(std::optional<ProviderError>)>;

    virtual ~PacketTunnelProvider() = default;

    // What the service started this extension with; null before the start.
    std::shared_ptr<const VpnProtocol> protocolConfiguration() const { return protocol_; }

    // Asks the service to apply (or, with nothing, to clear) the tunnel
    // interface's settings. The completion runs once the service answered;
    // it runs with an error when the channel to the service is gone.
    void setTunnelNetworkSettings(std::optional<NetworkSettings> settings, SettingsCompletion completion);

    virtual void startTunnel(const std::map<std::string, std::string>& options, StartCompletion completion) = 0;
    virtual void stopTunnel(StopReason reason, StopCompletion completion) = 0;
    // The completion may be empty when the sender wants no reply.
    virtual void handleAppMessage(const Bytes& message, MessageCompletion completion);

    // For tests and embedders that drive a provider without a service.
    void setProtocolConfigurationForTesting(std::shared_ptr<const VpnProtocol> protocol) { protocol_ = std::move(protocol); }
    void setSettingsHandler(std::function<void(std::optional<NetworkSettings>, SettingsCompletion)> handler)
    {
        settingsHandler_ = std::move(handler);
    }

    // Where the tunnel's own UDP sockets come from: the service makes them,
    // marked so that their packets bypass the tunnel. Null when the
    // extension runs without a service.
    std::shared_ptr<UdpSocketClient> udpSockets() const { return udpSockets_; }
    void setUdpSockets(std::shared_ptr<UdpSocketClient> sockets) { udpSockets_ = std::move(sockets); }

private:
    friend class ProviderChannel;

    std::shared_ptr<const VpnProtocol> protocol_;
    std::function<void(std::optional<NetworkSettings>, SettingsCompletion)> settingsHandler_;
    std::shared_ptr<UdpSocketClient> udpSockets_;
};

// The extension's main: connects the provider made by the factory to the
// service over the channel the service passed in, serves it until the
// service closes the channel, then destroys the provider. Returns the
// process exit code.
int kelvoExtensionMain(int argc, char** argv, const std::function<std::unique_ptr<PacketTunnelProvider>()>& factory);

} // namespace kelvo::netext
