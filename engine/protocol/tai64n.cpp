/*
 * Builds 12-byte TAI64N timestamps from Unix nanoseconds, compares them byte-wise, and keeps the
 * generator's results strictly increasing.
 */
#include "engine/protocol/tai64n.h"

#include <cstring>

namespace kelvo::wg {
namespace {

constexpr std::uint64_t kTai64Offset = (std::uint64_t{1} << 62) + 10;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

Tai64n tai64n_from_unix(Nanos since_epoch) {
  // Negative times are clamped to the epoch, so the division and remainder stay non-negative
  // before the unsigned casts.
  const std::int64_t total = since_epoch.count() < 0 ? 0 : since_epoch.count();
  const std::uint64_t seconds = kTai64Offset + static_cast<std::uint64_t>(total / kNanosPerSecond);
  const auto nanos = static_cast<std::uint32_t>(total % kNanosPerSecond);
  Tai64n out{};
  // Most significant byte first. For 1.5 s, the seconds field gets 2^62 + 11 and the nanosecond
  // field 500,000,000.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(seconds >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(nanos >> (24 - 8 * i));
  return out;
}

bool tai64n_after(const Tai64n& a, const Tai64n& b) { return std::memcmp(a.data(), b.data(), a.size()) > 0; }

Tai64n Tai64nGenerator::next(Nanos now) {
  if (now < Nanos(0)) now = Nanos(0);
  // If last_ is 5 ns and now is also 5 ns, the result is 6 ns. On the first call last_ is -1 and
  // now is at least 0, so this branch is skipped.
  if (now <= last_) now = last_ + Nanos(1);
  last_ = now;
  return tai64n_from_unix(now);
}

}  // namespace kelvo::wg
