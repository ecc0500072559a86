/*
 * Computes and checks the two 16-byte MACs that end each handshake message. On the responder side,
 * mac1 is keyed from our public key. Under load, mac2 is keyed with a cookie: a MAC of the
 * sender's address and port under a random secret. A cookie reply seals that cookie with the
 * cookie key and uses the message's mac1 as associated data. On the sender side, CookieJar writes
 * both MACs and remembers the last mac1 so it can open the matching reply. It then keeps the
 * cookie and its arrival time to judge freshness.
 */
#include "engine/protocol/cookie.h"

#include <algorithm>

#include "engine/crypto/blake2s.h"
#include "engine/crypto/constant_time.h"
#include "engine/crypto/xaead.h"
#include "engine/protocol/constants.h"

namespace kelvo::wg {
namespace {

constexpr char kMac1Label[] = "mac1----";
constexpr char kCookieLabel[] = "cookie--";
constexpr std::size_t kLabelSize = 8;
// The sender index follows the first four bytes, and the cookie reply echoes it as its receiver
// index.
constexpr std::size_t kSenderIndexOffset = 4;

std::span<const std::uint8_t> label(const char* text) {
  // Takes exactly eight bytes of the literal, so the terminating NUL is not hashed.
  return {reinterpret_cast<const std::uint8_t*>(text), kLabelSize};
}

bool is_handshake(std::span<const std::uint8_t> message) {
  const auto type = classify_message(message);
  return type == MessageType::kInitiation || type == MessageType::kResponse;
}

// The message up to mac1, and up to mac2.
std::span<const std::uint8_t> before_mac1(std::span<const std::uint8_t> m) { return m.first(m.size() - 2 * kMacSize); }
std::span<const std::uint8_t> before_mac2(std::span<const std::uint8_t> m) { return m.first(m.size() - kMacSize); }
// Each of these assumes mac1 then mac2 fill the last 32 bytes. For a 100-byte message, mac1 is
// bytes 68..83 and mac2 is bytes 84..99.
std::span<const std::uint8_t> mac1_of(std::span<const std::uint8_t> m) { return m.subspan(m.size() - 2 * kMacSize, kMacSize); }
std::span<const std::uint8_t> mac2_of(std::span<const std::uint8_t> m) { return m.subspan(m.size() - kMacSize); }

}  // namespace

CookieSource CookieSource::v4(std::span<const std::uint8_t, 4> address, std::uint16_t port) {
  CookieSource s;
  std::copy(address.begin(), address.end(), s.bytes_.begin());
  // The port is stored high byte first: 443 (0x01BB) becomes 0x01, 0xBB.
  s.bytes_[4] = static_cast<std::uint8_t>(port >> 8);
  s.bytes_[5] = static_cast<std::uint8_t>(port);
  // size_ limits bytes() to the six bytes filled here, excluding the unused tail of the 18-byte
  // array.
  s.size_ = 6;
  return s;
}

CookieSource CookieSource::v6(std::span<const std::uint8_t, 16> address, std::uint16_t port) {
  CookieSource s;
  std::copy(address.begin(), address.end(), s.bytes_.begin());
  s.bytes_[16] = static_cast<std::uint8_t>(port >> 8);
  s.bytes_[17] = static_cast<std::uint8_t>(port);
  s.size_ = 18;
  return s;
}

Bytes32 mac1_key_for(const Bytes32& public_key) { return blake2s_hash({label(kMac1Label), public_key}); }

Key32 cookie_key_for(const Bytes32& public_key) {
  const Bytes32 hash = blake2s_hash({label(kCookieLabel), public_key});
  return Key32(hash);
}

CookieChecker::CookieChecker(Clock& clock, RandomSource& random) : clock_(clock), random_(random) {}

void CookieChecker::set_public_key(const Bytes32& public_key) {
  std::lock_guard lock(mutex_);
  mac1_key_ = mac1_key_for(public_key);
  cookie_key_ = cookie_key_for(public_key);
  has_key_ = true;
}

Bytes16 CookieChecker::cookie_for(const CookieSource& source) {
  const Nanos now = clock_.monotonic();
  // The secret is replaced lazily, on the first call and on the first call after
  // kCookieSecretLifetime. Cookies issued earlier stop matching after that.
  if (!secret_born_ || now - *secret_born_ >= kCookieSecretLifetime) {
    random_.fill(secret_.span());
    secret_born_ = now;
  }
  // Within one secret's lifetime, the same address and port always get the same cookie.
  return blake2s_mac(secret_.span(), {source.bytes()});
}

MacVerdict CookieChecker::check(std::span<const std::uint8_t> message, const CookieSource& source,
                                bool under_load) {
  // Non-handshake datagrams are rejected before the lock is taken.
  if (!is_handshake(message)) return MacVerdict::kInvalid;
  std::lock_guard lock(mutex_);
  if (!has_key_) return MacVerdict::kInvalid;
  const Bytes16 mac1 = blake2s_mac(mac1_key_, {before_mac1(message)});
  // equal_ct is the module's constant-time comparison.
  if (!equal_ct(mac1, mac1_of(message))) return MacVerdict::kInvalid;
  // When not under load, mac2 is never looked at.
  if (!under_load) return MacVerdict::kValid;
  const Bytes16 cookie = cookie_for(source);
  const Bytes16 mac2 = blake2s_mac(cookie, {before_mac2(message)});
  // A zeroed mac2 or one made with an expired cookie gives kCookieRequired.
  return equal_ct(mac2, mac2_of(message)) ? MacVerdict::kValid : MacVerdict::kCookieRequired;
}

std::optional<CookieReplyMessage> CookieChecker::make_reply(std::span<const std::uint8_t> message,
                                                            const CookieSource& source) {
  if (!is_handshake(message)) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!has_key_) return std::nullopt;
  CookieReplyMessage reply;
  reply.receiver_index = load_le32(message.data() + kSenderIndexOffset);
  // Each reply gets a fresh random nonce.
  random_.fill(reply.nonce);
  const Bytes16 cookie = cookie_for(source);
  // The message's mac1 as associated data binds the reply to that message, and only a sender
  // holding that mac1 can open it.
  if (!xaead_seal(cookie_key_, reply.nonce, cookie, mac1_of(message), reply.encrypted_cookie)) return std::nullopt;
  return reply;
}

