// XChaCha20-Poly1305 with a 24-byte nonce (libsodium), used only to seal
// and open cookies in cookie replies.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/crypto/secure_bytes.h"

namespace kelvo::wg {

constexpr std::size_t kXAeadNonceSize = 24;
using XAeadNonce = std::array<std::uint8_t, kXAeadNonceSize>;

// Same size rules as aead_seal/aead_open: out is plaintext + 16 bytes of
// tag, or ciphertext - 16. aead_open-style false means "not authentic".
bool xaead_seal(const Key32& key, const XAeadNonce& nonce, std::span<const std::uint8_t> plaintext,
                std::span<const std::uint8_t> associated_data, std::span<std::uint8_t> out);
bool xaead_open(const Key32& key, const XAeadNonce& nonce, std::span<const std::uint8_t> ciphertext,
                std::span<const std::uint8_t> associated_data, std::span<std::uint8_t> out);

}  // namespace kelvo::wg
