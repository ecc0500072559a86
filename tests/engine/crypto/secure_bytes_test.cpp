/*
 * Checks that Key32 copies and compares by content, that moving out of a key leaves the source all
 * zero, and that clear zeroes it.
 */
#include "engine/crypto/secure_bytes.h"

#include <gtest/gtest.h>

#include <utility>

namespace kelvo::wg {
namespace {

TEST(SecureBytes, MovedFromIsWipedAndComparisonIsByContent) {
  Key32 a;
  a[0] = 1;
  a[31] = 2;
  Key32 copy = a;
  EXPECT_TRUE(copy == a);
  Key32 moved = std::move(a);
  EXPECT_TRUE(a.is_zero());
  EXPECT_TRUE(moved == copy);
  moved[5] ^= 1;
  EXPECT_FALSE(moved == copy);
  moved.clear();
  EXPECT_TRUE(moved.is_zero());
}

}  // namespace
}  // namespace kelvo::wg
