// A minimal WireGuard peer made only of the protocol core, for checking it
// against an independent implementation over real UDP:
//
//   protocol_peer initiate OUR_PRIVATE THEIR_PUBLIC PORT
//     handshake as initiator with 127.0.0.1:PORT, send a keepalive and an
//     ICMP echo request 10.9.0.2 -> 10.9.0.1, expect the echo reply.
//   protocol_peer respond OUR_PRIVATE THEIR_PUBLIC LISTEN_PORT
//     act as a responder under load: answer the first initiation with a
//     cookie reply, require a valid mac2 on the next, complete the
//     handshake and answer the first ICMP echo request that arrives.
//
// Keys are base64 as `wg` prints them. Exit status 0 means success.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/protocol/cookie.h"
#include "engine/protocol/handshake.h"
#include "engine/protocol/transport.h"

using namespace kelvo::wg;

namespace {

// kMtu caps the padding applied by seal_transport and sizes the transport buffer.
// kReceiveTimeoutSeconds bounds each receive, and a timeout is what ends every receive loop below.
constexpr std::size_t kMtu = 1420;
constexpr int kReceiveTimeoutSeconds = 15;
// These tunnel addresses go into the ICMP request the initiator builds. The responder does not use
// them; it swaps whatever addresses the request carried.
constexpr std::uint8_t kOurAddress[4] = {10, 9, 0, 2};
constexpr std::uint8_t kTheirAddress[4] = {10, 9, 0, 1};

// A 32-byte key is 44 base64 characters. EVP_DecodeBlock decodes whole 4-character groups and
// counts padding as output, so 44 / 4 * 3 = 33 is reported. Only the first 32 bytes are kept; any
// other length or result is refused.
std::optional<Bytes32> from_base64(const char* text) {
  std::uint8_t out[48];
  if (std::strlen(text) != 44) return std::nullopt;
  if (EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(text), 44) != 33) return std::nullopt;
  Bytes32 key;
  std::memcpy(key.data(), out, 32);
  return key;
}

// Internet checksum: bytes are summed as big-endian 16-bit words, and an odd trailing byte is
// paired with zero. Carries are folded back in and the result is complemented. For example, a sum
// of 0x1fffe folds to 0xffff and complements to 0.
std::uint16_t checksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; i += 2) sum += (data[i] << 8) | (i + 1 < size ? data[i + 1] : 0);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// An ICMP echo (type 8) or echo reply (type 0) in IPv4, 28 bytes + payload.
std::size_t write_icmp(std::uint8_t* ip, const std::uint8_t* src, const std::uint8_t* dst, std::uint8_t type,
                       const std::uint8_t* icmp_rest, std::size_t rest_size) {
  // The IPv4 header is 20 bytes and the ICMP type, code and checksum take 4 more, so an 8-byte
  // rest gives total = 32. The result is also the returned size.
  const std::size_t total = 20 + 4 + rest_size;
  // Zeroing covers the TTL, code and both checksum fields. Each checksum below is therefore
  // computed while its own field is still zero, as the algorithm requires.
  std::memset(ip, 0, 24);
  // 0x45 is version 4 with a 5-word header. Byte 8 is the TTL, and byte 9 = 1 marks the payload as
  // ICMP, which both receive paths test for.
  ip[0] = 0x45;
  ip[2] = static_cast<std::uint8_t>(total >> 8);
  ip[3] = static_cast<std::uint8_t>(total);
  ip[8] = 64;
  ip[9] = 1;
  std::memcpy(ip + 12, src, 4);
  std::memcpy(ip + 16, dst, 4);
  // The header checksum is taken only after every other header field is in place. ICMP bytes are
  // written afterwards because they lie outside the 20 bytes summed.
  const std::uint16_t header_sum = checksum(ip, 20);
  ip[10] = static_cast<std::uint8_t>(header_sum >> 8);
  ip[11] = static_cast<std::uint8_t>(header_sum);
  ip[20] = type;
  // This is memmove, not memcpy, because respond passes ip + 24 itself as icmp_rest, so source and
  // destination overlap.
  std::memmove(ip + 24, icmp_rest, rest_size);
  const std::uint16_t icmp_sum = checksum(ip + 20, 4 + rest_size);
  ip[22] = static_cast<std::uint8_t>(icmp_sum >> 8);
  ip[23] = static_cast<std::uint8_t>(icmp_sum);
  return total;
}

