// Cryptographically secure random bytes from the operating system's
// generator (through OpenSSL's private DRBG).
#pragma once

#include <cstdint>
#include <span>

namespace kelvo::wg {

// Fills the span; aborts the process if the generator fails, since no
// caller can continue safely without randomness.
void secure_random(std::span<std::uint8_t> out);

// A uniformly random 32-bit value, e.g. for session indices.
std::uint32_t secure_random_u32();

}  // namespace kelvo::wg
