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

// Whether the crypto library could be initialised. Every function below
// answers nothing when it could not, rather than throwing.
bool cryptoLibraryReady();
// Replaces the library's initialiser (0 or 1 ready, negative failed), so a
// failing initialisation can be exercised; nullptr restores the library's own.
void setCryptoInitialiserForTesting(int (*initialise)());

// A fresh private key from the operating system's random source, clamped:
// the three low bits of byte 0 cleared, bit 7 of byte 31 cleared, bit 6 set.
std::optional<keychain::SecretBytes> generateX25519PrivateKey();

// The public key of a 32-byte private key (scalar multiplication with the
// base point), or nothing for a key of another length.
std::optional<std::array<std::byte, kX25519KeyBytes>> x25519PublicKey(std::span<const std::byte> privateKey);

// The published form of the public key belonging to `privateKey`: 44
// characters of standard Base64.
std::optional<std::string> x25519PublicKeyBase64(std::span<const std::byte> privateKey);

}  // namespace kelvo
