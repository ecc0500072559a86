#pragma once

#include "engine/crypto/secure_bytes.h"
#include "engine/device/peer_routes.h"
#include "engine/io/endpoint.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::device {

// A set request, fully validated before anything is applied.
struct PeerChange {
    wg::Bytes32 publicKey{};
    bool remove = false;
    bool updateOnly = false;
    std::optional<wg::Key32> presharedKey;
    std::optional<io::Endpoint> endpoint;
    std::optional<uint16_t> persistentKeepalive;
    bool replaceAllowedIps = false;
    std::vector<IpPrefix> allowedIps;
};

struct ConfigRequest {
    std::optional<wg::Key32> privateKey;
    std::optional<uint16_t> listenPort;
    std::optional<uint32_t> fwmark;
    bool replacePeers = false;
    std::vector<PeerChange> peers;
};

// Parses the key=value lines of a set request (without "set=1"). Returns 0
// or a negative errno: -EPROTO for a malformed line or a key out of place,
// -EINVAL for a value that does not parse.
int parseConfigRequest(std::string_view text, ConfigRequest& out, std::string& reason);

std::string toHex(std::span<const uint8_t> bytes);

} // namespace kelvo::device