class Socket {
 public:
  explicit Socket(std::uint16_t bind_port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(bind_port);
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    timeval tv{kReceiveTimeoutSeconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Socket() { close(fd_); }
  void send(std::span<const std::uint8_t> bytes, const sockaddr_in& to) {
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  // The returned span points into buffer_, so it stays valid only until the next receive. A
  // timeout, an error or a zero-length datagram all yield nullopt.
  std::optional<std::span<std::uint8_t>> receive(sockaddr_in& from) {
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(fd_, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return std::nullopt;
    return std::span(buffer_).first(static_cast<std::size_t>(n));
  }

 private:
  int fd_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536);
};

int fail(const char* what) {
  std::fprintf(stderr, "protocol_peer: %s\n", what);
  return 1;
}

// Sends one initiation and treats the first datagram back as the handshake response. It then sends
// a keepalive followed by an echo request, and waits for a decryptable echo reply.
int initiate(const LocalIdentity& me, const Bytes32& them, std::uint16_t port) {
  Socket socket(0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(port);
  Handshake handshake(them, SystemClock::instance(), SystemRandom::instance());
  socket.send(handshake.create_initiation(me, 0x01020304)->serialize(), peer);

  sockaddr_in from{};
  auto datagram = socket.receive(from);
  // Any first datagram other than a well-formed response fails the run; nothing else is awaited.
  if (!datagram) return fail("no response");
  auto response = ResponseMessage::parse(*datagram);
  if (!response) return fail("not a response");
  Keypair keys;
  const HandshakeStatus status = handshake.consume_response(me, *response, keys);
  if (status != HandshakeStatus::kOk) return fail(to_string(status));

  std::vector<std::uint8_t> buffer(transport_buffer_size(kMtu));
  // A zero-byte payload seals as a keepalive with counter 0. The echo below uses counter 1, so the
  // two packets never share a counter under the same send key.
  socket.send(std::span(buffer).first(seal_transport(buffer, 0, kMtu, keys.send_key, keys.remote_index, 0)), peer);
  const std::uint8_t echo[] = {0, 0, 0x12, 0x34, 0, 1, 'k', 'v'};
  // The ICMP packet is built directly after the transport header inside the same buffer, so
  // seal_transport can encrypt it in place.
  const std::size_t size = write_icmp(buffer.data() + kTransportHeaderSize, kOurAddress, kTheirAddress, 8, echo, 8);
  socket.send(std::span(buffer).first(seal_transport(buffer, size, kMtu, keys.send_key, keys.remote_index, 1)), peer);

  while (auto reply = socket.receive(from)) {
    const auto header = TransportHeader::parse(*reply);
    // Datagrams that are not transport data, or that are addressed to another receiver index, are
    // skipped. A packet that is for us but fails authentication ends the run.
    if (!header || header->receiver_index != keys.local_index) continue;
    auto plain = open_transport(*reply, keys.recv_key);
    if (!plain) return fail("transport data did not authenticate");
    // Requires at least a 20-byte IPv4 header plus an 8-byte ICMP header, protocol 1 and ICMP type
    // 0. Shorter plaintexts, such as an empty keepalive, are ignored.
    if (plain->size() >= 28 && (*plain)[9] == 1 && (*plain)[20] == 0) {
      std::puts("initiator: echo reply received");
      return 0;
    }
  }
  return fail("no echo reply");
}

// Expects this order: an initiation lacking mac2, which gets a cookie reply, then one with a valid
// mac2, which completes the handshake. After that it answers the first echo request. Any deviation
// from that order fails.
int respond(const LocalIdentity& me, const Bytes32& them, std::uint16_t port) {
  Socket socket(port);
  CookieChecker checker(SystemClock::instance(), SystemRandom::instance());
  // The checker is keyed with our own public key, the one the initiator's macs are computed
  // against.
  checker.set_public_key(me.public_key());
  Handshake handshake(them, SystemClock::instance(), SystemRandom::instance());
  bool sent_cookie = false;
  std::optional<Keypair> keys;
  sockaddr_in from{};
  std::vector<std::uint8_t> buffer(transport_buffer_size(kMtu));
  while (auto datagram = socket.receive(from)) {
    std::uint8_t address[4];
    std::memcpy(address, &from.sin_addr, 4);
    // The cookie is bound to the sender's address bytes, kept in network order as received, and
    // its port converted to host order. A retry from another address or port would not match.
    const auto source = CookieSource::v4(address, ntohs(from.sin_port));
    const auto type = classify_message(*datagram);
    if (type == MessageType::kInitiation) {
      // Passing true asks the checker to behave as under load, so a valid mac1 alone yields
      // kCookieRequired.
      const MacVerdict verdict = checker.check(*datagram, source, true);
      if (verdict == MacVerdict::kInvalid) return fail("initiation with a bad mac1");
      if (verdict == MacVerdict::kCookieRequired) {
        if (sent_cookie) return fail("mac2 still invalid after our cookie reply");
        socket.send(checker.make_reply(*datagram, source)->serialize(), from);
        sent_cookie = true;
        continue;
      }
      // Reaching here means the mac checks passed. Passing before any cookie was issued would mean
      // mac2 was not actually demanded, so that is treated as failure.
      if (!sent_cookie) return fail("mac2 valid before any cookie was sent");
      auto pending = identify_initiation(me, *InitiationMessage::parse(*datagram));
      if (!pending) return fail("initiation did not decrypt");
      const HandshakeStatus status = handshake.consume_initiation(me, *pending);
      if (status != HandshakeStatus::kOk) return fail(to_string(status));
      auto result = handshake.create_response(me, 0x0a0b0c0d);
      socket.send(result->message.serialize(), from);
      keys = result->keypair;
    } else if (type == MessageType::kTransport && keys) {
      auto plain = open_transport(*datagram, keys->recv_key);
      if (!plain) return fail("transport data did not authenticate");
      if (plain->size() < 28 || (*plain)[9] != 1 || (*plain)[20] != 8) continue;
      // The reply length comes from the IPv4 total-length field, not from the plaintext size. The
      // plaintext may carry zero padding up to a multiple of 16.
      const std::size_t ip_size = ((*plain)[2] << 8) | (*plain)[3];
      std::uint8_t* ip = buffer.data() + kTransportHeaderSize;
      std::uint8_t src[4], dst[4];
      std::memcpy(src, plain->data() + 12, 4);
      std::memcpy(dst, plain->data() + 16, 4);
      // The echo's identifier, sequence and payload are copied into the send buffer first.
      // write_icmp then receives ip + 24 as its rest, leaving those bytes in place while it builds
      // the header around them, with source and destination swapped and type 0.
      std::memcpy(ip + 24, plain->data() + 24, ip_size - 24);
      const std::size_t size = write_icmp(ip, dst, src, 0, ip + 24, ip_size - 24);
      // This is the responder's first transport packet under its send key, so it uses counter 0.
      socket.send(std::span(buffer).first(seal_transport(buffer, size, kMtu, keys->send_key, keys->remote_index, 0)),
                  from);
      std::puts("responder: echo answered after a cookie round trip");
      return 0;
    }
  }
  return fail("timed out");
}

}  // namespace

// Both keys must decode to 32 bytes before either mode runs. std::stoi throws on a port that is
// not a number.
int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: protocol_peer initiate|respond OUR_PRIVATE THEIR_PUBLIC PORT");
  auto private_key = from_base64(argv[2]);
  auto their_public = from_base64(argv[3]);
  if (!private_key || !their_public) return fail("keys must be 32 bytes in base64");
  const LocalIdentity me{Key32(*private_key)};
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[4]));
  const std::string mode = argv[1];
  if (mode == "initiate") return initiate(me, *their_public, port);
  if (mode == "respond") return respond(me, *their_public, port);
  return fail("unknown mode");
}
