// ChaCha20-Poly1305 (RFC 8439) with the engine's nonce: four zero bytes
// followed by a 64-bit little-endian counter.
//
// Both calls work on caller buffers without allocating. Encryption and
// decryption may run in place (output starting at the input's address);
// partly overlapping buffers are not allowed. Each thread keeps its own
// cipher contexts, so the calls are safe from any number of threads and
// cost no set-up per packet beyond loading the key.
#pragma once

#include <cstdint>
#include <span>

#include "engine/crypto/secure_bytes.h"

namespace kelvo::wg {

constexpr std::size_t kAeadTagSize = 16;
constexpr std::size_t kAeadKeySize = 32;
constexpr std::size_t kAeadNonceSize = 12;

// out.size() must equal plaintext.size() + kAeadTagSize; the tag follows
// the ciphertext. Returns false only on a size mismatch or library error.
bool aead_seal(const Key32& key, std::uint64_t counter, std::span<const std::uint8_t> plaintext,
               std::span<const std::uint8_t> associated_data, std::span<std::uint8_t> out);

// ciphertext holds the encrypted bytes followed by the tag; out.size()
// must equal ciphertext.size() - kAeadTagSize. Returns false when the tag
// does not authenticate; out's contents are then unspecified and must not
// be used.
bool aead_open(const Key32& key, std::uint64_t counter, std::span<const std::uint8_t> ciphertext,
               std::span<const std::uint8_t> associated_data, std::span<std::uint8_t> out);

// The same with an arbitrary 96-bit nonce, for callers outside the
// transport's counter scheme.
bool aead_seal_nonce(const Key32& key, std::span<const std::uint8_t, kAeadNonceSize> nonce,
                     std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> associated_data,
                     std::span<std::uint8_t> out);
bool aead_open_nonce(const Key32& key, std::span<const std::uint8_t, kAeadNonceSize> nonce,
                     std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> associated_data,
                     std::span<std::uint8_t> out);

}  // namespace kelvo::wg
