#include "engine/protocol/clock.h"

#include "engine/crypto/random.h"

namespace kelvo::wg {

Nanos SystemClock::monotonic() const {
  return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

Nanos SystemClock::wall() const {
  return std::chrono::duration_cast<Nanos>(std::chrono::system_clock::now().time_since_epoch());
}

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

void SystemRandom::fill(std::span<std::uint8_t> out) { secure_random(out); }

SystemRandom& SystemRandom::instance() {
  static SystemRandom random;
  return random;
}

}  // namespace kelvo::wg
