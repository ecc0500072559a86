// The handshake's key derivation: KDF1/2/3(key, input) return the first
// one, two or three 32-byte outputs of HKDF-style expansion over
// HMAC-BLAKE2s (t0 = HMAC(key, input); t1 = HMAC(t0, 0x01);
// ti = HMAC(t0, t(i-1) || i)). Every output is secret.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/crypto/secure_bytes.h"

namespace kelvo::wg {

Key32 kdf1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input);
std::array<Key32, 2> kdf2(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input);
std::array<Key32, 3> kdf3(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input);

}  // namespace kelvo::wg
