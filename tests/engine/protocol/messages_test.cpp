/*
 * Pins down the message layer. classify_message must accept only an exact type byte, zero reserved
 * bytes and the exact length for each kind, with transport allowing any length from its minimum
 * upward. Each message's fields must sit at fixed byte offsets and round-trip unchanged through
 * parse and serialize. Every vector is built by one helper, so only the bytes a case sets differ
 * from filler.
 */
#include "engine/protocol/messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo::wg {
namespace {

// Filler is 0xab throughout. The type byte and three zero reserved bytes are written only when
// there is room, so vectors shorter than 4 bytes stay pure filler.
std::vector<std::uint8_t> message(std::uint8_t type, std::size_t size) {
  std::vector<std::uint8_t> m(size, 0xab);
  if (size >= 4) {
    m[0] = type;
    m[1] = m[2] = m[3] = 0;
  }
  return m;
}

TEST(Messages, ClassifyAcceptsOnlyExactShapes) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<MessageType> expected;
  };
  // The reserved bytes must all be zero; setting one to 1 turns a well-formed initiation into one
  // that is refused.
  auto reserved_set = message(1, kInitiationSize);
  reserved_set[2] = 1;
  // Every case is checked independently. An off-by-one length, a type whose size does not match,
  // unknown types 0 and 5, and empty or 1-byte input must all classify as nothing.
  const Case cases[] = {
      {message(1, kInitiationSize), MessageType::kInitiation},
      {message(2, kResponseSize), MessageType::kResponse},
      {message(3, kCookieReplySize), MessageType::kCookieReply},
      {message(4, kTransportMinSize), MessageType::kTransport},
      {message(4, 1500), MessageType::kTransport},
      {message(1, kInitiationSize - 1), std::nullopt},
      {message(1, kInitiationSize + 1), std::nullopt},
      {message(2, kInitiationSize), std::nullopt},
      {message(3, kCookieReplySize + 16), std::nullopt},
      {message(4, kTransportMinSize - 1), std::nullopt},
      {message(0, kInitiationSize), std::nullopt},
      {message(5, 64), std::nullopt},
      {reserved_set, std::nullopt},
      {{}, std::nullopt},
      {{1}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_message(c.bytes), c.expected) << "size " << c.bytes.size() << " type " << int(c.bytes.empty() ? 0 : c.bytes[0]);
  }
  EXPECT_FALSE(InitiationMessage::parse(message(2, kResponseSize)));
  EXPECT_FALSE(ResponseMessage::parse(message(2, kResponseSize - 1)));
  EXPECT_FALSE(CookieReplyMessage::parse(message(1, kInitiationSize)));
  // 31 bytes is one short of a keepalive, so even a correct type byte cannot produce a transport
  // header.
  EXPECT_FALSE(TransportHeader::parse(message(4, 31)));
}

TEST(Messages, FieldsSitAtTheirWireOffsets) {
  InitiationMessage init;
  // Indices are written little-endian. 0x04030201 must therefore appear as 0x01 at offset 4 and
  // 0x04 at offset 7.
  init.sender_index = 0x04030201;
  init.ephemeral[0] = 0xe0;
  init.encrypted_static[47] = 0x5f;
  init.encrypted_timestamp[0] = 0x70;
  init.mac1[0] = 0x11;
  init.mac2[15] = 0x22;
  const auto wire = init.serialize();
  EXPECT_EQ(wire[0], 1);
  EXPECT_EQ(wire[4], 0x01);
  EXPECT_EQ(wire[7], 0x04);
  EXPECT_EQ(wire[8], 0xe0);
  // The offsets follow the 8-byte prefix: ephemeral 32 bytes, encrypted static 48 bytes and
  // timestamp from offset 88. mac1 starts at 116 and mac2 at 132, so mac2[15] lands at 147.
  EXPECT_EQ(wire[8 + 32 + 47], 0x5f);
  EXPECT_EQ(wire[8 + 32 + 48], 0x70);
  EXPECT_EQ(wire[116], 0x11);
  EXPECT_EQ(wire[147], 0x22);
  const auto back = InitiationMessage::parse(wire);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->serialize(), wire);

  ResponseMessage resp;
  resp.sender_index = 7;
  resp.receiver_index = 0x01020304;
  resp.encrypted_nothing[0] = 0x99;
  resp.mac1[0] = 0x33;
  const auto rwire = resp.serialize();
  EXPECT_EQ(rwire[8], 0x04);
  EXPECT_EQ(rwire[11], 0x01);
  EXPECT_EQ(rwire[44], 0x99);
  EXPECT_EQ(rwire[60], 0x33);
  EXPECT_EQ(ResponseMessage::parse(rwire)->serialize(), rwire);

  CookieReplyMessage cookie;
  cookie.receiver_index = 9;
  cookie.nonce[0] = 0x4e;
  cookie.encrypted_cookie[31] = 0xcc;
  const auto cwire = cookie.serialize();
  // The nonce follows the 8-byte prefix, and encrypted_cookie[31] sits at 63, which puts the
  // cookie at offset 32.
  EXPECT_EQ(cwire[8], 0x4e);
  EXPECT_EQ(cwire[63], 0xcc);
  EXPECT_EQ(CookieReplyMessage::parse(cwire)->serialize(), cwire);

  std::array<std::uint8_t, 32> transport{};
  // The counter is also little-endian. Its low byte 0x08 leads at offset 8 and its high byte 0x01
  // ends the header at offset 15.
  TransportHeader{0xaabbccdd, 0x0102030405060708}.write(std::span(transport).first<16>());
  EXPECT_EQ(transport[0], 4);
  EXPECT_EQ(transport[4], 0xdd);
  EXPECT_EQ(transport[8], 0x08);
  EXPECT_EQ(transport[15], 0x01);
  const auto header = TransportHeader::parse(transport);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->counter, 0x0102030405060708u);
}

}  // namespace
}  // namespace kelvo::wg
