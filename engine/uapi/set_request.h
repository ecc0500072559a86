// The "set" half of the cross-platform configuration protocol, as pure
// text processing.
//
// parse_set_request() turns the key=value lines of a set request into a
// validated SetRequest, or into an error and nothing else. The device
// applies a request only after it parsed completely, so a malformed or
// invalid line anywhere leaves the configuration exactly as it was; only
// failures while applying (such as a port that cannot be bound) can stop
// a request part-way, and the device orders its work to avoid that.
//
// Errors are negative errno values:
//   -EPROTO  a line without '=', an unknown key, a device key after the
//            first public_key line, or a peer key before it;
//   -EINVAL  a value that does not parse or is out of range, including a
//            protocol_version other than 1.
//
// Text conventions: keys are 64 lowercase hex digits; booleans accept
// only "true"; an empty line ends the request; a leading "set=1" line is
// skipped, so the socket's raw request and the bridge's string both work.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto/secure_bytes.h"
#include "engine/routing/endpoint.h"
#include "engine/routing/ip_prefix.h"

namespace kelvo::wg {

struct PeerConfig {
  Bytes32 public_key{};
  bool remove = false;       // remove=true: delete this peer
  bool update_only = false;  // update_only=true: skip the section if the peer does not exist
  std::optional<Key32> preshared_key;  // all zeros removes it
  std::optional<Endpoint> endpoint;
  std::optional<std::uint16_t> persistent_keepalive_interval;  // seconds, 0 turns it off
  // Drop existing prefixes before adding allowed_ips (which then holds
  // only the prefixes listed after the replace_allowed_ips line).
  bool replace_allowed_ips = false;
  std::vector<IpPrefix> allowed_ips;  // host bits already cleared
};

struct SetRequest {
  std::optional<Key32> private_key;  // all zeros removes it
  std::optional<std::uint16_t> listen_port;
  std::optional<std::uint32_t> fwmark;  // 0 removes it
  bool replace_peers = false;  // remove every peer not (re)configured below first
  std::vector<PeerConfig> peers;  // in request order; a key may repeat
};

struct SetParseResult {
  int error = 0;        // 0 or a negative errno
  std::string message;  // what was wrong, naming the line and key but never a value
  SetRequest request;   // meaningful only when error == 0

  bool ok() const { return error == 0; }
};

SetParseResult parse_set_request(std::string_view text);

// 64 lowercase hex digits <-> 32 bytes.
std::optional<Bytes32> parse_hex_key(std::string_view text);
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace kelvo::wg
