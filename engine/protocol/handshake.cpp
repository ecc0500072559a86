/*
 * Runs both roles of a Noise IKpsk2 handshake. A chaining key and a transcript hash start from
 * hashes of two fixed strings and are mixed with each public value and Diffie-Hellman result. As
 * initiator, create_initiation keeps its ephemeral key, chaining key and hash, and
 * consume_response continues from them to derive the key pair. As responder, identify_initiation
 * decrypts the sender's static key before the peer is known. That peer's consume_initiation then
 * checks timestamp and rate and holds the state, and create_response finishes it. The two roles
 * keep separate state, so one of each can be in flight.
 */
#include "engine/protocol/handshake.h"

#include <algorithm>
#include <cstring>

#include "engine/crypto/aead.h"
#include "engine/crypto/blake2s.h"
#include "engine/crypto/constant_time.h"
#include "engine/crypto/kdf.h"
#include "engine/crypto/x25519.h"
#include "engine/protocol/constants.h"

namespace kelvo::wg {
namespace {

// Both strings are hashed byte for byte into the starting transcript. Changing any byte changes
// every derived key, so no exchange with an unchanged peer would complete.
constexpr char kConstruction[] = "Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s";
constexpr char kIdentifier[] = "WireGuard v1 zx2c4 Jason@zx2c4.com";

std::span<const std::uint8_t> text(const char* s) {
  // strlen leaves the terminating NUL out of the hashed text.
  return {reinterpret_cast<const std::uint8_t*>(s), std::strlen(s)};
}

const Bytes32& initial_chaining_key() {
  // Function-local statics are computed once, on first call, and C++ makes that initialisation
  // thread-safe.
  static const Bytes32 key = blake2s_hash({text(kConstruction)});
  return key;
}

const Bytes32& initial_hash() {
  static const Bytes32 hash = blake2s_hash({initial_chaining_key(), text(kIdentifier)});
  return hash;
}

Bytes32 mix_hash(const Bytes32& hash, std::span<const std::uint8_t> data) { return blake2s_hash({hash, data}); }

// Only the first output of kdf1 is kept, as the new chaining key.
Key32 mix_key(const Key32& chaining_key, std::span<const std::uint8_t> data) {
  return kdf1(chaining_key.span(), data);
}

Key32 new_ephemeral(RandomSource& random) {
  Key32 key;
  random.fill(key.span());
  x25519_clamp(key);
  return key;
}

template <typename Message>
void stamp_macs(Message& message, CookieJar& cookies, Nanos now) {
  // The MACs are computed over the serialized bytes and then copied back into the struct, so a
  // later serialize() reproduces them. Every other field must therefore be final before this call.
  auto wire = message.serialize();
  cookies.stamp(wire, now);
  const std::size_t mac1_at = wire.size() - 2 * kMacSize;
  std::copy_n(wire.begin() + mac1_at, kMacSize, message.mac1.begin());
  std::copy_n(wire.begin() + mac1_at + kMacSize, kMacSize, message.mac2.begin());
}

}  // namespace

const char* to_string(HandshakeStatus status) {
  switch (status) {
    case HandshakeStatus::kOk: return "ok";
    case HandshakeStatus::kNoLocalKey: return "no local private key";
    case HandshakeStatus::kDecryptFailed: return "decryption failed";
    case HandshakeStatus::kBadPublicKey: return "unusable public key";
    case HandshakeStatus::kWrongPeer: return "initiation belongs to another peer";
    case HandshakeStatus::kStaleTimestamp: return "timestamp not newer (replay)";
    case HandshakeStatus::kFlood: return "initiations too frequent";
    case HandshakeStatus::kUnexpected: return "no matching handshake in flight";
  }
  // Reached only for a value outside the enumerators.
  return "unknown";
}

std::optional<PendingInitiation> identify_initiation(const LocalIdentity& identity,
                                                     const InitiationMessage& message) {
  // Mirrors the initiator's first steps, with our own public key as the responder static. Our
  // private key with their ephemeral gives the same shared secret as their ephemeral with our
  // static key.
  if (!identity.has_key()) return std::nullopt;
  Key32 chaining_key(initial_chaining_key());
  Bytes32 hash = mix_hash(initial_hash(), identity.public_key());
  chaining_key = mix_key(chaining_key, message.ephemeral);
  hash = mix_hash(hash, message.ephemeral);

  Key32 shared;
  if (!x25519_shared(identity.private_key(), message.ephemeral, shared)) return std::nullopt;
  auto keys = kdf2(chaining_key.span(), shared.span());
  PendingInitiation pending;
  // A failure here means the message is not for us or is forged, and the caller only sees nothing.
  if (!aead_open(keys[1], 0, message.encrypted_static, hash, pending.remote_static)) return std::nullopt;
  hash = mix_hash(hash, message.encrypted_static);

  pending.sender_index = message.sender_index;
  pending.remote_ephemeral = message.ephemeral;
  pending.encrypted_timestamp = message.encrypted_timestamp;
  // The caller's peer continues from this chaining key and hash with the static-static exchange.
  // The hash covers encrypted_static but not yet the timestamp.
  pending.chaining_key = keys[0];
  pending.hash = hash;
  return pending;
}

Handshake::Handshake(const Bytes32& remote_static, Clock& clock, RandomSource& random)
    : clock_(clock), random_(random), remote_static_(remote_static), cookies_(remote_static) {}

Handshake::~Handshake() {
  wipe_initiator();
  wipe_responder();
}

std::optional<InitiationMessage> Handshake::create_initiation(const LocalIdentity& identity,
                                                              std::uint32_t local_index) {
  if (!identity.has_key()) return std::nullopt;
  Key32 static_shared;
  // The static-static result is computed first, so an unusable peer key fails before an ephemeral
  // key is drawn.
  if (!x25519_shared(identity.private_key(), remote_static_, static_shared)) return std::nullopt;

  InitiationMessage message;
  message.sender_index = local_index;
  Key32 chaining_key(initial_chaining_key());
  Bytes32 hash = mix_hash(initial_hash(), remote_static_);

  Key32 ephemeral = new_ephemeral(random_);
  message.ephemeral = x25519_public_key(ephemeral);
  chaining_key = mix_key(chaining_key, message.ephemeral);
  hash = mix_hash(hash, message.ephemeral);

  Key32 shared;
  if (!x25519_shared(ephemeral, remote_static_, shared)) return std::nullopt;
  auto keys = kdf2(chaining_key.span(), shared.span());
  chaining_key = keys[0];
  // Every key from kdf2 seals exactly one field, so nonce 0 is never used twice under one key.
  if (!aead_seal(keys[1], 0, identity.public_key(), hash, message.encrypted_static)) return std::nullopt;
  hash = mix_hash(hash, message.encrypted_static);

  keys = kdf2(chaining_key.span(), static_shared.span());
  chaining_key = keys[0];
  const Tai64n timestamp = timestamps_.next(clock_.wall());
  if (!aead_seal(keys[1], 0, timestamp, hash, message.encrypted_timestamp)) return std::nullopt;
  hash = mix_hash(hash, message.encrypted_timestamp);

  // MACs are stamped last, after every encrypted field is in place.
  stamp_macs(message, cookies_, clock_.monotonic());

  // The previous initiation is wiped only once every step has succeeded, so a failed attempt
  // leaves it in flight.
  wipe_initiator();
  initiation_sent_ = true;
  local_index_ = local_index;
  ephemeral_private_ = std::move(ephemeral);
  chaining_key_ = std::move(chaining_key);
  hash_ = hash;
  return message;
}

HandshakeStatus Handshake::consume_initiation(const LocalIdentity& identity, const PendingInitiation& pending) {
  if (!identity.has_key()) return HandshakeStatus::kNoLocalKey;
  if (pending.remote_static != remote_static_) return HandshakeStatus::kWrongPeer;
  Key32 static_shared;
  // The static-static result completes the second key derivation the initiator performed.
  if (!x25519_shared(identity.private_key(), remote_static_, static_shared)) return HandshakeStatus::kBadPublicKey;

  auto keys = kdf2(pending.chaining_key.span(), static_shared.span());
  Tai64n timestamp{};
  // Any failure return leaves the handshake state unchanged.
  if (!aead_open(keys[1], 0, pending.encrypted_timestamp, pending.hash, timestamp)) {
    return HandshakeStatus::kDecryptFailed;
  }
  if (!tai64n_after(timestamp, greatest_timestamp_)) return HandshakeStatus::kStaleTimestamp;
  const Nanos now = clock_.monotonic();
  // At 50 per second the interval is 20ms, so an initiation 15ms after the last accepted one gives
  // kFlood. Rejected initiations do not move the window.
  if (last_initiation_accepted_ && now - *last_initiation_accepted_ < kMinInitiationInterval) {
    return HandshakeStatus::kFlood;
  }

  // Replay and rate state advance only once every check has passed.
  greatest_timestamp_ = timestamp;
  last_initiation_accepted_ = now;
  // Our own initiation, if one is in flight, stays: both exchanges may
  // complete when the two sides start at the same time.
  wipe_responder();
  initiation_received_ = true;
  responder_remote_index_ = pending.sender_index;
  remote_ephemeral_ = pending.remote_ephemeral;
  responder_chaining_key_ = keys[0];
  // The transcript now includes the encrypted timestamp, as it does on the initiator side.
  responder_hash_ = mix_hash(pending.hash, pending.encrypted_timestamp);
  return HandshakeStatus::kOk;
}

std::optional<ResponseResult> Handshake::create_response(const LocalIdentity& identity, std::uint32_t local_index) {
  if (!initiation_received_ || !identity.has_key()) return std::nullopt;

  ResponseMessage message;
  message.sender_index = local_index;
  message.receiver_index = responder_remote_index_;
  // This works on copies, and failures return before wipe_responder, so the held initiation
  // survives a failed attempt.
  Key32 chaining_key = responder_chaining_key_;
  Bytes32 hash = responder_hash_;

  const Key32 ephemeral = new_ephemeral(random_);
  message.ephemeral = x25519_public_key(ephemeral);
  chaining_key = mix_key(chaining_key, message.ephemeral);
  hash = mix_hash(hash, message.ephemeral);

  Key32 shared;
  // This is ephemeral-ephemeral then ephemeral-static. consume_response mirrors them with its
  // ephemeral, then its static private key, each against our ephemeral.
  if (!x25519_shared(ephemeral, remote_ephemeral_, shared)) return std::nullopt;
  chaining_key = mix_key(chaining_key, shared.span());
  if (!x25519_shared(ephemeral, remote_static_, shared)) return std::nullopt;
  chaining_key = mix_key(chaining_key, shared.span());

  // The pre-shared key (all zeros when unset) goes in here. The second output joins the hash and
  // the third seals the empty payload.
  auto keys = kdf3(chaining_key.span(), preshared_key_.span());
  chaining_key = keys[0];
  hash = mix_hash(hash, keys[1].span());
  // The plaintext is empty, so the sealed field is only a tag proving both sides reached the same
  // keys.
  if (!aead_seal(keys[2], 0, {}, hash, message.encrypted_nothing)) return std::nullopt;

  stamp_macs(message, cookies_, clock_.monotonic());

  // The responder derives with initiator=false, so its send and receive keys are the initiator's
  // swapped.
  ResponseResult result{message, derive_keypair(chaining_key, false, local_index, responder_remote_index_)};
  wipe_responder();
  return result;
}

HandshakeStatus Handshake::consume_response(const LocalIdentity& identity, const ResponseMessage& message,
                                            Keypair& out) {
  // The index check rejects a response to an initiation already replaced by a newer one.
  if (!initiation_sent_ || message.receiver_index != local_index_) return HandshakeStatus::kUnexpected;
  if (!identity.has_key()) return HandshakeStatus::kNoLocalKey;

  // This works on copies of the stored transcript, so a bad response leaves the initiation in
  // flight for a genuine one.
  Key32 chaining_key = mix_key(chaining_key_, message.ephemeral);
  Bytes32 hash = mix_hash(hash_, message.ephemeral);
  Key32 shared;
  if (!x25519_shared(ephemeral_private_, message.ephemeral, shared)) return HandshakeStatus::kBadPublicKey;
  chaining_key = mix_key(chaining_key, shared.span());
  if (!x25519_shared(identity.private_key(), message.ephemeral, shared)) return HandshakeStatus::kBadPublicKey;
  chaining_key = mix_key(chaining_key, shared.span());

  auto keys = kdf3(chaining_key.span(), preshared_key_.span());
  chaining_key = keys[0];
  hash = mix_hash(hash, keys[1].span());
  // Authenticating the empty payload is what proves the responder knew the keys, including the
  // pre-shared key.
  if (!aead_open(keys[2], 0, message.encrypted_nothing, hash, {})) return HandshakeStatus::kDecryptFailed;

  out = derive_keypair(chaining_key, true, local_index_, message.sender_index);
  // The initiator state is wiped only after the key pair exists, as the header promises.
  wipe_initiator();
  return HandshakeStatus::kOk;
}

bool Handshake::consume_cookie_reply(const CookieReplyMessage& reply) {
  return cookies_.consume_reply(reply, clock_.monotonic());
}

Handshake::State Handshake::state() const {
  // A held initiation takes precedence over one of ours in flight.
  if (initiation_received_) return State::kInitiationReceived;
  return initiation_sent_ ? State::kInitiationSent : State::kIdle;
}

void Handshake::clear() {
  wipe_initiator();
  wipe_responder();
  // Replay protection (greatest_timestamp_, last_initiation_accepted_) is left as it is.
  cookies_.clear();
}

Keypair Handshake::derive_keypair(const Key32& chaining_key, bool initiator, std::uint32_t local_index,
                                  std::uint32_t remote_index) {
  // kdf2 runs over empty input: the first output is the initiator's send key and the responder's
  // receive key.
  auto keys = kdf2(chaining_key.span(), {});
  Keypair keypair;
  keypair.send_key = initiator ? keys[0] : keys[1];
  keypair.recv_key = initiator ? keys[1] : keys[0];
  keypair.local_index = local_index;
  keypair.remote_index = remote_index;
  // created is monotonic time, which ages and key lifetimes are measured against.
  keypair.created = clock_.monotonic();
  keypair.initiator = initiator;
  return keypair;
}

void Handshake::wipe_initiator() {
  initiation_sent_ = false;
  ephemeral_private_.clear();
  chaining_key_.clear();
  // hash_ is a plain array, so it is zeroed explicitly rather than through a clear().
  secure_zero(hash_.data(), hash_.size());
}

void Handshake::wipe_responder() {
  initiation_received_ = false;
  responder_chaining_key_.clear();
  secure_zero(responder_hash_.data(), responder_hash_.size());
  secure_zero(remote_ephemeral_.data(), remote_ephemeral_.size());
}

}  // namespace kelvo::wg
