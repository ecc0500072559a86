/*
 * Runs Handshake between two seeded identities on a ManualClock. run goes through a whole exchange
 * and returns both key pairs, and expect_data_flows seals with one pair and opens with the other.
 * Around this, tests cover both roles with and without a preshared key, crossed initiations, a
 * preshared key on one side only, replays and floods, initiations meant for others, tampering,
 * stray responses, missing keys and mac stamping.
 */
#include "engine/protocol/handshake.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/protocol/constants.h"
#include "engine/protocol/transport.h"
#include "fakes.h"

namespace kelvo::wg {
namespace {

using test::identity_from_seed;
using test::ManualClock;
using test::SeededRandom;

// Two devices, each knowing the other as a peer.
class HandshakeTest : public ::testing::Test {
 protected:
  ManualClock clock;
  SeededRandom random{7};
  LocalIdentity alice = identity_from_seed(1);
  LocalIdentity bob = identity_from_seed(2);
  Handshake alice_to_bob{bob.public_key(), clock, random};
  Handshake bob_to_alice{alice.public_key(), clock, random};

  // Runs a whole exchange; returns {initiator's, responder's} key pairs.
  std::pair<Keypair, Keypair> run(LocalIdentity& initiator_id, Handshake& initiator, LocalIdentity& responder_id,
                                  Handshake& responder) {
    // Index 111 belongs to the initiator and 222 to the responder; the pairs must show them as
    // local and remote indices.
    auto init = initiator.create_initiation(initiator_id, 111);
    EXPECT_TRUE(init);
    // Going through serialize and parse makes the wire form part of the exchange.
    auto parsed = InitiationMessage::parse(init->serialize());
    EXPECT_TRUE(parsed);
    // identify_initiation uses the responder's identity to learn the sender's static key; its
    // result is what consume_initiation takes.
    auto pending = identify_initiation(responder_id, *parsed);
    EXPECT_TRUE(pending);
    EXPECT_EQ(pending->remote_static, initiator_id.public_key());
    EXPECT_EQ(responder.consume_initiation(responder_id, *pending), HandshakeStatus::kOk);
    auto response = responder.create_response(responder_id, 222);
    EXPECT_TRUE(response);
    Keypair initiator_keys;
    EXPECT_EQ(initiator.consume_response(initiator_id, *ResponseMessage::parse(response->message.serialize()),
                                         initiator_keys),
              HandshakeStatus::kOk);
    return {initiator_keys, response->keypair};
  }
};

void expect_data_flows(const Keypair& from, const Keypair& to) {
  // The buffer is sized for a 1420 MTU; plaintext starts after kTransportHeaderSize, and
  // seal_transport works in place with counter 0, returning the sealed length, where 0 counts as
  // failure.
  std::vector<std::uint8_t> buffer(transport_buffer_size(1420));
  const char text[] = "ping through the tunnel";
  std::copy(std::begin(text), std::end(text), buffer.begin() + kTransportHeaderSize);
  const std::size_t n = seal_transport(buffer, sizeof text, 1420, from.send_key, from.remote_index, 0);
  ASSERT_GT(n, 0u);
  auto header = TransportHeader::parse(std::span(buffer).first(n));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->receiver_index, to.local_index);
  auto plain = open_transport(std::span(buffer).first(n), to.recv_key);
  ASSERT_TRUE(plain);
  // The copied text keeps its NUL, so the opened plaintext can be read as a C string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain->data())), text);
}

TEST_F(HandshakeTest, BothRolesDeriveMatchingKeypairsAndCarryData) {
  for (bool with_psk : {false, true}) {
    // Once set, the preshared key stays for every later pass.
    if (with_psk) {
      Key32 psk;
      psk[0] = 0x42;
      alice_to_bob.set_preshared_key(psk);
      bob_to_alice.set_preshared_key(psk);
    }
    for (bool alice_starts : {true, false}) {
      // A second between exchanges keeps each new initiation from being refused as stale or as a
      // flood by a responder that saw the previous one.
      clock.advance(std::chrono::seconds(1));
      auto [i, r] = alice_starts ? run(alice, alice_to_bob, bob, bob_to_alice)
                                 : run(bob, bob_to_alice, alice, alice_to_bob);
      SCOPED_TRACE(::testing::Message() << "psk " << with_psk << " alice starts " << alice_starts);
      EXPECT_TRUE(i.send_key == r.recv_key);
      EXPECT_TRUE(i.recv_key == r.send_key);
      EXPECT_FALSE(i.send_key == i.recv_key);
      EXPECT_EQ(i.local_index, 111u);
      EXPECT_EQ(i.remote_index, 222u);
      EXPECT_EQ(r.local_index, 222u);
      EXPECT_EQ(r.remote_index, 111u);
      EXPECT_TRUE(i.initiator);
      EXPECT_FALSE(r.initiator);
      // The initiator's pair is stamped with the clock's monotonic time at completion.
      EXPECT_EQ(i.created, clock.monotonic());
      expect_data_flows(i, r);
      expect_data_flows(r, i);
      // After a full exchange neither side has anything pending.
      EXPECT_EQ(alice_to_bob.state(), Handshake::State::kIdle);
      EXPECT_EQ(bob_to_alice.state(), Handshake::State::kIdle);
    }
  }
}

// Both sides initiate at once: answering the other's initiation must not
// lose our own, so both exchanges complete with two working pairs.
TEST_F(HandshakeTest, CrossedInitiationsBothComplete) {
  auto from_alice = alice_to_bob.create_initiation(alice, 1);
  auto from_bob = bob_to_alice.create_initiation(bob, 2);
  // Bob answers Alice while his own initiation to her is still outstanding.
  ASSERT_EQ(bob_to_alice.consume_initiation(bob, *identify_initiation(bob, *from_alice)), HandshakeStatus::kOk);
  auto bob_answers = bob_to_alice.create_response(bob, 3);
  ASSERT_EQ(alice_to_bob.consume_initiation(alice, *identify_initiation(alice, *from_bob)), HandshakeStatus::kOk);
  auto alice_answers = alice_to_bob.create_response(alice, 4);
  ASSERT_TRUE(bob_answers && alice_answers);
  // Alice answered Bob yet still holds her own initiation.
  EXPECT_EQ(alice_to_bob.state(), Handshake::State::kInitiationSent);

  Keypair alice_initiated, bob_initiated;
  // Each response completes its initiator's exchange, leaving two pairs per direction, each
  // checked both ways.
  ASSERT_EQ(alice_to_bob.consume_response(alice, bob_answers->message, alice_initiated), HandshakeStatus::kOk);
  ASSERT_EQ(bob_to_alice.consume_response(bob, alice_answers->message, bob_initiated), HandshakeStatus::kOk);
  expect_data_flows(alice_initiated, bob_answers->keypair);
  expect_data_flows(bob_answers->keypair, alice_initiated);
  expect_data_flows(bob_initiated, alice_answers->keypair);
  expect_data_flows(alice_answers->keypair, bob_initiated);
  EXPECT_EQ(alice_to_bob.state(), Handshake::State::kIdle);
}

TEST_F(HandshakeTest, MismatchedPresharedKeyFailsAtTheResponse) {
  Key32 psk;
  psk[3] = 1;
  bob_to_alice.set_preshared_key(psk);
  auto init = alice_to_bob.create_initiation(alice, 1);
  auto pending = identify_initiation(bob, *init);
  ASSERT_EQ(bob_to_alice.consume_initiation(bob, *pending), HandshakeStatus::kOk);
  auto response = bob_to_alice.create_response(bob, 2);
  Keypair out;
  // The sentinel 99 shows whether consume_response wrote to `out`.
  out.local_index = 99;
  // Bob accepts the initiation; the key mismatch shows only when Alice fails to decrypt his
  // response.
  EXPECT_EQ(alice_to_bob.consume_response(alice, response->message, out), HandshakeStatus::kDecryptFailed);
  EXPECT_EQ(out.local_index, 99u) << "output untouched on failure";
  // Alice still waits, so a correct response could still complete her exchange.
  EXPECT_EQ(alice_to_bob.state(), Handshake::State::kInitiationSent);
}

TEST_F(HandshakeTest, ReplayedAndFloodingInitiationsAreRefused) {
  auto first = alice_to_bob.create_initiation(alice, 1);
  auto pending = identify_initiation(bob, *first);
  ASSERT_EQ(bob_to_alice.consume_initiation(bob, *pending), HandshakeStatus::kOk);

  clock.advance(std::chrono::seconds(1));
  // The same initiation a second later is a replay: its timestamp is not newer than the one
  // accepted.
  EXPECT_EQ(bob_to_alice.consume_initiation(bob, *identify_initiation(bob, *first)), HandshakeStatus::kStaleTimestamp);

  auto second = alice_to_bob.create_initiation(alice, 2);
  ASSERT_EQ(bob_to_alice.consume_initiation(bob, *identify_initiation(bob, *second)), HandshakeStatus::kOk);

  // Made in the same clock tick, yet its timestamp is later; it arrives
  // within the rate limit, though.
  auto third = alice_to_bob.create_initiation(alice, 3);
  const auto pending_third = identify_initiation(bob, *third);
  // A newer timestamp made in the same clock tick as `second` is refused as a flood, then accepted
  // once kMinInitiationInterval has passed; the identified `pending_third` is reused.
  EXPECT_EQ(bob_to_alice.consume_initiation(bob, *pending_third), HandshakeStatus::kFlood);
  clock.advance(kMinInitiationInterval);
  EXPECT_EQ(bob_to_alice.consume_initiation(bob, *pending_third), HandshakeStatus::kOk);
}

TEST_F(HandshakeTest, InitiationsThatDoNotBelongAreRefused) {
  auto init = alice_to_bob.create_initiation(alice, 1);
  ASSERT_TRUE(init);

  // Sent to bob, so a third device cannot read the sender.
  EXPECT_FALSE(identify_initiation(identity_from_seed(3), *init));
  // A default-made LocalIdentity has no key and identifies nothing.
  EXPECT_FALSE(identify_initiation(LocalIdentity(), *init));

  // Identified correctly, but handed to another peer's handshake.
  auto pending = identify_initiation(bob, *init);
  ASSERT_TRUE(pending);
  Handshake other(identity_from_seed(4).public_key(), clock, random);
  // bob can read the sender, but a handshake kept for another peer answers kWrongPeer.
  EXPECT_EQ(other.consume_initiation(bob, *pending), HandshakeStatus::kWrongPeer);

  // Any flipped bit in the sealed fields breaks authentication.
  auto tampered = *init;
  tampered.encrypted_static[5] ^= 1;
  // Tampering with the sealed static key or the ephemeral fails at identify_initiation; tampering
  // with the timestamp gets through it and fails in consume_initiation.
  EXPECT_FALSE(identify_initiation(bob, tampered));
  tampered = *init;
  tampered.encrypted_timestamp[0] ^= 1;
  EXPECT_EQ(bob_to_alice.consume_initiation(bob, *identify_initiation(bob, tampered)),
            HandshakeStatus::kDecryptFailed);
  tampered = *init;
  tampered.ephemeral[7] ^= 1;
  EXPECT_FALSE(identify_initiation(bob, tampered));
}

TEST_F(HandshakeTest, ResponsesOutsideAnExchangeAreRefused) {
  Keypair out;
  ResponseMessage stray;
  // With no initiation of Alice's outstanding, any response is kUnexpected.
  EXPECT_EQ(alice_to_bob.consume_response(alice, stray, out), HandshakeStatus::kUnexpected);
  EXPECT_FALSE(bob_to_alice.create_response(bob, 5)) << "no initiation held";

  auto init = alice_to_bob.create_initiation(alice, 10);
  ASSERT_EQ(bob_to_alice.consume_initiation(bob, *identify_initiation(bob, *init)), HandshakeStatus::kOk);
  auto response = bob_to_alice.create_response(bob, 20);

  auto wrong_index = response->message;
  // The initiation's sender index was 10, so a response addressed to 11 is not taken as this
  // exchange's.
  wrong_index.receiver_index = 11;
  EXPECT_EQ(alice_to_bob.consume_response(alice, wrong_index, out), HandshakeStatus::kUnexpected);
  auto forged = response->message;
  forged.encrypted_nothing[0] ^= 1;
  EXPECT_EQ(alice_to_bob.consume_response(alice, forged, out), HandshakeStatus::kDecryptFailed);

  EXPECT_EQ(alice_to_bob.consume_response(alice, response->message, out), HandshakeStatus::kOk);
  // The exchange went back to idle, so the same response now finds nothing to complete.
  EXPECT_EQ(alice_to_bob.consume_response(alice, response->message, out), HandshakeStatus::kUnexpected)
      << "a response completes an exchange once";
}

TEST_F(HandshakeTest, LowOrderPeerKeyAndMissingLocalKeyProduceNothing) {
  Handshake bad(Bytes32{}, clock, random);
  EXPECT_FALSE(bad.create_initiation(alice, 1));
  // Without a local key no initiation is made.
  EXPECT_FALSE(alice_to_bob.create_initiation(LocalIdentity(), 1));
}

TEST_F(HandshakeTest, MacsAreStampedForTheReceiver) {
  auto init = alice_to_bob.create_initiation(alice, 1);
  CookieChecker bob_checker(clock, random);
  bob_checker.set_public_key(bob.public_key());
  const auto source = CookieSource::v4(std::array<std::uint8_t, 4>{10, 0, 0, 1}, 51820);
  EXPECT_EQ(bob_checker.check(init->serialize(), source, false), MacVerdict::kValid);
  EXPECT_EQ(init->mac2, Bytes16{}) << "no cookie held, so no mac2";

  CookieChecker alice_checker(clock, random);
  alice_checker.set_public_key(alice.public_key());
  // mac1 is keyed to the receiver's public key, so a checker holding Alice's key rejects a message
  // meant for Bob.
  EXPECT_EQ(alice_checker.check(init->serialize(), source, false), MacVerdict::kInvalid);
}

}  // namespace
}  // namespace kelvo::wg
