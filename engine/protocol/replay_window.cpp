#include "engine/protocol/replay_window.h"

namespace kelvo::wg {

// The bitmap is a ring of 64-bit words indexed by counter / 64. When the
// window advances, the words it moves onto are cleared, one word (64
// counters) of slack keeping the top word's neighbours valid.

bool ReplayWindow::check(std::uint64_t counter) const {
  if (counter >= kRejectAfterMessages) return false;
  if (counter > greatest_) return true;
  if (greatest_ - counter >= kWindowSize) return false;
  return (bits_[(counter / 64) % kWords] & (std::uint64_t{1} << (counter % 64))) == 0;
}

bool ReplayWindow::accept(std::uint64_t counter) {
  if (!check(counter)) return false;
  if (counter > greatest_) {
    const std::uint64_t top = greatest_ / 64;
    std::uint64_t advance = counter / 64 - top;
    if (advance > kWords) advance = kWords;
    for (std::uint64_t i = 1; i <= advance; ++i) bits_[(top + i) % kWords] = 0;
    greatest_ = counter;
  }
  bits_[(counter / 64) % kWords] |= std::uint64_t{1} << (counter % 64);
  return true;
}

void ReplayWindow::reset() {
  greatest_ = 0;
  bits_.fill(0);
}

}  // namespace kelvo::wg
