/*
 * Seals and opens transport data messages in place. The payload sits after a 16-byte header and is
 * encrypted under the send or receive key, with the message counter passed to the AEAD and a
 * 16-byte tag appended.
 */
#include "engine/protocol/transport.h"

#include <algorithm>

#include "engine/crypto/aead.h"
#include "engine/protocol/constants.h"

namespace kelvo::wg {

std::size_t padded_size(std::size_t payload_size, std::size_t mtu) {
  // With mtu 1420, a payload of 17 gives 32; 1419 rounds to 1424 and is capped to 1420; 1500 is
  // kept at 1500 by the max.
  const std::size_t rounded = (payload_size + kPaddingMultiple - 1) / kPaddingMultiple * kPaddingMultiple;
  return std::max(payload_size, std::min(rounded, mtu));
}

std::size_t seal_transport(std::span<std::uint8_t> buffer, std::size_t payload_size, std::size_t mtu,
                           const Key32& send_key, std::uint32_t receiver_index, std::uint64_t counter) {
  const std::size_t padded = padded_size(payload_size, mtu);
  const std::size_t total = kTransportHeaderSize + padded + kTransportTagSize;
  // This is checked before any write, so a buffer that is too small is left untouched.
  if (buffer.size() < total) return 0;
  const auto payload = buffer.subspan(kTransportHeaderSize, padded);
  // Only the bytes past the caller's payload are zeroed, so the padding holds zeros rather than
  // earlier buffer contents.
  std::fill(payload.begin() + static_cast<std::ptrdiff_t>(payload_size), payload.end(), 0);
  // Encrypts the padded payload in place and writes the tag right after it. On failure the header
  // is never written.
  if (!aead_seal(send_key, counter, payload, {}, buffer.subspan(kTransportHeaderSize, padded + kTransportTagSize))) {
    return 0;
  }
  TransportHeader{receiver_index, counter}.write(buffer.first<kTransportHeaderSize>());
  return total;
}

std::optional<std::span<std::uint8_t>> open_transport(std::span<std::uint8_t> datagram, const Key32& recv_key) {
  const auto header = TransportHeader::parse(datagram);
  if (!header) return std::nullopt;
  // parse guaranteed at least 32 bytes, so removing the tag cannot underflow; plain is empty for a
  // keepalive.
  const auto sealed = datagram.subspan(kTransportHeaderSize);
  const auto plain = sealed.first(sealed.size() - kTransportTagSize);
  if (!aead_open(recv_key, header->counter, sealed, {}, plain)) return std::nullopt;
  return plain;
}

}  // namespace kelvo::wg
