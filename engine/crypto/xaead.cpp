/*
 * Seals and opens with libsodium's XChaCha20-Poly1305, initialising the library on first use and
 * checking that output buffers are exactly sized before calling it.
 */
#include "engine/crypto/xaead.h"

#include <sodium.h>

#include <cstdlib>

#include "engine/crypto/aead.h"

namespace kelvo::wg {
namespace {

void ensure_sodium() {
  // The function-local static runs sodium_init once, even with concurrent first callers; if it
  // fails, every later call aborts as well.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

}  // namespace

bool xaead_seal(const Key32& key, const XAeadNonce& nonce, std::span<const std::uint8_t> plaintext,
                std::span<const std::uint8_t> associated_data, std::span<std::uint8_t> out) {
  // Example: 100 bytes of plaintext need an out of exactly 116 bytes; any other size fails before
  // anything is encrypted.
  if (out.size() != plaintext.size() + kAeadTagSize) return false;
  ensure_sodium();
  unsigned long long written = 0;
  return crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(),
                                                    associated_data.data(), associated_data.size(), nullptr,
                                                    nonce.data(), key.data()) == 0 &&
         written == out.size();
}

bool xaead_open(const Key32& key, const XAeadNonce& nonce, std::span<const std::uint8_t> ciphertext,
                std::span<const std::uint8_t> associated_data, std::span<std::uint8_t> out) {
  // The short-ciphertext check comes first so that ciphertext.size() - kAeadTagSize cannot wrap
  // below zero.
  if (ciphertext.size() < kAeadTagSize || out.size() != ciphertext.size() - kAeadTagSize) return false;
  ensure_sodium();
  unsigned long long written = 0;
  return crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, ciphertext.data(),
                                                    ciphertext.size(), associated_data.data(),
                                                    associated_data.size(), nonce.data(), key.data()) == 0 &&
         written == out.size();
}

}  // namespace kelvo::wg
