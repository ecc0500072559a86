// The four wire messages, their exact sizes and a bounds-checked parser.
//
// Every message starts with a type byte and three zero bytes; integers are
// little-endian. parse() accepts a datagram only when its type, reserved
// bytes and length are exactly right, so later stages never see a
// malformed handshake message. serialize() produces the wire form.
//
//   classify_message(datagram)      -> which of the four, or nothing
//   InitiationMessage::parse(bytes) -> fields, or nothing
//   message.serialize()             -> std::array of the exact size
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/crypto/secure_bytes.h"
#include "engine/crypto/xaead.h"

namespace kelvo::wg {

enum class MessageType : std::uint8_t {
  kInitiation = 1,
  kResponse = 2,
  kCookieReply = 3,
  kTransport = 4,
};

constexpr std::size_t kInitiationSize = 148;
constexpr std::size_t kResponseSize = 92;
constexpr std::size_t kCookieReplySize = 64;
constexpr std::size_t kTransportHeaderSize = 16;
constexpr std::size_t kTransportTagSize = 16;
constexpr std::size_t kTransportMinSize = kTransportHeaderSize + kTransportTagSize;  // a keepalive

// In both handshake messages mac1 and mac2 are the last 32 bytes.
constexpr std::size_t kMacSize = 16;

// The type of a well-formed datagram: right type byte, zero reserved bytes,
// exact size (at least kTransportMinSize for transport data).
std::optional<MessageType> classify_message(std::span<const std::uint8_t> datagram);

struct InitiationMessage {
  std::uint32_t sender_index = 0;
  Bytes32 ephemeral{};
  std::array<std::uint8_t, 32 + 16> encrypted_static{};
  std::array<std::uint8_t, 12 + 16> encrypted_timestamp{};
  Bytes16 mac1{};
  Bytes16 mac2{};

  static std::optional<InitiationMessage> parse(std::span<const std::uint8_t> datagram);
  std::array<std::uint8_t, kInitiationSize> serialize() const;
};

struct ResponseMessage {
  std::uint32_t sender_index = 0;
  std::uint32_t receiver_index = 0;
  Bytes32 ephemeral{};
  std::array<std::uint8_t, 16> encrypted_nothing{};
  Bytes16 mac1{};
  Bytes16 mac2{};

  static std::optional<ResponseMessage> parse(std::span<const std::uint8_t> datagram);
  std::array<std::uint8_t, kResponseSize> serialize() const;
};

struct CookieReplyMessage {
  std::uint32_t receiver_index = 0;
  XAeadNonce nonce{};
  std::array<std::uint8_t, 16 + 16> encrypted_cookie{};

  static std::optional<CookieReplyMessage> parse(std::span<const std::uint8_t> datagram);
  std::array<std::uint8_t, kCookieReplySize> serialize() const;
};

// The clear part of a transport message; the encrypted payload and its tag
// follow it in the datagram.
struct TransportHeader {
  std::uint32_t receiver_index = 0;
  std::uint64_t counter = 0;

  static std::optional<TransportHeader> parse(std::span<const std::uint8_t> datagram);
  void write(std::span<std::uint8_t, kTransportHeaderSize> out) const;
};

// Little-endian field access, shared with the transport code.
std::uint32_t load_le32(const std::uint8_t* p);
std::uint64_t load_le64(const std::uint8_t* p);
void store_le32(std::uint8_t* p, std::uint32_t v);
void store_le64(std::uint8_t* p, std::uint64_t v);

}  // namespace kelvo::wg
