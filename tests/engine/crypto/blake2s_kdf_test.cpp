/*
 * Known-answer tests for blake2s_hash, keyed blake2s_mac, hmac_blake2s and kdf1, kdf2 and kdf3.
 * Each function takes a list of byte pieces and treats them as one concatenated input. Expected
 * values are fixed hex strings, checked through test::hex. The handshake's two starting constants
 * are derived here as a chain, with the first hash fed into the second.
 */
#include "engine/crypto/blake2s.h"
#include "engine/crypto/kdf.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace kelvo::wg {
namespace {

using test::bytes_of;
using test::hex;
using test::unhex;

TEST(Blake2s, Rfc7693Abc) {
  EXPECT_EQ(hex(blake2s_hash({bytes_of("abc")})), "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");
}

TEST(Blake2s, PiecesHashAsConcatenation) {
  // An empty piece adds nothing, and splitting the input between pieces does not change the
  // digest.
  EXPECT_EQ(blake2s_hash({bytes_of("a"), bytes_of(""), bytes_of("bc")}), blake2s_hash({bytes_of("abc")}));
}

// The handshake's starting values are hashes of its protocol strings.
TEST(Blake2s, InitialChainingKeyAndHash) {
  const Bytes32 chaining = blake2s_hash({bytes_of("Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s")});
  EXPECT_EQ(hex(chaining), "60e26daef327efc02ec335e2a025d2d016eb4206f87277f52d38d1988b78cd36");
  // The second constant hashes the first one followed by the identifier string, so an error in the
  // first carries into both checks.
  const Bytes32 hash = blake2s_hash({chaining, bytes_of("WireGuard v1 zx2c4 Jason@zx2c4.com")});
  EXPECT_EQ(hex(hash), "2211b361081ac566691243db458ad5322d9c6c662293e8b70ee19c65ba079ef3");
}

// Reference values computed with Python's hashlib/hmac.
TEST(Blake2s, KeyedMacAndHmac) {
  const auto key = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  // The keyed MAC yields 16 bytes, 32 hex digits, from input split into "hel" and "lo".
  EXPECT_EQ(hex(blake2s_mac(key, {bytes_of("hel"), bytes_of("lo")})), "1f946dc212a39570bc06fd378517a91e");
  EXPECT_EQ(hex(hmac_blake2s(key, {bytes_of("hello")}).span()),
            "ca3386d2021b8c299b42476827e7e729b48255da7aee060261072790ea0fc3fa");
}

TEST(Kdf, OutputsAreTheExpansionChain) {
  const auto key = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const auto input = bytes_of("input");
  const char* t1 = "87b7f70b24183c6db5dc4f6d9f4c47cdb203321aa2a0bef714896adb3107a040";
  const char* t2 = "538a02e1eb2e31b7e4d4b82476d1fe2acf50085d3fb584537279195f5d1f5824";
  const char* t3 = "9ad858025593be88de0f9442a589cfe84a88dc19e4753d93684d1c5efc4837f9";
  EXPECT_EQ(hex(kdf1(key, input).span()), t1);
  // kdf2's first output equals kdf1's and kdf3's third continues the same chain, so kdfN returns
  // the first N outputs of one expansion.
  const auto two = kdf2(key, input);
  EXPECT_EQ(hex(two[0].span()), t1);
  EXPECT_EQ(hex(two[1].span()), t2);
  const auto three = kdf3(key, input);
  EXPECT_EQ(hex(three[2].span()), t3);
}

}  // namespace
}  // namespace kelvo::wg
