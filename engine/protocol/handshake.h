// The Noise IKpsk2 handshake with one peer, in both roles.
//
// One Handshake exists per peer and holds the half-finished exchange with
// it; it is not thread-safe (the device serialises access per peer).
// Clock and randomness are injected. mac1/mac2 of outgoing messages are
// stamped here; incoming messages must have passed CookieChecker::check
// before they reach these calls.
//
// Initiator:
//   auto init = hs.create_initiation(identity, new_index);  // send init->serialize()
//   ... a response arrives for new_index ...
//   Keypair kp; if (hs.consume_response(identity, response, kp) == HandshakeStatus::kOk) use kp
//
// Responder (the peer is not known until its static key is decrypted):
//   auto pending = identify_initiation(identity, initiation);
//   Handshake& hs = handshake of the peer with key pending->remote_static;
//   if (hs.consume_initiation(identity, *pending) == HandshakeStatus::kOk)
//     auto result = hs.create_response(identity, new_index);  // send result->message, keep result->keypair
//
// Ephemeral keys, chaining key and hash are wiped as soon as a key pair
// has been derived, when replaced, and on destruction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/crypto/secure_bytes.h"
#include "engine/protocol/clock.h"
#include "engine/protocol/cookie.h"
#include "engine/protocol/keypair.h"
#include "engine/protocol/local_identity.h"
#include "engine/protocol/messages.h"
#include "engine/protocol/tai64n.h"

namespace kelvo::wg {

enum class HandshakeStatus {
  kOk,
  kNoLocalKey,       // the device has no private key
  kDecryptFailed,    // a sealed field did not authenticate: wrong keys or forged
  kBadPublicKey,     // a Diffie-Hellman result was all zeros
  kWrongPeer,        // the initiation was identified as another peer's
  kStaleTimestamp,   // initiation not newer than the newest accepted: replay
  kFlood,            // initiations from this peer arrive too fast
  kUnexpected,       // no matching handshake in flight (state or index)
};

const char* to_string(HandshakeStatus status);

// What decrypting an initiation's static key reveals: the sender's public
// key, plus the transcript the sender's Handshake continues from.
struct PendingInitiation {
  Bytes32 remote_static{};
  std::uint32_t sender_index = 0;
  Bytes32 remote_ephemeral{};
  std::array<std::uint8_t, 12 + 16> encrypted_timestamp{};
  Key32 chaining_key;
  Bytes32 hash{};
};

// Nothing when there is no local key or the static key does not decrypt.
std::optional<PendingInitiation> identify_initiation(const LocalIdentity& identity,
                                                     const InitiationMessage& message);

struct ResponseResult {
  ResponseMessage message;
  Keypair keypair;
};

class Handshake {
 public:
  enum class State { kIdle, kInitiationSent, kInitiationReceived };

  Handshake(const Bytes32& remote_static, Clock& clock, RandomSource& random);
  ~Handshake();
  Handshake(const Handshake&) = delete;
  Handshake& operator=(const Handshake&) = delete;

  const Bytes32& remote_static() const { return remote_static_; }
  // All zeros means "no pre-shared key".
  void set_preshared_key(const Key32& key) { preshared_key_ = key; }

  // Starts a new exchange as initiator, replacing any in flight. Nothing
  // when there is no local key or the peer's key is unusable.
  std::optional<InitiationMessage> create_initiation(const LocalIdentity& identity, std::uint32_t local_index);

  // Continues from identify_initiation: checks the timestamp is newer than
  // any accepted before and the per-peer rate, then holds the exchange for
  // create_response. State is unchanged unless kOk.
  HandshakeStatus consume_initiation(const LocalIdentity& identity, const PendingInitiation& pending);

  // Answers the held initiation; the result's key pair is ready.
  std::optional<ResponseResult> create_response(const LocalIdentity& identity, std::uint32_t local_index);

  // Completes our initiation. `out` is written only on kOk.
  HandshakeStatus consume_response(const LocalIdentity& identity, const ResponseMessage& message, Keypair& out);

  // A cookie reply addressed to our latest initiation or response; later
  // messages to this peer then carry mac2.
  bool consume_cookie_reply(const CookieReplyMessage& reply);

  // kInitiationReceived while an initiation waits for create_response,
  // else whether one of ours waits for its response.
  State state() const;
  bool initiation_in_flight() const { return initiation_sent_; }
  // Our index of the initiation in flight.
  std::uint32_t local_index() const { return local_index_; }

  // Wipes the exchange in flight and any cookie; keeps the peer's key,
  // the pre-shared key and the replay protection for initiations.
  void clear();

 private:
  Keypair derive_keypair(const Key32& chaining_key, bool initiator, std::uint32_t local_index,
                         std::uint32_t remote_index);
  void wipe_initiator();
  void wipe_responder();

  Clock& clock_;
  RandomSource& random_;
  const Bytes32 remote_static_;
  Key32 preshared_key_;
  CookieJar cookies_;
  Tai64nGenerator timestamps_;

  // Our initiation in flight and an initiation we are answering are kept
  // apart: the two sides may start at the same time.
  bool initiation_sent_ = false;
  std::uint32_t local_index_ = 0;
  Key32 ephemeral_private_;
  Key32 chaining_key_;
  Bytes32 hash_{};

  bool initiation_received_ = false;
  std::uint32_t responder_remote_index_ = 0;
  Bytes32 remote_ephemeral_{};
  Key32 responder_chaining_key_;
  Bytes32 responder_hash_{};

  Tai64n greatest_timestamp_{};
  std::optional<Nanos> last_initiation_accepted_;
};

}  // namespace kelvo::wg
