/*
 * Fills buffers from OpenSSL's private generator, aborting on failure, and builds 32-bit values
 * from four such bytes.
 */
#include "engine/crypto/random.h"

#include <openssl/rand.h>

#include <climits>
#include <cstdlib>

namespace kelvo::wg {

void secure_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t chunk = out.size() - done;
    // RAND_priv_bytes takes an int length, so larger requests are split into INT_MAX-sized pieces;
    // an empty span makes no call.
    if (chunk > INT_MAX) chunk = INT_MAX;
    if (RAND_priv_bytes(out.data() + done, static_cast<int>(chunk)) != 1) std::abort();
    done += chunk;
  }
}

std::uint32_t secure_random_u32() {
  std::uint8_t b[4];
  secure_random(b);
  // The four bytes are combined low byte first.
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

}  // namespace kelvo::wg
