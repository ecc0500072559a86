/*
 * Known-answer and round-trip tests for the sealing and opening functions. aead_seal and aead_open
 * take a 64-bit counter, the *_nonce variants take an explicit 12-byte nonce, and xaead_seal and
 * xaead_open take a 24-byte XAeadNonce. Sealing fills an output sized exactly plaintext plus
 * kAeadTagSize with the ciphertext followed by the tag. Opening reverses this into an output sized
 * exactly the plaintext. The tests check exact outputs, in-place use, refusal of altered data,
 * counters, associated data and nonces, and refusal of buffers of the wrong size.
 */
#include "engine/crypto/aead.h"
#include "engine/crypto/xaead.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace kelvo::wg {
namespace {

using test::bytes_of;
using test::hex;
using test::key_from_hex;
using test::unhex;

// Plaintext for the test named after the standard; bytes_of copies its characters without the
// terminating NUL.
const char kSunscreen[] =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
    "be it.";
// Expected ciphertext followed by the tag, as hex, split over three literals that the compiler
// joins.
const char kSunscreenSealed[] =
    "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b"
    "2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586ce"
    "c64b61161ae10b594f09e26a7e902ecbd0600691";

TEST(Aead, Rfc8439Vector) {
  const Key32 key = key_from_hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const auto nonce = unhex("070000004041424344454647");
  const auto aad = unhex("50515253c0c1c2c3c4c5c6c7");
  const auto plain = bytes_of(kSunscreen);
  std::vector<std::uint8_t> sealed(plain.size() + kAeadTagSize);
  // The fixed-extent span reads exactly 12 bytes, so the nonce hex must decode to 12 bytes.
  ASSERT_TRUE(aead_seal_nonce(key, std::span<const std::uint8_t, 12>(nonce.data(), 12), plain, aad, sealed));
  EXPECT_EQ(hex(sealed), kSunscreenSealed);

  std::vector<std::uint8_t> opened(plain.size());
  ASSERT_TRUE(aead_open_nonce(key, std::span<const std::uint8_t, 12>(nonce.data(), 12), sealed, aad, opened));
  EXPECT_EQ(opened, plain);
}

// The counter goes little-endian into the last 8 nonce bytes after four zeros.
TEST(Aead, CounterNonceLayout) {
  const Key32 key = key_from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const auto plain = bytes_of("hello wireguard");
  std::vector<std::uint8_t> sealed(plain.size() + kAeadTagSize);
  // By the layout above, counter 0x0102030405060708 gives the nonce 00 00 00 00 08 07 06 05 04 03
  // 02 01.
  ASSERT_TRUE(aead_seal(key, 0x0102030405060708ULL, plain, bytes_of("ad"), sealed));
  // 62 hex digits are 31 bytes: the 15 ciphertext bytes of "hello wireguard" followed by the tag.
  EXPECT_EQ(hex(sealed), "982cc188c4199d7116ce4db9120a0530cb9a4e8b1b80adc5c1079c2bfbe8ee");
}

TEST(Aead, InPlaceRoundTripAndTamperDetection) {
  const Key32 key = key_from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  // The lengths cover empty input, one byte, both sides of a 16-byte block boundary and a
  // packet-sized payload.
  for (std::size_t len : {0u, 1u, 15u, 16u, 1420u}) {
    std::vector<std::uint8_t> buf(len + kAeadTagSize);
    for (std::size_t i = 0; i < len; ++i) buf[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> original(buf.begin(), buf.begin() + len);
    // Seals in place: the input is the first len bytes of buf and the output is all of buf, so the
    // tag fills its tail; for len 0 only a tag is written.
    ASSERT_TRUE(aead_seal(key, 42, std::span(buf).first(len), {}, buf));

    auto tampered = buf;
    // Flips one bit in the middle; for len 0 that bit is inside the tag, so the tag check is
    // exercised even without ciphertext.
    tampered[tampered.size() / 2] ^= 1;
    std::vector<std::uint8_t> sink(len);
    EXPECT_FALSE(aead_open(key, 42, tampered, {}, sink)) << len;
    EXPECT_FALSE(aead_open(key, 43, buf, {}, sink)) << "wrong counter, len " << len;
    EXPECT_FALSE(aead_open(key, 42, buf, bytes_of("x"), sink)) << "wrong associated data, len " << len;

    // Opens in place, with the plaintext written over the start of the sealed buffer.
    ASSERT_TRUE(aead_open(key, 42, buf, {}, std::span(buf).first(len))) << len;
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + len), original);
  }
}

TEST(Aead, RejectsMismatchedSizes) {
  const Key32 key;
  std::vector<std::uint8_t> in(10), out(10);
  // A 10-byte output leaves no room for the tag after 10 input bytes, so seal refuses.
  EXPECT_FALSE(aead_seal(key, 0, in, {}, out));
  // An 8-byte sealed input cannot open into a 10-byte output.
  EXPECT_FALSE(aead_open(key, 0, std::span(in).first(8), {}, out));
}

TEST(XAead, RoundTripAndTamperDetection) {
  const Key32 key = key_from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  XAeadNonce nonce{};
  // Only the last nonce byte is non-zero, so that byte takes part in the round trip.
  nonce[23] = 9;
  const auto plain = unhex("00112233445566778899aabbccddeeff");
  const auto ad = bytes_of("mac1 of the message");
  std::vector<std::uint8_t> sealed(plain.size() + kAeadTagSize);
  ASSERT_TRUE(xaead_seal(key, nonce, plain, ad, sealed));
  std::vector<std::uint8_t> opened(plain.size());
  ASSERT_TRUE(xaead_open(key, nonce, sealed, ad, opened));
  EXPECT_EQ(opened, plain);

  // Changing byte 0 alone is enough to make opening fail.
  nonce[0] ^= 1;
  EXPECT_FALSE(xaead_open(key, nonce, sealed, ad, opened));
}

}  // namespace
}  // namespace kelvo::wg
