// mac1/mac2 and cookies, the handshake's defence against floods.
//
// Responder side, CookieChecker (one per device): validates mac1 of every
// incoming handshake message against our public key and, when the device
// declares itself under load, mac2 against a cookie bound to the sender's
// address; produces the cookie reply to send when mac2 is missing.
//
//   switch (checker.check(datagram, source, under_load)) {
//     case MacVerdict::kInvalid: drop;
//     case MacVerdict::kCookieRequired: send checker.make_reply(datagram, source);
//     case MacVerdict::kValid: process;
//   }
//
// Sender side, CookieJar (one per peer, owned by its Handshake): stamps
// mac1 and, while a cookie from that peer is fresh, mac2 on each outgoing
// handshake message, and takes in the peer's cookie replies.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "engine/crypto/secure_bytes.h"
#include "engine/protocol/clock.h"
#include "engine/protocol/messages.h"

namespace kelvo::wg {

// The bytes a cookie is bound to: the sender's IP address then its UDP
// port (network byte order).
class CookieSource {
 public:
  static CookieSource v4(std::span<const std::uint8_t, 4> address, std::uint16_t port);
  static CookieSource v6(std::span<const std::uint8_t, 16> address, std::uint16_t port);
  std::span<const std::uint8_t> bytes() const { return std::span(bytes_).first(size_); }

 private:
  std::array<std::uint8_t, 18> bytes_{};
  std::size_t size_ = 0;
};

enum class MacVerdict {
  kInvalid,         // mac1 wrong, or not a handshake message: drop
  kValid,           // process the message
  kCookieRequired,  // under load and mac2 not valid: answer with a cookie reply
};

// HASH("mac1----" || public key) and HASH("cookie--" || public key).
Bytes32 mac1_key_for(const Bytes32& public_key);
Key32 cookie_key_for(const Bytes32& public_key);

class CookieChecker {
 public:
  CookieChecker(Clock& clock, RandomSource& random);

  // Our static public key; until set, every message is kInvalid.
  void set_public_key(const Bytes32& public_key);

  // `message` is a whole initiation or response datagram.
  MacVerdict check(std::span<const std::uint8_t> message, const CookieSource& source, bool under_load);

  // The cookie reply answering `message` (an initiation or response that
  // passed mac1); nothing when `message` is not one.
  std::optional<CookieReplyMessage> make_reply(std::span<const std::uint8_t> message, const CookieSource& source);

 private:
  Bytes16 cookie_for(const CookieSource& source);  // needs mutex_ held

  Clock& clock_;
  RandomSource& random_;
  std::mutex mutex_;
  bool has_key_ = false;
  Bytes32 mac1_key_{};
  Key32 cookie_key_;
  Key32 secret_;
  std::optional<Nanos> secret_born_;
};

class CookieJar {
 public:
  // The peer's static public key: mac1 is keyed with it, its cookie
  // replies are sealed with it.
  explicit CookieJar(const Bytes32& remote_public_key);

  // Fills in the last 32 bytes (mac1, mac2) of an outgoing initiation or
  // response and remembers mac1 to match the cookie reply it may draw.
  void stamp(std::span<std::uint8_t> message, Nanos now);

  // Stores the cookie of a reply to our latest stamped message; false
  // when the reply does not authenticate.
  bool consume_reply(const CookieReplyMessage& reply, Nanos now);

  bool has_fresh_cookie(Nanos now) const;
  void clear();

 private:
  Bytes32 mac1_key_;
  Key32 cookie_key_;
  SecureBytes<16> cookie_;
  std::optional<Nanos> cookie_received_;
  std::optional<Bytes16> last_mac1_;
};

}  // namespace kelvo::wg
