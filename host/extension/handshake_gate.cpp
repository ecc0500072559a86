#include "host/extension/handshake_gate.h"

#include <charconv>
#include <cstdint>

namespace kelvo {
namespace {

constexpr std::string_view kHandshakeKey = "last_handshake_time_sec";
constexpr std::int64_t kMillisecondsPerSecond = 1000;
// Largest second count whose product with 1000 still fits in 64 bits.
constexpr std::int64_t kMaxHandshakeSeconds = 9223372036854775;
constexpr std::int64_t kStartTolerance = 1000;
constexpr std::int64_t kMaxAge = 180000;

// An optional sign followed by decimal digits and nothing else.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') {
    return std::nullopt;
  }
  // Read the magnitude unsigned so that the most negative value still reads.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  constexpr auto kMaxMagnitude = static_cast<std::uint64_t>(INT64_MAX);
  if (!negative) {
    return magnitude <= kMaxMagnitude ? std::optional(static_cast<std::int64_t>(magnitude)) : std::nullopt;
  }
  if (magnitude > kMaxMagnitude + 1) {
    return std::nullopt;
  }
  return magnitude == kMaxMagnitude + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> latestHandshake(std::string_view text) {
  std::optional<std::int64_t> latest;
  while (!text.empty()) {
    const auto lineEnd = text.find('\n');
    const auto line = text.substr(0, lineEnd);
    text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);

    const auto separator = line.find('=');
    if (separator == std::string_view::npos || line.substr(0, separator) != kHandshakeKey) {
      continue;
    }
    const auto seconds = parseInteger(line.substr(separator + 1));
    if (!seconds || *seconds < 1 || *seconds > kMaxHandshakeSeconds) {
      continue;
    }
    const auto milliseconds = *seconds * kMillisecondsPerSecond;
    if (!latest || milliseconds > *latest) {
      latest = milliseconds;
    }
  }
  return latest;
}

}  // namespace

std::optional<std::int64_t> HandshakeGate::timestamp(std::string_view text, std::int64_t startedAt,
                                                     std::int64_t now) {
  const auto latest = latestHandshake(text);
  if (!latest) {
    return std::nullopt;
  }
  // startedAt may sit near the bottom of the range: subtract only when it
  // cannot overflow. A handshake is positive, so once it is not after `now`
  // their difference fits.
  const bool afterStart = startedAt < INT64_MIN + kStartTolerance || *latest >= startedAt - kStartTolerance;
  const bool notFuture = *latest <= now;
  const bool fresh = notFuture && now - *latest <= kMaxAge;
  return afterStart && notFuture && fresh ? latest : std::nullopt;
}

}  // namespace kelvo
