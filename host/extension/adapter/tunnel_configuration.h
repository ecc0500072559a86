#pragma once

#include "host/extension/adapter/endpoint.h"
#include "host/extension/adapter/ip_address.h"
#include "platform/keychain/secret_bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::adapter {

using PublicKey = std::array<std::uint8_t, 32>;

// The WireGuard interface of this device.
struct InterfaceConfiguration {
    keychain::SecretBytes privateKey; // 32 bytes
    std::vector<IpAddressRange> addresses;
    std::optional<std::uint16_t> listenPort;
    std::optional<std::uint16_t> mtu;
    std::vector<IpAddress> dns;
    std::vector<std::string> dnsSearch;
};

struct PeerConfiguration {
    PublicKey publicKey{};
    std::optional<keychain::SecretBytes> preSharedKey;
    std::optional<Endpoint> endpoint;
    std::vector<IpAddressRange> allowedIPs;
    std::optional<std::uint16_t> persistentKeepAlive;
};

// What the tunnel adapter starts: one interface and its peers.
struct TunnelConfiguration {
    std::string name;
    InterfaceConfiguration interface;
    std::vector<PeerConfiguration> peers;
};

// Standard Base64 of exactly 32 bytes: 44 characters ending in "=".
std::optional<PublicKey> parseBase64Key(std::string_view text);

} // namespace kelvo::adapter
