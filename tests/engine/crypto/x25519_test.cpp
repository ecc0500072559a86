/*
 * Tests x25519_public_key, x25519_shared and x25519_generate_private. A published pair of private
 * keys must give the expected public keys and one agreed secret. Low-order peer points must be
 * refused, with the output zeroed. Generated keys must differ from each other and be clamped.
 */
#include "engine/crypto/x25519.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace kelvo::wg {
namespace {

using test::hex;
using test::key_from_hex;
using test::unhex;

TEST(X25519, Rfc7748AliceAndBob) {
  const Key32 alice = key_from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Key32 bob = key_from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const Bytes32 alice_pub = x25519_public_key(alice);
  const Bytes32 bob_pub = x25519_public_key(bob);
  EXPECT_EQ(hex(alice_pub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(hex(bob_pub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");

  Key32 ab, ba;
  ASSERT_TRUE(x25519_shared(alice, bob_pub, ab));
  ASSERT_TRUE(x25519_shared(bob, alice_pub, ba));
  EXPECT_EQ(hex(ab.span()), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  // Each side combines its own private key with the other's public key, and both must reach the
  // same secret.
  EXPECT_TRUE(ab == ba);
}

// Low-order points give an all-zero secret, which must be refused.
TEST(X25519, RejectsLowOrderPoints) {
  const Key32 mine = x25519_generate_private();
  for (const char* point : {"0000000000000000000000000000000000000000000000000000000000000000",
                            "0100000000000000000000000000000000000000000000000000000000000000",
                            "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
    const auto pub = unhex(point);
    Key32 shared;
    // Makes the output non-zero first, so the later is_zero check proves the refusing call wiped
    // it.
    shared[0] = 1;
    EXPECT_FALSE(x25519_shared(mine, std::span<const std::uint8_t, 32>(pub.data(), 32), shared)) << point;
    EXPECT_TRUE(shared.is_zero());
  }
}

TEST(X25519, GeneratedKeysAreClampedAndDistinct) {
  const Key32 a = x25519_generate_private();
  const Key32 b = x25519_generate_private();
  EXPECT_FALSE(a == b);
  // Clamping clears the low three bits of the first byte and leaves the top two bits of the last
  // byte as 01.
  EXPECT_EQ(a[0] & 7, 0);
  EXPECT_EQ(a[31] & 0xc0, 0x40);
}

}  // namespace
}  // namespace kelvo::wg
