// Replay protection for one key pair's incoming counters (a sliding
// window of kReplayWindowBits, the newest counter at its top).
//
// Call accept() only after the packet authenticated, so forged counters
// cannot move the window; check() may be used before decrypting to skip
// work on packets that would be refused anyway. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>

#include "engine/protocol/constants.h"

namespace kelvo::wg {

class ReplayWindow {
 public:
  // Counters this far below the newest accepted one are too old.
  static constexpr std::uint64_t kWindowSize = kReplayWindowBits - 64;

  // Whether accept(counter) would succeed.
  bool check(std::uint64_t counter) const;
  // Records the counter; false for a duplicate, a too-old counter or one
  // at or beyond kRejectAfterMessages.
  bool accept(std::uint64_t counter);
  void reset();

 private:
  static constexpr std::size_t kWords = kReplayWindowBits / 64;

  std::uint64_t greatest_ = 0;
  std::array<std::uint64_t, kWords> bits_{};
};

}  // namespace kelvo::wg
