// Time and randomness as injected dependencies, so the protocol code runs
// deterministically in tests. Production code uses SystemClock and
// SystemRandom; tests substitute their own implementations.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace kelvo::wg {

using Nanos = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time from an arbitrary origin that also counts the time the
  // machine was suspended: ages, timers, rate limits.
  virtual Nanos monotonic() const = 0;
  // Wall-clock time since the Unix epoch: handshake timestamps and the
  // "last handshake" figures the configuration protocol reports.
  virtual Nanos wall() const = 0;
};

class SystemClock final : public Clock {
 public:
  Nanos monotonic() const override;
  Nanos wall() const override;
  static SystemClock& instance();
};

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

// Backed by the operating system's secure generator; thread-safe.
class SystemRandom final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override;
  static SystemRandom& instance();
};

}  // namespace kelvo::wg
