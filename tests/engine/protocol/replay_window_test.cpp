#include "engine/protocol/replay_window.h"

#include <gtest/gtest.h>

namespace kelvo::wg {
namespace {

TEST(ReplayWindow, InOrderOutOfOrderAndDuplicates) {
  ReplayWindow w;
  for (std::uint64_t c : {0, 1, 2, 5, 4, 3, 63, 64, 65, 200}) EXPECT_TRUE(w.accept(c)) << c;
  for (std::uint64_t c : {0, 3, 64, 200}) EXPECT_FALSE(w.accept(c)) << "duplicate " << c;
  EXPECT_TRUE(w.accept(199));
  EXPECT_FALSE(w.check(199));
  EXPECT_TRUE(w.check(198));
}

TEST(ReplayWindow, OldCountersFallOutAsTheWindowSlides) {
  ReplayWindow w;
  const std::uint64_t top = 100'000;
  ASSERT_TRUE(w.accept(top));
  EXPECT_TRUE(w.accept(top - ReplayWindow::kWindowSize + 1)) << "oldest still inside";
  EXPECT_FALSE(w.accept(top - ReplayWindow::kWindowSize)) << "just outside";
  EXPECT_FALSE(w.accept(0));

  // Sliding by less than a word keeps marks; sliding a long way forgets them
  // but must not resurrect counters that are now too old.
  ASSERT_TRUE(w.accept(top + 1));
  EXPECT_FALSE(w.accept(top));
  ASSERT_TRUE(w.accept(top + 10 * kReplayWindowBits));
  EXPECT_FALSE(w.accept(top + 1));
  EXPECT_TRUE(w.accept(top + 10 * kReplayWindowBits - 1));
}

// Stepping across word boundaries one at a time clears each recycled word
// exactly when it becomes the new top, so counters a full ring apart never
// alias.
TEST(ReplayWindow, RingWordsDoNotAliasAcrossBoundaries) {
  ReplayWindow w;
  for (std::uint64_t c = 0; c < 3 * kReplayWindowBits; c += 7) ASSERT_TRUE(w.accept(c)) << c;
  const std::uint64_t top = (3 * kReplayWindowBits - 1) / 7 * 7;
  for (std::uint64_t back = 1; back < ReplayWindow::kWindowSize; back += 61) {
    const std::uint64_t c = top - back;
    EXPECT_EQ(w.check(c), c % 7 != 0) << c;
  }
}

TEST(ReplayWindow, RefusesCountersAtTheMessageLimit) {
  ReplayWindow w;
  EXPECT_FALSE(w.accept(kRejectAfterMessages));
  EXPECT_FALSE(w.accept(UINT64_MAX));
  EXPECT_TRUE(w.accept(kRejectAfterMessages - 1));
  EXPECT_FALSE(w.accept(kRejectAfterMessages - 1));
  w.reset();
  EXPECT_TRUE(w.accept(0));
}

}  // namespace
}  // namespace kelvo::wg
