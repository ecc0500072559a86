/*
 * Checks the TAI64N encoding of a Unix time. It also checks that the generator's stamps always
 * increase, even when the supplied time repeats, goes backwards or is too coarse.
 */
#include "engine/protocol/tai64n.h"

#include <gtest/gtest.h>

namespace kelvo::wg {
namespace {

TEST(Tai64n, EncodesUnixTimeWithTheTaiOffset) {
  const Tai64n t = tai64n_from_unix(std::chrono::seconds(1) + std::chrono::nanoseconds(0x01020304));
  // The seconds label is 2^62 + 10 + 1 = 0x400000000000000b, big-endian, followed by the
  // 0x01020304 nanoseconds, also big-endian.
  const Tai64n expected = {0x40, 0, 0, 0, 0, 0, 0, 0x0b, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(t, expected);
}

TEST(Tai64n, GeneratorStrictlyIncreasesUnderACoarseOrBackwardClock) {
  Tai64nGenerator gen;
  const Nanos coarse = std::chrono::seconds(1'700'000'000);
  Tai64n previous = gen.next(coarse);
  for (Nanos now : {coarse, coarse, coarse - std::chrono::seconds(5), coarse + std::chrono::nanoseconds(1)}) {
    const Tai64n next = gen.next(now);
    EXPECT_TRUE(tai64n_after(next, previous));
    previous = next;
  }
  // Seconds carry over correctly from the nanosecond field.
  Tai64nGenerator edge;
  // After a stamp at 1.999999999 s, asking for time 0 must still go forward. One nanosecond more
  // carries into exactly 2 s with zero nanoseconds.
  const Tai64n a = edge.next(std::chrono::nanoseconds(1'999'999'999));
  const Tai64n b = edge.next(std::chrono::nanoseconds(0));
  EXPECT_TRUE(tai64n_after(b, a));
  EXPECT_EQ(b, tai64n_from_unix(std::chrono::seconds(2)));
}

}  // namespace
}  // namespace kelvo::wg
