// BLAKE2s in the three forms the handshake uses:
//   blake2s_hash  HASH(x): unkeyed, 32-byte output
//   blake2s_mac   MAC(k, x): keyed, 16-byte output (mac1, mac2, cookies)
//   hmac_blake2s  HMAC(k, x): HMAC over BLAKE2s-256 (the KDF's building block)
// Each takes the input as a list of pieces that are hashed as if
// concatenated, so callers need not build temporary buffers:
//   Bytes32 h = blake2s_hash({hash, ephemeral_public});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "engine/crypto/secure_bytes.h"

namespace kelvo::wg {

using ByteParts = std::initializer_list<std::span<const std::uint8_t>>;

constexpr std::size_t kBlake2sHashSize = 32;
constexpr std::size_t kBlake2sMacSize = 16;
constexpr std::size_t kBlake2sMaxKeySize = 32;

Bytes32 blake2s_hash(ByteParts parts);

// key must be 1..32 bytes long (aborts otherwise: a programming error).
Bytes16 blake2s_mac(std::span<const std::uint8_t> key, ByteParts parts);

Key32 hmac_blake2s(std::span<const std::uint8_t> key, ByteParts parts);

}  // namespace kelvo::wg
