#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/extension/handshake_gate.h"

// The first sixteen bytes are startedAt and now, the rest is the text. A
// returned time always satisfies the rule's bounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int64_t startedAt = 0;
  std::int64_t now = 0;
  if (size >= sizeof startedAt + sizeof now) {
    std::memcpy(&startedAt, data, sizeof startedAt);
    std::memcpy(&now, data + sizeof startedAt, sizeof now);
    data += sizeof startedAt + sizeof now;
    size -= sizeof startedAt + sizeof now;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = kelvo::HandshakeGate::timestamp(text, startedAt, now);
  if (result) {
    const bool bounded = *result >= 1000 && *result % 1000 == 0 && *result <= now &&
                         static_cast<__int128>(now) - *result <= 180000 &&
                         static_cast<__int128>(*result) >= static_cast<__int128>(startedAt) - 1000;
    if (!bounded) {
      __builtin_trap();
    }
  }
  return 0;
}
