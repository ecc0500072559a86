/*
 * Generates X25519 private keys, derives their public keys with libsodium, and renders them in
 * standard padded Base64. Every operation first calls the initialiser held in an atomic function
 * pointer, which tests can swap to simulate a failed library start. A failure gives nothing rather
 * than throwing.
 */
#include "host/shared/x25519_key.h"

#include <sodium.h>

#include <atomic>

namespace kelvo {
namespace {

// Held atomically so that a swap by setCryptoInitialiserForTesting and a concurrent load by
// cryptoLibraryReady do not overlap.
std::atomic<int (*)()> cryptoInitialiser{&sodium_init};

std::string base64Key(std::span<const std::byte, kX25519KeyBytes> key) {
  // The encoded-length macro includes room for the terminating NUL, so the string built below ends
  // at character 44.
  char encoded[sodium_base64_ENCODED_LEN(kX25519KeyBytes, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(encoded, sizeof encoded, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return std::string(encoded);
}

}  // namespace

bool cryptoLibraryReady() { return cryptoInitialiser.load()() >= 0; }

void setCryptoInitialiserForTesting(int (*initialise)()) {
  cryptoInitialiser.store(initialise != nullptr ? initialise : &sodium_init);
}

std::optional<keychain::SecretBytes> generateX25519PrivateKey() {
  if (!cryptoLibraryReady()) {
    return std::nullopt;
  }
  keychain::SecretBytes key(kX25519KeyBytes);
  auto* bytes = reinterpret_cast<unsigned char*>(key.data());
  randombytes_buf(bytes, kX25519KeyBytes);
  bytes[0] &= 0xF8;
  bytes[31] = static_cast<unsigned char>((bytes[31] & 0x3F) | 0x40);
  return key;
}

std::optional<std::array<std::byte, kX25519KeyBytes>> x25519PublicKey(std::span<const std::byte> privateKey) {
  // Both sizes must match the shared 32-byte constant for the buffers below to be correct.
  static_assert(crypto_scalarmult_BYTES == kX25519KeyBytes && crypto_scalarmult_SCALARBYTES == kX25519KeyBytes);
  if (privateKey.size() != kX25519KeyBytes || !cryptoLibraryReady()) {
    return std::nullopt;
  }
  std::array<std::byte, kX25519KeyBytes> publicKey{};
  // A nonzero result from the library is turned into nothing rather than a key.
  if (crypto_scalarmult_base(reinterpret_cast<unsigned char*>(publicKey.data()),
                             reinterpret_cast<const unsigned char*>(privateKey.data())) != 0) {
    return std::nullopt;
  }
  return publicKey;
}

std::optional<std::string> x25519PublicKeyBase64(std::span<const std::byte> privateKey) {
  const auto publicKey = x25519PublicKey(privateKey);
  if (!publicKey) {
    return std::nullopt;
  }
  return base64Key(*publicKey);
}

}  // namespace kelvo
