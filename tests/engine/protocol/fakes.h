// Deterministic clock and randomness for protocol tests.
#pragma once

#include <cstdint>
#include <random>
#include <span>

#include "engine/crypto/x25519.h"
#include "engine/protocol/clock.h"
#include "engine/protocol/local_identity.h"

namespace kelvo::wg::test {

// Time moves only through advance, which moves both clocks by the same amount; they start at one
// hour monotonic and a fixed wall time in seconds.
class ManualClock : public Clock {
 public:
  Nanos monotonic() const override { return mono; }
  Nanos wall() const override { return wall_time; }
  void advance(Nanos d) {
    mono += d;
    wall_time += d;
  }
  Nanos mono{std::chrono::hours(1)};
  Nanos wall_time{std::chrono::seconds(1'700'000'000)};
};

// Each output byte is the low byte of one mt19937 draw, so a given seed always yields the same
// bytes.
class SeededRandom : public RandomSource {
 public:
  explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}
  void fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = static_cast<std::uint8_t>(engine_());
  }

 private:
  std::mt19937 engine_;
};

// The private key is the first 32 bytes of a fresh SeededRandom, so equal seeds give equal
// identities.
inline LocalIdentity identity_from_seed(std::uint32_t seed) {
  SeededRandom random(seed);
  Key32 key;
  random.fill(key.span());
  return LocalIdentity(key);
}

}  // namespace kelvo::wg::test
