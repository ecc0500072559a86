#include <cstddef>
#include <cstdint>
#include <span>

#include "host/shared/tunnel_payload.h"

// Any byte string either decodes to a payload whose stored form decodes to
// the same payload, or fails; nothing crashes or reads out of bounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = kelvo::TunnelPayload::decode(std::as_bytes(std::span(data, size)));
  if (decoded) {
    const auto again = kelvo::TunnelPayload::decode(decoded->encode());
    if (!again || !(*again == *decoded)) {
      __builtin_trap();
    }
  }
  return 0;
}
