/*
 * Converts the four wire messages between datagrams and field structs, with all integers
 * little-endian. Each parse first runs classify_message, which checks the type byte, the three
 * zero reserved bytes and the length, so the Reader that then walks the fields from byte 4 onward
 * stays inside the datagram. Each serialize fills a fixed-size array, writes the header, then
 * writes the fields through a Writer in the same order parse reads them. Keeping those two orders
 * identical is what lets a parse of a serialized message return the same fields.
 */
#include "engine/protocol/messages.h"

#include <algorithm>

namespace kelvo::wg {
namespace {

// Copies fields out of / into a datagram in order, never past its end
// (callers check the total size first).
class Reader {
 public:
  // Holds only a cursor and checks nothing itself; the datagram's total length must already be
  // known to cover every field read.
  explicit Reader(const std::uint8_t* p) : p_(p) {}
  std::uint32_t u32() {
    const std::uint32_t v = load_le32(p_);
    p_ += 4;
    return v;
  }
  // N comes from the destination array's type, so the field types in messages.h fix how many wire
  // bytes each field takes.
  template <std::size_t N>
  void bytes(std::array<std::uint8_t, N>& out) {
    std::copy_n(p_, N, out.begin());
    p_ += N;
  }

 private:
  const std::uint8_t* p_;
};

// Builds datagrams through an unchecked cursor, so the destination array must already have the
// message's exact size.
class Writer {
 public:
  explicit Writer(std::uint8_t* p) : p_(p) {}
  void u32(std::uint32_t v) {
    store_le32(p_, v);
    p_ += 4;
  }
  template <std::size_t N>
  void bytes(const std::array<std::uint8_t, N>& in) {
    // std::copy returns the end of what it wrote, which becomes the next write position.
    p_ = std::copy(in.begin(), in.end(), p_);
  }

 private:
  std::uint8_t* p_;
};

// The size test comes first so the four byte reads are in range; a datagram of 0 to 3 bytes is
// refused here.
bool has_header(std::span<const std::uint8_t> d, MessageType type) {
  return d.size() >= 4 && d[0] == static_cast<std::uint8_t>(type) && d[1] == 0 && d[2] == 0 && d[3] == 0;
}

void write_header(std::uint8_t* p, MessageType type) {
  p[0] = static_cast<std::uint8_t>(type);
  p[1] = p[2] = p[3] = 0;
}

}  // namespace

// Byte 0 is least significant: bytes 01 02 03 04 give 0x04030201.
std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The low 32-bit word comes first, so the eight bytes read as one little-endian value.
std::uint64_t load_le64(const std::uint8_t* p) { return std::uint64_t(load_le32(p)) | std::uint64_t(load_le32(p + 4)) << 32; }

void store_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void store_le64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Handshake types need an exact length, while transport needs only 32 bytes (16 header plus 16
// tag, an empty keepalive). For example, a 149-byte datagram with type byte 1 yields nothing.
std::optional<MessageType> classify_message(std::span<const std::uint8_t> d) {
  if (has_header(d, MessageType::kInitiation) && d.size() == kInitiationSize) return MessageType::kInitiation;
  if (has_header(d, MessageType::kResponse) && d.size() == kResponseSize) return MessageType::kResponse;
  if (has_header(d, MessageType::kCookieReply) && d.size() == kCookieReplySize) return MessageType::kCookieReply;
  if (has_header(d, MessageType::kTransport) && d.size() >= kTransportMinSize) return MessageType::kTransport;
  return std::nullopt;
}

// Fields follow the 4-byte header in wire order: 4 + 32 + 48 + 28 + 16 + 16 bytes, which with the
// header makes 148.
std::optional<InitiationMessage> InitiationMessage::parse(std::span<const std::uint8_t> d) {
  if (classify_message(d) != MessageType::kInitiation) return std::nullopt;
  InitiationMessage m;
  Reader r(d.data() + 4);
  m.sender_index = r.u32();
  r.bytes(m.ephemeral);
  r.bytes(m.encrypted_static);
  r.bytes(m.encrypted_timestamp);
  r.bytes(m.mac1);
  r.bytes(m.mac2);
  return m;
}

std::array<std::uint8_t, kInitiationSize> InitiationMessage::serialize() const {
  std::array<std::uint8_t, kInitiationSize> out{};
  write_header(out.data(), MessageType::kInitiation);
  Writer w(out.data() + 4);
  w.u32(sender_index);
  w.bytes(ephemeral);
  w.bytes(encrypted_static);
  w.bytes(encrypted_timestamp);
  w.bytes(mac1);
  w.bytes(mac2);
  return out;
}

// The layout after the header is sender index, receiver index, 32-byte ephemeral, 16 encrypted
// bytes and two 16-byte MACs: 4 + 4 + 4 + 32 + 16 + 16 + 16 = 92.
std::optional<ResponseMessage> ResponseMessage::parse(std::span<const std::uint8_t> d) {
  if (classify_message(d) != MessageType::kResponse) return std::nullopt;
  ResponseMessage m;
  Reader r(d.data() + 4);
  m.sender_index = r.u32();
  m.receiver_index = r.u32();
  r.bytes(m.ephemeral);
  r.bytes(m.encrypted_nothing);
  r.bytes(m.mac1);
  r.bytes(m.mac2);
  return m;
}

std::array<std::uint8_t, kResponseSize> ResponseMessage::serialize() const {
  std::array<std::uint8_t, kResponseSize> out{};
  write_header(out.data(), MessageType::kResponse);
  Writer w(out.data() + 4);
  w.u32(sender_index);
  w.u32(receiver_index);
  w.bytes(ephemeral);
  w.bytes(encrypted_nothing);
  w.bytes(mac1);
  w.bytes(mac2);
  return out;
}

// classify_message has already required exactly kCookieReplySize bytes, so the receiver index,
// nonce and 32-byte sealed cookie are all in range.
std::optional<CookieReplyMessage> CookieReplyMessage::parse(std::span<const std::uint8_t> d) {
  if (classify_message(d) != MessageType::kCookieReply) return std::nullopt;
  CookieReplyMessage m;
  Reader r(d.data() + 4);
  m.receiver_index = r.u32();
  r.bytes(m.nonce);
  r.bytes(m.encrypted_cookie);
  return m;
}

std::array<std::uint8_t, kCookieReplySize> CookieReplyMessage::serialize() const {
  std::array<std::uint8_t, kCookieReplySize> out{};
  write_header(out.data(), MessageType::kCookieReply);
  Writer w(out.data() + 4);
  w.u32(receiver_index);
  w.bytes(nonce);
  w.bytes(encrypted_cookie);
  return out;
}

// The receiver index sits at offset 4 and the counter at offset 8. Everything from byte 16 on is
// left for open_transport.
std::optional<TransportHeader> TransportHeader::parse(std::span<const std::uint8_t> d) {
  if (classify_message(d) != MessageType::kTransport) return std::nullopt;
  return TransportHeader{load_le32(d.data() + 4), load_le64(d.data() + 8)};
}

// The fixed extent guarantees 16 bytes, so the header and both integers need no size check.
void TransportHeader::write(std::span<std::uint8_t, kTransportHeaderSize> out) const {
  write_header(out.data(), MessageType::kTransport);
  store_le32(out.data() + 4, receiver_index);
  store_le64(out.data() + 8, counter);
}

}  // namespace kelvo::wg
