// The "get" half of the cross-platform configuration protocol: formats a
// snapshot of the device's state as key=value lines.
//
// The device fills a DeviceStatus under its locks and formats it outside
// them. format_get_reply() produces the socket reply (lines, "errno=0",
// empty line); format_get_lines() only the lines, for callers that frame
// the text themselves. The text holds the private and pre-shared keys, as
// the protocol requires; wipe it with secure_zero once sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/crypto/secure_bytes.h"
#include "engine/routing/endpoint.h"
#include "engine/routing/ip_prefix.h"

namespace kelvo::wg {

struct PeerStatus {
  Bytes32 public_key{};
  Key32 preshared_key;  // all zeros: none, and the line is left out
  std::optional<Endpoint> endpoint;
  std::int64_t last_handshake_time_sec = 0;  // Unix time; 0 = never
  std::int64_t last_handshake_time_nsec = 0;
  std::uint64_t tx_bytes = 0;
  std::uint64_t rx_bytes = 0;
  std::uint16_t persistent_keepalive_interval = 0;
  std::vector<IpPrefix> allowed_ips;
};

struct DeviceStatus {
  Key32 private_key;  // all zeros: none, and the line is left out
  std::uint16_t listen_port = 0;  // 0: not bound, left out
  std::uint32_t fwmark = 0;       // 0: none, left out
  std::vector<PeerStatus> peers;
};

std::string format_get_lines(const DeviceStatus& status);
std::string format_get_reply(const DeviceStatus& status);

// "errno=N" and the empty line ending a reply. N is written as the
// positive errno.h number, so -EINVAL and EINVAL both give "errno=22".
std::string format_errno_reply(int error);

}  // namespace kelvo::wg
