#include "engine/protocol/clock.h"

#include "engine/crypto/random.h"

#include <time.h>

namespace kelvo::wg {

// The boot clock, not the plain monotonic one: it keeps counting while the
// machine sleeps, so after a resume every key is as old as it really is and
// one past its lifetime is never used.
Nanos SystemClock::monotonic() const {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + Nanos(now.tv_nsec);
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