CookieJar::CookieJar(const Bytes32& remote_public_key)
    : mac1_key_(mac1_key_for(remote_public_key)), cookie_key_(cookie_key_for(remote_public_key)) {}

void CookieJar::stamp(std::span<std::uint8_t> message, Nanos now) {
  const std::size_t mac1_at = message.size() - 2 * kMacSize;
  const std::size_t mac2_at = message.size() - kMacSize;
  const Bytes16 mac1 = blake2s_mac(mac1_key_, {message.first(mac1_at)});
  std::copy(mac1.begin(), mac1.end(), message.begin() + mac1_at);
  // Each stamp overwrites last_mac1_, so only a reply to the latest stamped message opens.
  last_mac1_ = mac1;
  if (has_fresh_cookie(now)) {
    const Bytes16 mac2 = blake2s_mac(cookie_.span(), {message.first(mac2_at)});
    std::copy(mac2.begin(), mac2.end(), message.begin() + mac2_at);
  } else {
    // With no fresh cookie, mac2 is zeros.
    std::fill(message.begin() + mac2_at, message.end(), 0);
  }
}

bool CookieJar::consume_reply(const CookieReplyMessage& reply, Nanos now) {
  // Without a stamped message since the last accepted reply, nothing can be opened.
  if (!last_mac1_) return false;
  SecureBytes<16> cookie;
  // The cookie is opened into a local, so a failed reply leaves the stored cookie untouched.
  if (!xaead_open(cookie_key_, reply.nonce, reply.encrypted_cookie, *last_mac1_, cookie.span())) return false;
  cookie_ = cookie;
  cookie_received_ = now;
  // One reply per message: a replayed copy must not refresh the cookie.
  last_mac1_.reset();
  return true;
}

bool CookieJar::has_fresh_cookie(Nanos now) const {
  // The comparison is strict: a cookie received at 10s is fresh until 129.999…s and stale at
  // exactly 130s.
  return cookie_received_ && now - *cookie_received_ < kCookieLifetime;
}

void CookieJar::clear() {
  cookie_.clear();
  cookie_received_.reset();
  last_mac1_.reset();
}

}  // namespace kelvo::wg
