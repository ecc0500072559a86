#pragma once

#include "host/extension/adapter/tunnel_adapter.h"
#include "host/shared/expected.h"
#include "host/shared/vault_error.h"
#include "platform/keychain/secret_bytes.h"
#include "platform/netext/provider/packet_tunnel_provider.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvo {

// The packet-tunnel provider of Burrowgate: turns the saved tunnel payload
// and the device key into a one-peer WireGuard tunnel for all traffic,
// stops it, and answers the host's handshake query.
class BurrowgateProvider : public netext::PacketTunnelProvider {
public:
    static constexpr const char* kErrorDomain = "com.ardentis.kelvovpn";
    static constexpr std::int64_t kStartFailedCode = 1;
    static constexpr std::uint8_t kHandshakeQuery = 0x01;

    // What the provider reads from outside, replaceable in tests.
    struct Environment {
        std::function<std::optional<std::string>()> keychainAccessGroup;
        std::function<Expected<std::optional<keychain::SecretBytes>, VaultError>(const std::string& accessGroup)>
            readPrivateKey;
        std::function<std::unique_ptr<adapter::TunnelAdapter>(netext::PacketTunnelProvider&, adapter::LogHandler)>
            makeAdapter;
        std::function<std::int64_t()> nowMilliseconds;
    };
    static Environment systemEnvironment();

    BurrowgateProvider();
    explicit BurrowgateProvider(Environment environment);
    ~BurrowgateProvider() override;

    void startTunnel(const std::map<std::string, std::string>& options, StartCompletion completion) override;
    void stopTunnel(netext::StopReason reason, StopCompletion completion) override;
    void handleAppMessage(const netext::Bytes& message, MessageCompletion completion) override;

    std::int64_t startedAt() const { return startedAt_.load(); }

private:
    adapter::TunnelAdapter& tunnelAdapter();
    std::optional<adapter::TunnelConfiguration> buildConfiguration();

    Environment environment_;
    std::unique_ptr<adapter::TunnelAdapter> adapter_;
    // Written by the start, read by query replies on the adapter's queue.
    std::atomic<std::int64_t> startedAt_{0};
};

} // namespace kelvo
