#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "platform/keychain/secret_bytes.h"

namespace kelvo {

inline constexpr std::size_t kX25519KeyBytes = 32;
// Standard Base64 with padding of 32 bytes.
inline constexpr std::size_t kX25519KeyBase64Length = 44;

// A fresh private key from the operating system's random source, clamped:
// the three low bits of byte 0 cleared, bit 7 of byte 31 cleared, bit 6 set.
keychain::SecretBytes generateX25519PrivateKey();

// The public key of a 32-byte private key (scalar multiplication with the
// base point), or nothing for a key of another length.
std::optional<std::array<std::byte, kX25519KeyBytes>> x25519PublicKey(std::span<const std::byte> privateKey);

// The 44-character standard Base64 form of a key.
std::string base64Key(std::span<const std::byte, kX25519KeyBytes> key);

// The published form of the public key belonging to `privateKey`.
std::optional<std::string> x25519PublicKeyBase64(std::span<const std::byte> privateKey);

}  // namespace kelvo
