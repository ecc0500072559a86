/*
 * Plays a responder under load, Bob's CookieChecker, against Alice's Handshake. Under load, check
 * wants a cookie, answered by make_reply and taken in by consume_cookie_reply, before the next
 * initiation is kValid. The tests also show that a cookie is bound to source address and port,
 * that it ages out and its secret rotates after kCookieLifetime, and that forged or foreign
 * replies are refused. A bad mac1, a short message and a checker with no key all give kInvalid.
 */
#include "engine/protocol/cookie.h"

#include <gtest/gtest.h>

#include "engine/protocol/constants.h"
#include "engine/protocol/handshake.h"
#include "fakes.h"

namespace kelvo::wg {
namespace {

using test::identity_from_seed;
using test::ManualClock;
using test::SeededRandom;

// Bob is under load; Alice initiates from 192.0.2.1:4000.
class CookieFlow : public ::testing::Test {
 protected:
  // The checker needs Bob's public key before check or make_reply; the `no_key` checker below
  // shows both fail without it.
  CookieFlow() { checker.set_public_key(bob.public_key()); }

  // Sender index 5; the serialized wire bytes are what check reads.
  std::array<std::uint8_t, kInitiationSize> initiate() { return alice_to_bob.create_initiation(alice, 5)->serialize(); }

  ManualClock clock;
  SeededRandom random{3};
  LocalIdentity alice = identity_from_seed(1);
  LocalIdentity bob = identity_from_seed(2);
  Handshake alice_to_bob{bob.public_key(), clock, random};
  CookieChecker checker{clock, random};
  CookieSource from_alice = CookieSource::v4(std::array<std::uint8_t, 4>{192, 0, 2, 1}, 4000);
  // Same address as `from_alice`, one port higher.
  CookieSource elsewhere = CookieSource::v4(std::array<std::uint8_t, 4>{192, 0, 2, 1}, 4001);
};

TEST_F(CookieFlow, UnderLoadACookieReplyEarnsTheNextInitiationPassage) {
  auto first = initiate();
  // The third argument is the under-load flag: off, mac1 alone passes; on, the same message needs
  // a cookie.
  EXPECT_EQ(checker.check(first, from_alice, false), MacVerdict::kValid);
  ASSERT_EQ(checker.check(first, from_alice, true), MacVerdict::kCookieRequired);

  auto reply = checker.make_reply(first, from_alice);
  ASSERT_TRUE(reply);
  // The reply goes to the sender index that initiate() used.
  EXPECT_EQ(reply->receiver_index, 5u) << "addressed to the initiation's sender index";
  const auto wire = reply->serialize();
  ASSERT_TRUE(alice_to_bob.consume_cookie_reply(*CookieReplyMessage::parse(wire)));
  // The reply is refused a second time once it has been consumed.
  EXPECT_FALSE(alice_to_bob.consume_cookie_reply(*reply)) << "a reply is good for one message only";

  auto second = initiate();
  EXPECT_EQ(checker.check(second, from_alice, true), MacVerdict::kValid);
  // The identical bytes from a source differing only in port still need a cookie.
  EXPECT_EQ(checker.check(second, elsewhere, true), MacVerdict::kCookieRequired) << "cookie bound to address and port";

  // The cookie ages out on Alice's side, and Bob's secret rotates.
  clock.advance(kCookieLifetime);
  auto third = initiate();
  // With mac2 the last 16 bytes of the message, this samples its first and last byte.
  EXPECT_EQ(third[kInitiationSize - 1] | third[kInitiationSize - 16], 0) << "stale cookie: mac2 zero";
  EXPECT_EQ(checker.check(third, from_alice, true), MacVerdict::kCookieRequired);
}

TEST_F(CookieFlow, CookieFromAnOlderSecretIsRefused) {
  auto reply = checker.make_reply(initiate(), from_alice);
  ASSERT_TRUE(alice_to_bob.consume_cookie_reply(*reply));
  // One second short of the lifetime the held cookie still makes a valid mac2.
  clock.advance(kCookieLifetime - std::chrono::seconds(1));
  auto msg = initiate();
  EXPECT_EQ(checker.check(msg, from_alice, true), MacVerdict::kValid);
  clock.advance(std::chrono::seconds(2));
  // The same bytes are now refused, so it is the checker's rotated secret that rejects them.
  EXPECT_EQ(checker.check(msg, from_alice, true), MacVerdict::kCookieRequired) << "secret rotated after 120 s";
}

TEST_F(CookieFlow, ForgedRepliesAndBadMac1AreRefused) {
  auto msg = initiate();
  auto reply = checker.make_reply(msg, from_alice);
  auto forged = *reply;
  // One flipped bit in the sealed cookie makes consume_cookie_reply refuse the reply.
  forged.encrypted_cookie[0] ^= 1;
  EXPECT_FALSE(alice_to_bob.consume_cookie_reply(forged));

  // A reply sealed by someone else (keyed to another public key).
  CookieChecker stranger(clock, random);
  stranger.set_public_key(identity_from_seed(9).public_key());
  EXPECT_FALSE(alice_to_bob.consume_cookie_reply(*stranger.make_reply(msg, from_alice)));

  auto bad_mac1 = msg;
  // This offset lies in mac1, just before the 16 bytes of mac2.
  bad_mac1[kInitiationSize - 20] ^= 1;
  EXPECT_EQ(checker.check(bad_mac1, from_alice, false), MacVerdict::kInvalid);
  // A 100-byte prefix, shorter than an initiation, is judged kInvalid rather than read out of
  // bounds.
  EXPECT_EQ(checker.check(std::span(msg).first(100), from_alice, false), MacVerdict::kInvalid);

  CookieChecker no_key(clock, random);
  EXPECT_EQ(no_key.check(msg, from_alice, false), MacVerdict::kInvalid);
  EXPECT_FALSE(no_key.make_reply(msg, from_alice));
}

}  // namespace
}  // namespace kelvo::wg
