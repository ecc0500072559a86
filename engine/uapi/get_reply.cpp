/*
 * Turns a DeviceStatus into get reply text, one key=value line per field. Device fields come first
 * and are left out when zero. Each peer then gets a block that opens with its public key and
 * always includes the handshake time, byte counters and keepalive interval.
 */
#include "engine/uapi/get_reply.h"

#include "engine/uapi/set_request.h"

namespace kelvo::wg {
namespace {

void line(std::string& out, const char* key, const std::string& value) {
  out += key;
  out += '=';
  out += value;
  out += '\n';
}

}  // namespace

std::string format_get_lines(const DeviceStatus& status) {
  std::string out;
  if (!status.private_key.is_zero()) line(out, "private_key", to_hex(status.private_key.span()));
  if (status.listen_port != 0) line(out, "listen_port", std::to_string(status.listen_port));
  if (status.fwmark != 0) line(out, "fwmark", std::to_string(status.fwmark));
  for (const PeerStatus& peer : status.peers) {
    // The public_key line opens each peer's block, so it is written first and without a condition.
    line(out, "public_key", to_hex(peer.public_key));
    if (!peer.preshared_key.is_zero()) line(out, "preshared_key", to_hex(peer.preshared_key.span()));
    if (peer.endpoint) line(out, "endpoint", peer.endpoint->to_string());
    line(out, "last_handshake_time_sec", std::to_string(peer.last_handshake_time_sec));
    line(out, "last_handshake_time_nsec", std::to_string(peer.last_handshake_time_nsec));
    line(out, "tx_bytes", std::to_string(peer.tx_bytes));
    line(out, "rx_bytes", std::to_string(peer.rx_bytes));
    line(out, "persistent_keepalive_interval", std::to_string(peer.persistent_keepalive_interval));
    for (const IpPrefix& prefix : peer.allowed_ips) line(out, "allowed_ip", prefix.to_string());
    // Written once per peer, after that peer's allowed IPs, as the block's last line.
    line(out, "protocol_version", "1");
  }
  return out;
}

std::string format_get_reply(const DeviceStatus& status) { return format_get_lines(status) + format_errno_reply(0); }

std::string format_errno_reply(int error) {
  // Widening before negating keeps INT_MIN from overflowing. For example, -22 gives 22.
  const long long magnitude = error < 0 ? -static_cast<long long>(error) : error;
  return "errno=" + std::to_string(magnitude) + "\n\n";
}

}  // namespace kelvo::wg
