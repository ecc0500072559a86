/*
 * Table test of HandshakeGate::timestamp. It reads last_handshake_time_sec lines from runtime
 * configuration text and returns the latest second in milliseconds, but only if that second is no
 * earlier than the start's second, no later than now, and at most 180 s old. The cases cover
 * strict parsing of the value, several peers, the age and start bounds, and the ends of the 64-bit
 * range.
 */
#include "host/extension/handshake_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

constexpr std::int64_t kSecond = 1000;
// The extra half second means the start's own second, kS, still counts even though it begins 500
// ms before kStart.
constexpr std::int64_t kStart = 1'700'000'000 * kSecond + 500;  // half a second past a whole second
constexpr std::int64_t kS = kStart / kSecond;

std::string handshake(std::int64_t seconds) { return "last_handshake_time_sec=" + std::to_string(seconds) + "\n"; }

TEST(HandshakeGateTest, Rule) {
  // now is 60 s after the start's whole second, so kS + 61 lies in the future.
  const std::int64_t now = (kS + 60) * kSecond;
  struct Case {
    const char* name;
    std::string text;
    std::int64_t startedAt;
    std::int64_t now;
    std::optional<std::int64_t> expected;
  };
  // last_handshake_time_nsec is not the key being read, so a block without the seconds line yields
  // nothing.
  const std::string peerBlock = "public_key=aa\nendpoint=192.0.2.1:51820\nlast_handshake_time_nsec=999\n";
  // Age is measured from now: with a handshake at kS + 10, a now of kS + 190 seconds gives exactly
  // 180 000 ms and passes, while kS + 191 fails. Second 9223372036854775 times 1000 still fits in
  // int64 and one more does not. A start at INT64_MIN still accepts a handshake, while a now at
  // INT64_MIN rejects it.
  const Case cases[] = {
      {"empty text", "", kStart, now, std::nullopt},
      {"no handshake key", peerBlock, kStart, now, std::nullopt},
      {"fresh handshake", peerBlock + handshake(kS + 50), kStart, now, (kS + 50) * kSecond},
      {"no trailing line feed", "last_handshake_time_sec=" + std::to_string(kS + 50), kStart, now,
       (kS + 50) * kSecond},
      {"latest of two peers", handshake(kS + 50) + peerBlock + handshake(kS + 59) + "\n\n", kStart, now,
       (kS + 59) * kSecond},
      {"only the latest is tested", handshake(kS + 10) + handshake(kS + 61), kStart, now, std::nullopt},
      {"exactly 180 s old", handshake(kS + 10), kStart, (kS + 190) * kSecond, (kS + 10) * kSecond},
      {"181 s old", handshake(kS + 10), kStart, (kS + 191) * kSecond, std::nullopt},
      {"second before the start", handshake(kS - 1), kStart, now, std::nullopt},
      {"second of the start", handshake(kS), kStart, now, kS * kSecond},
      {"second of the start, now equal", handshake(kS), kStart, kS * kSecond, kS * kSecond},
      {"after now", handshake(kS + 61), kStart, now, std::nullopt},
      {"zero", handshake(0), 0, 100 * kSecond, std::nullopt},
      {"negative", "last_handshake_time_sec=-5\n", 0, 100 * kSecond, std::nullopt},
      {"explicit plus sign", "last_handshake_time_sec=+50\n", 0, 100 * kSecond, 50 * kSecond},
      {"empty value", "last_handshake_time_sec=\n", 0, 100 * kSecond, std::nullopt},
      {"carriage return", "last_handshake_time_sec=50\r\n", 0, 100 * kSecond, std::nullopt},
      {"trailing space", "last_handshake_time_sec=50 \n", 0, 100 * kSecond, std::nullopt},
      {"space before value", "last_handshake_time_sec= 50\n", 0, 100 * kSecond, std::nullopt},
      {"key in another case", "Last_Handshake_Time_Sec=50\n", 0, 100 * kSecond, std::nullopt},
      {"two equals signs", "last_handshake_time_sec==50\n", 0, 100 * kSecond, std::nullopt},
      {"no equals sign", "last_handshake_time_sec\n", 0, 100 * kSecond, std::nullopt},
      {"unreadable beside readable", "last_handshake_time_sec=x\n" + handshake(50), 0, 100 * kSecond,
       50 * kSecond},
      {"start at zero, first second", handshake(1), 0, 2 * kSecond, 1 * kSecond},
      {"largest second", handshake(9223372036854775), 0, INT64_MAX, 9223372036854775000},
      {"above the largest second", handshake(9223372036854776), 0, INT64_MAX, std::nullopt},
      {"beyond 64 bits", "last_handshake_time_sec=99999999999999999999\n", 0, INT64_MAX, std::nullopt},
      {"start at the bottom of the range", handshake(50), INT64_MIN, 100 * kSecond, 50 * kSecond},
      {"now at the bottom of the range", handshake(50), 0, INT64_MIN, std::nullopt},
  };
  for (const auto& c : cases) {
    // The row name is streamed so that a failure identifies its case.
    EXPECT_EQ(HandshakeGate::timestamp(c.text, c.startedAt, c.now), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kelvo
