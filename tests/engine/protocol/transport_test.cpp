/*
 * Covers transport data sealing and opening. Payloads are padded to a multiple of 16 within the
 * MTU and sealed in place behind a header that carries the receiver index and counter. Opening
 * must restore payload and zero padding, and must refuse any altered, truncated or mistyped packet
 * or a wrong key. Sealing must also refuse a buffer too small for the padded result.
 */
#include "engine/protocol/transport.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/crypto/x25519.h"

namespace kelvo::wg {
namespace {

TEST(Transport, PaddingRoundsUpToSixteenWithinTheMtu) {
  struct Case {
    std::size_t payload, mtu, padded;
  };
  // Padding rounds up to 16 but never past the MTU: 1413 would round to 1424 and is capped at
  // 1420. A payload already above the MTU, such as 1500, is left unpadded.
  for (const Case c : {Case{0, 1420, 0}, Case{1, 1420, 16}, Case{16, 1420, 16}, Case{17, 1420, 32},
                       Case{1419, 1420, 1420}, Case{1420, 1420, 1420}, Case{1413, 1420, 1420}, Case{1500, 1420, 1500}}) {
    EXPECT_EQ(padded_size(c.payload, c.mtu), c.padded) << c.payload << "/" << c.mtu;
  }
}

class TransportTest : public ::testing::Test {
 protected:
  Key32 key = x25519_generate_private();  // any 32 random bytes
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(transport_buffer_size(1420));

  // The payload is written as bytes 1, 2, 3 and so on right after the header. Any stray nonzero
  // byte in the padding therefore shows up in the round-trip check.
  std::size_t seal(std::size_t payload, std::uint64_t counter) {
    for (std::size_t i = 0; i < payload; ++i) buffer[kTransportHeaderSize + i] = static_cast<std::uint8_t>(i + 1);
    return seal_transport(buffer, payload, 1420, key, 77, counter);
  }
};

TEST_F(TransportTest, RoundTripKeepsPayloadAndZeroPadding) {
  for (std::size_t payload : {0u, 1u, 20u, 1420u}) {
    // Each payload size seals under its own counter, and the parsed header must echo that counter.
    const std::size_t n = seal(payload, 1000 + payload);
    ASSERT_EQ(n, kTransportMinSize + padded_size(payload, 1420)) << payload;
    const auto header = TransportHeader::parse(std::span(buffer).first(n));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->receiver_index, 77u);
    EXPECT_EQ(header->counter, 1000 + payload);
    auto plain = open_transport(std::span(buffer).first(n), key);
    ASSERT_TRUE(plain) << payload;
    ASSERT_EQ(plain->size(), padded_size(payload, 1420));
    for (std::size_t i = 0; i < plain->size(); ++i) {
      EXPECT_EQ((*plain)[i], i < payload ? static_cast<std::uint8_t>(i + 1) : 0) << i;
    }
  }
}

TEST_F(TransportTest, ForgedOrMisdirectedPacketsAreRejected) {
  const std::size_t n = seal(100, 5);
  const auto original = std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n);
  auto attempt = [&](auto mutate, const Key32& with_key) {
    auto copy = original;
    mutate(copy);
    return open_transport(copy, with_key).has_value();
  };
  // Byte 20 lies past the 16-byte header, inside the ciphertext.
  EXPECT_FALSE(attempt([](auto& p) { p[20] ^= 1; }, key)) << "ciphertext";
  EXPECT_FALSE(attempt([](auto& p) { p.back() ^= 1; }, key)) << "tag";
  // The counter is not encrypted, yet flipping it must still fail, because it takes part in
  // decryption.
  EXPECT_FALSE(attempt([](auto& p) { p[8] ^= 1; }, key)) << "counter";
  EXPECT_FALSE(attempt([](auto& p) { p.resize(p.size() - 1); }, key)) << "truncated";
  EXPECT_FALSE(attempt([](auto& p) { p.resize(31); }, key)) << "shorter than a keepalive";
  EXPECT_FALSE(attempt([](auto& p) { p[0] = 3; }, key)) << "type";
  EXPECT_FALSE(attempt([](auto&) {}, x25519_generate_private())) << "wrong key";
  EXPECT_TRUE(attempt([](auto&) {}, key));
}

TEST_F(TransportTest, RefusesABufferTooSmall) {
  // A 1-byte payload pads to 16 bytes and needs kTransportMinSize + 16, one byte more than this
  // buffer. Sealing returns 0 for it, while an empty keepalive still fits.
  std::vector<std::uint8_t> small(kTransportMinSize + 15);
  EXPECT_EQ(seal_transport(small, 1, 1420, key, 1, 0), 0u);
  EXPECT_EQ(seal_transport(small, 0, 1420, key, 1, 0), kTransportMinSize);
}

}  // namespace
}  // namespace kelvo::wg
