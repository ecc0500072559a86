/*
 * Derives one, two or three 32-byte keys by HMAC-BLAKE2s expansion, with one template serving all
 * three counts.
 */
#include "engine/crypto/kdf.h"

#include "engine/crypto/blake2s.h"

namespace kelvo::wg {
namespace {

template <std::size_t N>
std::array<Key32, N> expand(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input) {
  std::array<Key32, N> out;
  // prk is a Key32 and is wiped when expand returns.
  const Key32 prk = hmac_blake2s(key, {input});
  for (std::size_t i = 0; i < N; ++i) {
    // The counter byte is i + 1, so with N at most 3 it never exceeds 3.
    const std::uint8_t counter[1] = {static_cast<std::uint8_t>(i + 1)};
    if (i == 0) {
      out[i] = hmac_blake2s(prk.span(), {counter});
    } else {
      out[i] = hmac_blake2s(prk.span(), {out[i - 1].span(), counter});
    }
  }
  return out;
}

}  // namespace

Key32 kdf1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input) {
  auto out = expand<1>(key, input);
  // Moving out of the array wipes the element, so the returned key is the only copy left.
  return std::move(out[0]);
}

std::array<Key32, 2> kdf2(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input) {
  return expand<2>(key, input);
}

std::array<Key32, 3> kdf3(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input) {
  return expand<3>(key, input);
}

}  // namespace kelvo::wg
