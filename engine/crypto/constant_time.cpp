#include "engine/crypto/constant_time.h"

#include <openssl/crypto.h>

namespace kelvo::wg {

bool equal_ct(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool is_zero_ct(std::span<const std::uint8_t> bytes) {
  std::uint8_t acc = 0;
  for (std::uint8_t b : bytes) acc |= b;
  // Folding through a volatile keeps the loop from being cut short.
  volatile std::uint8_t result = acc;
  return result == 0;
}

void secure_zero(void* data, std::size_t size) {
  if (size != 0) OPENSSL_cleanse(data, size);
}

}  // namespace kelvo::wg
