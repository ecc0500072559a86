#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvo {

// Decides whether the engine's runtime configuration shows a WireGuard
// handshake that belongs to the current start and is still fresh. Times are
// milliseconds since 1970-01-01 00:00 UTC.
struct HandshakeGate {
  HandshakeGate() = delete;

  // The most recent "last_handshake_time_sec" of any peer, in milliseconds,
  // when it lies no more than one second before `startedAt`, not after
  // `now` and at most three minutes before `now`; else nothing.
  static std::optional<std::int64_t> timestamp(std::string_view text, std::int64_t startedAt, std::int64_t now);
};

}  // namespace kelvo
