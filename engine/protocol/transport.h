// Transport data messages, sealed and opened in place in the caller's
// buffer with no allocation.
//
// Sending: put the IP packet at buffer[kTransportHeaderSize], then
//   size_t n = seal_transport(buffer, packet_size, mtu, keypair.send_key,
//                             keypair.remote_index, counter);
// and send buffer[0, n). The payload is zero-padded to a multiple of 16
// (never beyond the MTU); a keepalive is packet_size 0. Make the buffer at
// least transport_buffer_size(mtu) long.
//
// Receiving: parse the header, find the key pair by receiver_index, refuse
// counters the replay window already rules out, then
//   auto plain = open_transport(datagram, keypair.recv_key);
// and only after it succeeds record the counter in the replay window. The
// plaintext (still padded) lies inside the datagram's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/crypto/secure_bytes.h"
#include "engine/protocol/messages.h"

namespace kelvo::wg {

// Payload size after padding: the next multiple of 16, capped at the MTU
// (but never below the payload itself).
std::size_t padded_size(std::size_t payload_size, std::size_t mtu);

// Buffer size that fits any packet up to `mtu` once sealed.
constexpr std::size_t transport_buffer_size(std::size_t mtu) {
  return kTransportHeaderSize + mtu + 15 + kTransportTagSize;
}

// Returns the datagram size, or 0 when the buffer is too small.
std::size_t seal_transport(std::span<std::uint8_t> buffer, std::size_t payload_size, std::size_t mtu,
                           const Key32& send_key, std::uint32_t receiver_index, std::uint64_t counter);

// Decrypts a transport datagram in place; the padded plaintext, or nothing
// when the datagram is malformed or does not authenticate.
std::optional<std::span<std::uint8_t>> open_transport(std::span<std::uint8_t> datagram, const Key32& recv_key);

}  // namespace kelvo::wg
